/*
 * Supplies the tables of C functions that the host gets for each extension id. Each slot is
 * c_entry instantiated with a function whose first parameter is Instance&, and a second template
 * argument is passed only where a slot needs an EntryThread other than the default. Most functions
 * check their pointer arguments and then forward to Instance or read its PluginInfo, current
 * layout or parameter table. The timer and fd tables exist only on platforms other than Windows.
 * find_extension maps an id string to one of these tables.
 */
#include "framework/extensions.h"

#include "framework/c_entry.h"
#include "framework/instance.h"
#include "framework/text.h"

#include <cstring>

namespace fw {
namespace {

// Only mono and stereo have named port types; any other channel count leaves the type null.
const char* port_type(uint32_t channels) {
    if (channels == 1) return CLAP_PORT_MONO;
    if (channels == 2) return CLAP_PORT_STEREO;
    return nullptr;
}

// audio-ports

uint32_t audio_ports_count(Instance& self, bool is_input) {
    // Each direction has at most one port, and it exists only when the current layout gives that
    // direction any channels.
    const AudioIOLayout& layout = self.current_layout();
    return uint32_t((is_input ? layout.main_input_channels : layout.main_output_channels) > 0);
}

// Fills the single port in the current layout for a direction. Input ports take id 0 and output
// ports take id 1.
bool audio_ports_get(Instance& self, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
    const AudioIOLayout& layout = self.current_layout();
    const uint32_t channels = is_input ? layout.main_input_channels : layout.main_output_channels;
    if (info == nullptr || index != 0 || channels == 0) return false;
    *info = {};
    // When both directions exist, they are offered as a pair for in-place processing.
    const bool paired = (is_input ? layout.main_output_channels : layout.main_input_channels) > 0;
    info->id = is_input ? 0 : 1;
    copy_text(is_input ? layout.main_input_name : layout.main_output_name,
              info->name,
              sizeof(info->name));
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = channels;
    info->port_type = port_type(channels);
    // For stereo in and out, input 0 pairs with output 1 and output 1 pairs with input 0. An
    // instrument with no input gets CLAP_INVALID_ID on its output.
    info->in_place_pair = paired ? (is_input ? 1 : 0) : CLAP_INVALID_ID;
    return true;
}

const clap_plugin_audio_ports_t kAudioPorts = {
    c_entry<&audio_ports_count>,
    c_entry<&audio_ports_get>,
};

// audio-ports-config

uint32_t ports_config_count(Instance& self) { return uint32_t(self.info().layouts.size()); }

// Reports a layout from the plug-in's list. The config id is the layout's index, so select
// receives that index.
bool ports_config_get(Instance& self, uint32_t index, clap_audio_ports_config_t* config) {
    if (config == nullptr || index >= self.info().layouts.size()) return false;
    const AudioIOLayout& layout = self.info().layouts[index];
    *config = {};
    config->id = index;
    copy_text(layout.name, config->name, sizeof(config->name));
    config->input_port_count = layout.main_input_channels > 0 ? 1 : 0;
    config->output_port_count = layout.main_output_channels > 0 ? 1 : 0;
    config->has_main_input = layout.main_input_channels > 0;
    config->main_input_channel_count = layout.main_input_channels;
    config->main_input_port_type = port_type(layout.main_input_channels);
    config->has_main_output = layout.main_output_channels > 0;
    config->main_output_channel_count = layout.main_output_channels;
    config->main_output_port_type = port_type(layout.main_output_channels);
    return true;
}

// The id from get is an index into the layouts list, and select_layout decides whether it is
// accepted.
bool ports_config_select(Instance& self, clap_id config_id) {
    return self.select_layout(config_id);
}

const clap_plugin_audio_ports_config_t kAudioPortsConfig = {
    c_entry<&ports_config_count>,
    c_entry<&ports_config_get>,
    c_entry<&ports_config_select>,
};

// note-ports

uint32_t note_ports_count(Instance& self, bool is_input) {
    return uint32_t(is_input && self.info().note_input);
}

// Only input port 0 exists, and only when the plug-in declares a note input.
bool note_ports_get(Instance& self, uint32_t index, bool is_input, clap_note_port_info_t* info) {
    if (info == nullptr || index != 0 || !is_input || !self.info().note_input) return false;
    *info = {};
    info->id = 0;
    // Both dialects are accepted because incoming events are translated from CLAP notes and from
    // MIDI 1.0 bytes alike.
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    copy_text("Note Input", info->name, sizeof(info->name));
    return true;
}

const clap_plugin_note_ports_t kNotePorts = {
    c_entry<&note_ports_count>,
    c_entry<&note_ports_get>,
};

// params

uint32_t params_count(Instance& self) { return uint32_t(self.params().size()); }

// The reported id is the table's hash for the entry rather than its index, and find(id) maps that
// hash back to the parameter.
bool params_get_info(Instance& self, uint32_t index, clap_param_info_t* info) {
    const ParamTable& table = self.params();
    if (info == nullptr || index >= table.size()) return false;
    const ParamEntry& entry = table.entry(index);
    const Param& param = *entry.param;
    *info = {};
    info->id = table.hash(index);
    // Every parameter is offered as automatable and modulatable. Only the stepped and bypass flags
    // depend on the parameter.
    info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
    if (param.stepped()) info->flags |= CLAP_PARAM_IS_STEPPED;
    if (param.flags() & param_flags::kBypass) info->flags |= CLAP_PARAM_IS_BYPASS;
    info->cookie = nullptr;
    copy_text(param.name(), info->name, sizeof(info->name));
    copy_text(entry.group, info->module, sizeof(info->module));
    info->min_value = 0.0;
    // A stepped parameter spans 0..step_count in host units, so 4 steps gives 0..4; every other
    // parameter spans 0..1. to_host converts from the normalized value.
    info->max_value = param.stepped() ? double(param.step_count()) : 1.0;
    info->default_value = param.to_host(param.default_normalized());
    return true;
}

// Reports the current normalized value, converted to host units.
bool params_get_value(Instance& self, clap_id id, double* value) {
    const Param* param = self.params().find(id);
    if (param == nullptr || value == nullptr) return false;
    *value = param->to_host(param->normalized());
    return true;
}

// Fails if from_host rejects the host's value, or if the text does not fit into the buffer of the
// given capacity.
bool params_value_to_text(Instance& self, clap_id id, double value, char* buffer,
                          uint32_t capacity) {
    const Param* param = self.params().find(id);
    if (param == nullptr) return false;
    const auto normalized = param->from_host(value);
    if (!normalized) return false;
    return copy_text(param->text(*normalized), buffer, capacity);
}

// Text that is not valid UTF-8 is refused before parsing.
bool params_text_to_value(Instance& self, clap_id id, const char* text, double* value) {
    const Param* param = self.params().find(id);
    if (param == nullptr || text == nullptr || value == nullptr) return false;
    const std::string_view view(text);
    if (!is_valid_utf8(view)) return false;
    const auto normalized = param->parse(view);
    if (!normalized) return false;
    *value = param->to_host(*normalized);
    return true;
}

void params_flush(Instance& self, const clap_input_events_t* in, const clap_output_events_t* out) {
    self.flush(in, out);
}

// The flush slot is the only one here instantiated with EntryThread::MainWhileInactive.
const clap_plugin_params_t kParams = {
    c_entry<&params_count>,
    c_entry<&params_get_info>,
    c_entry<&params_get_value>,
    c_entry<&params_value_to_text>,
    c_entry<&params_text_to_value>,
    c_entry<&params_flush, EntryThread::MainWhileInactive>,
};

// remote-controls: no pages

uint32_t remote_controls_count(Instance&) { return 0; }
// No remote control pages are offered, so any index fails.
bool remote_controls_get(Instance&, uint32_t, clap_remote_controls_page_t*) { return false; }

const clap_plugin_remote_controls_t kRemoteControls = {
    c_entry<&remote_controls_count>,
    c_entry<&remote_controls_get>,
};

// render

bool render_hard_realtime(Instance&) { return false; }

// Every mode other than offline selects realtime, and the call always reports success.
bool render_set(Instance& self, clap_plugin_render_mode mode) {
    self.set_render_mode(mode == CLAP_RENDER_OFFLINE ? ProcessMode::Offline
                                                     : ProcessMode::Realtime);
    return true;
}

const clap_plugin_render_t kRender = {
    c_entry<&render_hard_realtime>,
    c_entry<&render_set>,
};

// state

bool state_save(Instance& self, const clap_ostream_t* stream) { return self.save_state(stream); }

// Saving and loading go straight to the instance, which reads and writes the host's stream.
bool state_load(Instance& self, const clap_istream_t* stream) { return self.load_state(stream); }

const clap_plugin_state_t kState = {
    c_entry<&state_save>,
    c_entry<&state_load>,
};

// latency, tail

uint32_t latency_get(Instance& self) { return self.latency(); }

const clap_plugin_latency_t kLatency = {
    c_entry<&latency_get>,
};

// The tail slot is instantiated with EntryThread::Any.
uint32_t tail_get(Instance& self) { return self.tail(); }

const clap_plugin_tail_t kTail = {
    c_entry<&tail_get, EntryThread::Any>,
};

// gui

bool gui_is_api_supported(Instance&, const char* api, bool is_floating) {
    // Only embedded windows of the platform's window API are supported; floating windows are
    // refused.
    return api != nullptr && std::strcmp(api, kWindowApi) == 0 && !is_floating;
}

// Both outputs are required, and the answer is always the embedded platform API.
bool gui_get_preferred_api(Instance&, const char** api, bool* is_floating) {
    if (api == nullptr || is_floating == nullptr) return false;
    *api = kWindowApi;
    *is_floating = false;
    return true;
}

bool gui_create(Instance& self, const char* api, bool is_floating) {
    return self.gui_create(api, is_floating);
}

void gui_destroy(Instance& self) { self.gui_destroy(); }

bool gui_set_scale(Instance& self, double scale) { return self.gui_set_scale(scale); }

// Fails when the instance reports no size yet, or when an output pointer is null.
bool gui_get_size(Instance& self, uint32_t* width, uint32_t* height) {
    const auto size = self.gui_size();
    if (!size || width == nullptr || height == nullptr) return false;
    *width = size->width;
    *height = size->height;
    return true;
}

// The editor has a fixed size, so the resize hint and size adjustment queries also fail.
bool gui_can_resize(Instance&) { return false; }
bool gui_get_resize_hints(Instance&, clap_gui_resize_hints_t*) { return false; }
bool gui_adjust_size(Instance&, uint32_t*, uint32_t*) { return false; }

bool gui_set_size(Instance& self, uint32_t width, uint32_t height) {
    return self.gui_set_size(width, height);
}

bool gui_set_parent(Instance& self, const clap_window_t* window) {
    return self.gui_set_parent(window);
}

// Transient windows need floating mode, which is not supported; a suggested title is ignored.
bool gui_set_transient(Instance&, const clap_window_t*) { return false; }
void gui_suggest_title(Instance&, const char*) {}
// Showing and hiding share one instance call, which reports whether the change took effect.
bool gui_show(Instance& self) { return self.gui_set_visible(true); }

bool gui_hide(Instance& self) { return self.gui_set_visible(false); }

// Aggregate initialisation is positional, so this order must match the field order of
// clap_plugin_gui_t.
const clap_plugin_gui_t kGui = {
    c_entry<&gui_is_api_supported>,
    c_entry<&gui_get_preferred_api>,
    c_entry<&gui_create>,
    c_entry<&gui_destroy>,
    c_entry<&gui_set_scale>,
    c_entry<&gui_get_size>,
    c_entry<&gui_can_resize>,
    c_entry<&gui_get_resize_hints>,
    c_entry<&gui_adjust_size>,
    c_entry<&gui_set_size>,
    c_entry<&gui_set_parent>,
    c_entry<&gui_set_transient>,
    c_entry<&gui_suggest_title>,
    c_entry<&gui_show>,
    c_entry<&gui_hide>,
};

// timer-support, posix-fd-support: the X11 editor window draws from the host's timer and reads
// its display connection when the host sees it readable. Windows windows have their own timer.
#ifndef _WIN32

void timer_on_timer(Instance& self, clap_id timer_id) { self.on_timer(timer_id); }

// The instance receives every timer the host fires and is given its id to tell them apart.
const clap_plugin_timer_support_t kTimerSupport = {
    c_entry<&timer_on_timer>,
};

// Passes the readiness flags of a registered descriptor on to the instance.
void posix_fd_on_fd(Instance& self, int fd, clap_posix_fd_flags_t flags) { self.on_fd(fd, flags); }

const clap_plugin_posix_fd_support_t kPosixFdSupport = {
    c_entry<&posix_fd_on_fd>,
};
#endif

// Pairs an extension id with the table returned for it.
struct Extension {
    const char* id;
    const void* table;
};

// Lookup compares ids in turn, so order only matters if an id were listed twice.
const Extension kExtensions[] = {
    {CLAP_EXT_AUDIO_PORTS, &kAudioPorts},
    {CLAP_EXT_AUDIO_PORTS_CONFIG, &kAudioPortsConfig},
    {CLAP_EXT_GUI, &kGui},
    {CLAP_EXT_LATENCY, &kLatency},
    {CLAP_EXT_NOTE_PORTS, &kNotePorts},
    {CLAP_EXT_PARAMS, &kParams},
#ifndef _WIN32
    {CLAP_EXT_POSIX_FD_SUPPORT, &kPosixFdSupport},
#endif
    {CLAP_EXT_REMOTE_CONTROLS, &kRemoteControls},
    {CLAP_EXT_RENDER, &kRender},
    {CLAP_EXT_STATE, &kState},
    {CLAP_EXT_TAIL, &kTail},
#ifndef _WIN32
    {CLAP_EXT_TIMER_SUPPORT, &kTimerSupport},
#endif
};

}  // namespace

// Linear search by strcmp over the fixed list. A null or unknown id yields null.
const void* find_extension(const char* id) {
    if (id == nullptr) return nullptr;
    for (const Extension& extension : kExtensions) {
        if (std::strcmp(id, extension.id) == 0) return extension.table;
    }
    return nullptr;
}

}  // namespace fw
