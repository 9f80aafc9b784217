#pragma once
// The library's entry and its factory of exactly one plug-in. The plug-in library defines
// fw::plugin_info() and the exported record:
//
//     extern "C" const clap_plugin_entry_t clap_entry = fw::kEntry;
//
// which only the plug-in library itself may define, so that the record lands in the module.

#include "framework/clap_api.h"
#include "framework/plugin.h"

namespace fw {

// Defined by the plug-in library.
const PluginInfo& plugin_info();

// Reference-counted: only the first init and the last deinit do any work, so repeated and
// nested calls are harmless. Init sets up the log.
bool entry_init(const char* plugin_path);
void entry_deinit();
const void* entry_get_factory(const char* factory_id);

inline constexpr clap_plugin_entry_t kEntry = {kClapVersion, entry_init, entry_deinit,
                                               entry_get_factory};

}  // namespace fw
