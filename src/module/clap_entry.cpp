// The plug-in library's one export. It lives apart from the shell's static library so that the
// linker always places it in the module.

#include "src/identity.h"

#include "framework/entry.h"

const fw::PluginInfo& fw::plugin_info() { return velto::plugin_info(); }

extern "C" const clap_plugin_entry_t clap_entry = fw::kEntry;
