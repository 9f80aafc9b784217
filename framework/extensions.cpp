#include "framework/extensions.h"

#include "framework/guard.h"
#include "framework/instance.h"
#include "framework/outer_call.h"
#include "framework/text.h"

#include <cstring>

namespace fw {
namespace {

// Runs body with the instance behind a plug-in pointer, or answers the fallback for a pointer
// that names none.
template <class R, class F>
R with_instance(const clap_plugin_t* plugin, R fallback, F&& body) {
    return guarded(fallback, [&]() -> R {
        Instance* self = Instance::from(plugin);
        return self != nullptr ? body(*self) : fallback;
    });
}

const char* port_type(uint32_t channels) {
    if (channels == 1) return CLAP_PORT_MONO;
    if (channels == 2) return CLAP_PORT_STEREO;
    return nullptr;
}

// audio-ports

uint32_t audio_ports_count(const clap_plugin_t* plugin, bool is_input) {
    return with_instance(plugin, uint32_t(0), [&](Instance& self) {
        const AudioIOLayout& layout = self.current_layout();
        return uint32_t((is_input ? layout.main_input_channels : layout.main_output_channels) > 0);
    });
}

bool audio_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                     clap_audio_port_info_t* info) {
    return with_instance(plugin, false, [&](Instance& self) {
        const AudioIOLayout& layout = self.current_layout();
        const uint32_t channels = is_input ? layout.main_input_channels : layout.main_output_channels;
        if (info == nullptr || index != 0 || channels == 0) return false;
        *info = {};
        const bool paired = (is_input ? layout.main_output_channels : layout.main_input_channels) > 0;
        info->id = is_input ? 0 : 1;
        copy_text(is_input ? layout.main_input_name : layout.main_output_name, info->name,
                  sizeof(info->name));
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = channels;
        info->port_type = port_type(channels);
        info->in_place_pair = paired ? (is_input ? 1 : 0) : CLAP_INVALID_ID;
        return true;
    });
}

const clap_plugin_audio_ports_t kAudioPorts = {audio_ports_count, audio_ports_get};

// audio-ports-config

uint32_t ports_config_count(const clap_plugin_t* plugin) {
    return with_instance(plugin, uint32_t(0),
                         [&](Instance& self) { return uint32_t(self.info().layouts.size()); });
}

bool ports_config_get(const clap_plugin_t* plugin, uint32_t index,
                      clap_audio_ports_config_t* config) {
    return with_instance(plugin, false, [&](Instance& self) {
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
    });
}

bool ports_config_select(const clap_plugin_t* plugin, clap_id config_id) {
    return with_instance(plugin, false, [&](Instance& self) { return self.select_layout(config_id); });
}

const clap_plugin_audio_ports_config_t kAudioPortsConfig = {ports_config_count, ports_config_get,
                                                            ports_config_select};

// note-ports

uint32_t note_ports_count(const clap_plugin_t* plugin, bool is_input) {
    return with_instance(plugin, uint32_t(0), [&](Instance& self) {
        return uint32_t(is_input && self.info().note_input);
    });
}

bool note_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                    clap_note_port_info_t* info) {
    return with_instance(plugin, false, [&](Instance& self) {
        if (info == nullptr || index != 0 || !is_input || !self.info().note_input) return false;
        *info = {};
        info->id = 0;
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
        copy_text("Note Input", info->name, sizeof(info->name));
        return true;
    });
}

const clap_plugin_note_ports_t kNotePorts = {note_ports_count, note_ports_get};

// params

uint32_t params_count(const clap_plugin_t* plugin) {
    return with_instance(plugin, uint32_t(0),
                         [&](Instance& self) { return uint32_t(self.params().size()); });
}

bool params_get_info(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) {
    return with_instance(plugin, false, [&](Instance& self) {
        const ParamTable& table = self.params();
        if (info == nullptr || index >= table.size()) return false;
        const ParamEntry& entry = table.entry(index);
        const Param& param = *entry.param;
        *info = {};
        info->id = table.hash(index);
        info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
        if (param.stepped()) info->flags |= CLAP_PARAM_IS_STEPPED;
        if (param.flags() & param_flags::kBypass) info->flags |= CLAP_PARAM_IS_BYPASS;
        info->cookie = nullptr;
        copy_text(param.name(), info->name, sizeof(info->name));
        copy_text(entry.group, info->module, sizeof(info->module));
        info->min_value = 0.0;
        info->max_value = param.stepped() ? double(param.step_count()) : 1.0;
        info->default_value = param.to_host(param.default_normalized());
        return true;
    });
}

bool params_get_value(const clap_plugin_t* plugin, clap_id id, double* value) {
    return with_instance(plugin, false, [&](Instance& self) {
        const Param* param = self.params().find(id);
        if (param == nullptr || value == nullptr) return false;
        *value = param->to_host(param->normalized());
        return true;
    });
}

bool params_value_to_text(const clap_plugin_t* plugin, clap_id id, double value, char* buffer,
                          uint32_t capacity) {
    return with_instance(plugin, false, [&](Instance& self) {
        const Param* param = self.params().find(id);
        if (param == nullptr) return false;
        const auto normalized = param->from_host(value);
        if (!normalized) return false;
        return copy_text(param->text(*normalized), buffer, capacity);
    });
}

bool params_text_to_value(const clap_plugin_t* plugin, clap_id id, const char* text,
                          double* value) {
    return with_instance(plugin, false, [&](Instance& self) {
        const Param* param = self.params().find(id);
        if (param == nullptr || text == nullptr || value == nullptr) return false;
        const std::string_view view(text);
        if (!is_valid_utf8(view)) return false;
        const auto normalized = param->parse(view);
        if (!normalized) return false;
        *value = param->to_host(*normalized);
        return true;
    });
}

void params_flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out) {
    with_instance(plugin, 0, [&](Instance& self) {
        self.flush(in, out);
        return 0;
    });
}

const clap_plugin_params_t kParams = {params_count,         params_get_info,
                                      params_get_value,     params_value_to_text,
                                      params_text_to_value, params_flush};

// remote-controls: no pages

uint32_t remote_controls_count(const clap_plugin_t*) { return 0; }
bool remote_controls_get(const clap_plugin_t*, uint32_t, clap_remote_controls_page_t*) {
    return false;
}

const clap_plugin_remote_controls_t kRemoteControls = {remote_controls_count, remote_controls_get};

// render

bool render_hard_realtime(const clap_plugin_t*) { return false; }

bool render_set(const clap_plugin_t* plugin, clap_plugin_render_mode mode) {
    return with_instance(plugin, false, [&](Instance& self) {
        self.set_render_mode(mode == CLAP_RENDER_OFFLINE ? ProcessMode::Offline
                                                         : ProcessMode::Realtime);
        return true;
    });
}

const clap_plugin_render_t kRender = {render_hard_realtime, render_set};

// state

bool state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    return with_instance(plugin, false, [&](Instance& self) { return self.save_state(stream); });
}

// A load asks the host for the loaded editor size; the host may close the editor, or destroy the
// plug-in, in its answer.
bool state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    const OuterCall call;
    return with_instance(plugin, false, [&](Instance& self) { return self.load_state(stream); });
}

const clap_plugin_state_t kState = {state_save, state_load};

// latency, tail

uint32_t latency_get(const clap_plugin_t* plugin) {
    return with_instance(plugin, uint32_t(0), [&](Instance& self) { return self.latency(); });
}

const clap_plugin_latency_t kLatency = {latency_get};

uint32_t tail_get(const clap_plugin_t* plugin) {
    return with_instance(plugin, uint32_t(0), [&](Instance& self) { return self.tail(); });
}

const clap_plugin_tail_t kTail = {tail_get};

// gui

bool gui_is_api_supported(const clap_plugin_t*, const char* api, bool is_floating) {
    return api != nullptr && std::strcmp(api, kWindowApi) == 0 && !is_floating;
}

bool gui_get_preferred_api(const clap_plugin_t*, const char** api, bool* is_floating) {
    if (api == nullptr || is_floating == nullptr) return false;
    *api = kWindowApi;
    *is_floating = false;
    return true;
}

bool gui_create(const clap_plugin_t* plugin, const char* api, bool is_floating) {
    return with_instance(plugin, false,
                         [&](Instance& self) { return self.gui_create(api, is_floating); });
}

void gui_destroy(const clap_plugin_t* plugin) {
    with_instance(plugin, 0, [&](Instance& self) {
        self.gui_destroy();
        return 0;
    });
}

bool gui_set_scale(const clap_plugin_t* plugin, double scale) {
    return with_instance(plugin, false, [&](Instance& self) { return self.gui_set_scale(scale); });
}

bool gui_get_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    return with_instance(plugin, false, [&](Instance& self) {
        const auto size = self.gui_size();
        if (!size || width == nullptr || height == nullptr) return false;
        *width = size->width;
        *height = size->height;
        return true;
    });
}

bool gui_can_resize(const clap_plugin_t*) { return false; }
bool gui_get_resize_hints(const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; }
bool gui_adjust_size(const clap_plugin_t*, uint32_t*, uint32_t*) { return false; }

bool gui_set_size(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
    return with_instance(plugin, false,
                         [&](Instance& self) { return self.gui_set_size(width, height); });
}

bool gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
    const OuterCall call;
    return with_instance(plugin, false, [&](Instance& self) { return self.gui_set_parent(window); });
}

bool gui_set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }
void gui_suggest_title(const clap_plugin_t*, const char*) {}
bool gui_show(const clap_plugin_t* plugin) {
    return with_instance(plugin, false, [&](Instance& self) { return self.gui_set_visible(true); });
}

bool gui_hide(const clap_plugin_t* plugin) {
    return with_instance(plugin, false, [&](Instance& self) { return self.gui_set_visible(false); });
}

const clap_plugin_gui_t kGui = {gui_is_api_supported, gui_get_preferred_api, gui_create,
                                gui_destroy,          gui_set_scale,         gui_get_size,
                                gui_can_resize,       gui_get_resize_hints,  gui_adjust_size,
                                gui_set_size,         gui_set_parent,        gui_set_transient,
                                gui_suggest_title,    gui_show,              gui_hide};

// timer-support, posix-fd-support: the X11 editor window draws from the host's timer and reads
// its display connection when the host sees it readable. Windows windows have their own timer.
#ifndef _WIN32

// The editor's frames and input: the host may close the editor, or destroy the plug-in, from
// inside any request a frame makes.
void timer_on_timer(const clap_plugin_t* plugin, clap_id timer_id) {
    const OuterCall call;
    with_instance(plugin, 0, [&](Instance& self) {
        self.on_timer(timer_id);
        return 0;
    });
}

const clap_plugin_timer_support_t kTimerSupport = {timer_on_timer};

void posix_fd_on_fd(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags) {
    const OuterCall call;
    with_instance(plugin, 0, [&](Instance& self) {
        self.on_fd(fd, flags);
        return 0;
    });
}

const clap_plugin_posix_fd_support_t kPosixFdSupport = {posix_fd_on_fd};
#endif

struct Extension {
    const char* id;
    const void* table;
};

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

const void* find_extension(const char* id) {
    if (id == nullptr) return nullptr;
    for (const Extension& extension : kExtensions) {
        if (std::strcmp(id, extension.id) == 0) return extension.table;
    }
    return nullptr;
}

}  // namespace fw
