#pragma once
// The extension tables that every instance offers the host.

namespace fw {

// The plug-in's interface for an extension id, or null.
const void* find_extension(const char* id);

}  // namespace fw
