#pragma once
// Who the plug-in is to a host: its descriptor texts and features, its two audio layouts and its
// note input.

#include "framework/plugin.h"

namespace velto {

inline constexpr const char* PLUGIN_ID = "com.brelvik.velto";
inline constexpr const char* PLUGIN_VERSION = "0.3.0";

const fw::PluginInfo& plugin_info();

}  // namespace velto
