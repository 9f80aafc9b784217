/*
 * Declarations, with C linkage, of the CLAP extensions this framework needs beyond the included
 * headers: audio-ports-config, tail, render, log, posix-fd-support, remote-controls and the host
 * side of voice-info. Each extension has an id string and one or two tables of function pointers.
 * The plug-in fills the plugin-side tables and hands them out by id. The plugin-side tables are
 * what the host calls, and the host-side tables are what the plug-in asks the host for. The host
 * reads these structs as raw memory, so their field order and types must not change.
 */
#pragma once
// The CLAP interface as this framework uses it: the installed CLAP headers, plus our own
// declarations of the extensions those headers lack. The layouts below are those of CLAP 1.2.2,
// which keeps every struct of the installed headers unchanged.

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <clap/stream.h>

#include <cstdint>

namespace fw {

// The CLAP version this framework follows; the installed headers still name an older one.
inline constexpr clap_version_t kClapVersion = {1, 2, 2};

}  // namespace fw

extern "C" {

// audio-ports-config
static const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

// One selectable port layout as the host lists it. A port type pointer may be null when the
// channel count has no named type.
typedef struct clap_audio_ports_config {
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
} clap_audio_ports_config_t;

// get fills a caller-owned config for an index in [0, count). select takes the config's id rather
// than its index, though this framework makes the two equal.
typedef struct clap_plugin_audio_ports_config {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index,
                        clap_audio_ports_config_t* config);
    bool(CLAP_ABI* select)(const clap_plugin_t* plugin, clap_id config_id);
} clap_plugin_audio_ports_config_t;

// Lets the plug-in ask the host to query the configurations again.
typedef struct clap_host_audio_ports_config {
    void(CLAP_ABI* rescan)(const clap_host_t* host);
} clap_host_audio_ports_config_t;

// tail
static const char CLAP_EXT_TAIL[] = "clap.tail";

// get reports how long output continues after input stops, in samples.
typedef struct clap_plugin_tail {
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;

// Lets the plug-in tell the host that its tail length has changed.
typedef struct clap_host_tail {
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_tail_t;

// render
static const char CLAP_EXT_RENDER[] = "clap.render";

// The host picks the mode. Offline rendering need not keep pace with real time.
enum {
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};
// A fixed 32-bit width keeps the mode's size in the ABI independent of the enum's size.
typedef int32_t clap_plugin_render_mode;

// has_hard_realtime_requirement tells the host whether offline rendering is allowed. set switches
// the mode and returns whether it was accepted.
typedef struct clap_plugin_render {
    bool(CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

// log
static const char CLAP_EXT_LOG[] = "clap.log";

// Severities are ordered. The last two report protocol misuse by the host or by the plug-in.
enum {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

// Host side only: the plug-in passes a severity and a message string.
typedef struct clap_host_log {
    void(CLAP_ABI* log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

// posix-fd-support
static const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

// Single bits, so a read, write and error interest can be combined in one flags value.
enum {
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

// The host calls on_fd with the flags that became ready on a descriptor the plug-in registered.
typedef struct clap_plugin_posix_fd_support {
    void(CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

// Each call returns whether the host accepted the descriptor. modify_fd replaces the flags given
// at registration.
typedef struct clap_host_posix_fd_support {
    bool(CLAP_ABI* register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

// remote-controls
static const char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";

// Every page has exactly this many control slots.
enum { CLAP_REMOTE_CONTROLS_COUNT = 8 };

// One page of controls. Each slot of param_ids holds a parameter id.
typedef struct clap_remote_controls_page {
    char section_name[CLAP_NAME_SIZE];
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];
    // Set when the page belongs to the current preset rather than to the plug-in as a whole.
    bool is_for_preset;
} clap_remote_controls_page_t;

// count pages, then get fills a caller-owned page for an index below that count.
typedef struct clap_plugin_remote_controls {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t page_index,
                        clap_remote_controls_page_t* page);
} clap_plugin_remote_controls_t;

// voice-info: only the host side, which the framework keeps but never calls.
static const char CLAP_EXT_VOICE_INFO[] = "clap.voice-info";

// Notifies the host that the plug-in's voice information changed.
typedef struct clap_host_voice_info {
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_voice_info_t;

}  // extern "C"
