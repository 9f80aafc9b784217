#pragma once
// The CLAP extensions that the installed header snapshot lacks, as far as a host needs them. They
// live in the host's namespace so that they can never clash with the plug-in side's declarations.

#include <clap/plugin.h>
#include <clap/string-sizes.h>

#include <cstdint>

namespace host {

inline constexpr char EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
inline constexpr char EXT_TAIL[] = "clap.tail";
inline constexpr char EXT_RENDER[] = "clap.render";
inline constexpr char EXT_LOG[] = "clap.log";
inline constexpr char EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";

inline constexpr int32_t RENDER_REALTIME = 0;
inline constexpr int32_t RENDER_OFFLINE = 1;

inline constexpr int32_t LOG_DEBUG = 0;
inline constexpr int32_t LOG_INFO = 1;
inline constexpr int32_t LOG_WARNING = 2;
inline constexpr int32_t LOG_ERROR = 3;
inline constexpr int32_t LOG_FATAL = 4;

// Marked "enum" in CLAP 1.2 headers; older snapshots do not know the bit.
inline constexpr uint32_t PARAM_IS_ENUM = 1u << 16;

struct audio_ports_config {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
};

struct plugin_audio_ports_config {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, audio_ports_config* config);
    bool(CLAP_ABI* select)(const clap_plugin_t* plugin, clap_id config_id);
};

struct plugin_tail {
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
};

struct plugin_render {
    bool(CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* set)(const clap_plugin_t* plugin, int32_t mode);
};

struct host_log {
    void(CLAP_ABI* log)(const clap_host_t* host, int32_t severity, const char* message);
};

inline constexpr uint32_t REMOTE_CONTROLS_COUNT = 8;

struct remote_controls_page {
    char section_name[CLAP_NAME_SIZE];
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    clap_id param_ids[REMOTE_CONTROLS_COUNT];
    bool is_for_preset;
};

struct plugin_remote_controls {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t page_index,
                        remote_controls_page* page);
};

static_assert(sizeof(void*) != 8 || sizeof(audio_ports_config) == 304);
static_assert(sizeof(void*) != 8 || sizeof(plugin_audio_ports_config) == 24);

}  // namespace host
