/*
 * Builds the plug-in's descriptor once, on first call, and gives the host a factory that makes a
 * VeltoPlugin holding create_velto_editor as its way to make the editor.
 */
#include "src/identity.h"

#include "src/editor.h"
#include "src/velto_plugin.h"

#include <array>
#include <memory>

namespace velto {
namespace {

constexpr std::array<fw::AudioIOLayout, 2> kLayouts = {{
    {"Stereo", 2, 2, "Input", "Output"},
    {"Mono", 1, 1, "Input", "Output"},
}};

constexpr const char* kFeatures[] = {"audio-effect", "distortion", "stereo", "mono", nullptr};

std::unique_ptr<fw::Plugin> create_plugin() {
    return std::make_unique<VeltoPlugin>(&create_velto_editor);
}

}  // namespace

const fw::PluginInfo& plugin_info() {
    // A function-local static built at first use, so every caller gets the same record and its
    // pointers to the layouts and features stay valid.
    static const fw::PluginInfo info = {
        PLUGIN_ID,
        "Velto",
        "Brelvik",
        "",
        PLUGIN_VERSION,
        "Texture per cycle of the played note: patterns, jitter and grit that fit every note",
        kFeatures,
        kLayouts,
        true,
        create_plugin,
    };
    return info;
}

}  // namespace velto
