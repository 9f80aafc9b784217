/*
 * Loads a plug-in library, creates a plug-in through its factory, and plays the host side the
 * plug-in calls back into. Library::open loads the module, finds clap_entry, initialises it and
 * takes its factory; destroying the Library deinitialises and unloads. Host answers every callback
 * by passing its name to called() and counting it in record_, and answers thread-check from the
 * thread id plus an audio-role flag that Instance sets around each audio-thread call.
 * Instance::create builds a Host, creates and initialises the plug-in and caches its extensions,
 * then wraps lifecycle, process, parameter and state calls. While an EditorHost is attached, its
 * extensions are looked up first and it answers resize and flush requests.
 */
#include "tools/host/host.h"

#include "tools/host/editor.h"

#include <clap/ext/thread-check.h>

#include <cstring>
#include <utility>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {
namespace {

#ifdef _WIN32
// The first conversion asks for the length including the terminator, because the input length is
// -1; if it fails, n is 0 and an empty one-character name is passed, so LoadLibraryW fails and the
// error is set.
void* load_module(const std::string& path, std::string& error) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    }
    HMODULE module = LoadLibraryW(wide.c_str());
    if (module == nullptr) {
        error = "cannot load plug-in " + path + " (error " + std::to_string(GetLastError()) + ")";
    }
    return reinterpret_cast<void*>(module);
}

void* find_symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void unload_module(void* module) {
    FreeLibrary(static_cast<HMODULE>(module));
}
#else
void* load_module(const std::string& path, std::string& error) {
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than on first
    // use; RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror can return null, and the path is reported in its place.
        const char* reason = dlerror();
        error = "cannot load plug-in " + (reason != nullptr ? std::string(reason) : path);
    }
    return module;
}

void* find_symbol(void* module, const char* name) {
    return dlsym(module, name);
}

void unload_module(void* module) {
    dlclose(module);
}
#endif

// A fresh, all-zero parameter info, so that a plug-in that fills only part of it is seen.
clap_param_info_t blank_info() {
    clap_param_info_t info;
    std::memset(&info, 0, sizeof info);
    return info;
}

}  // namespace

// Any early return destroys the half-built Library, and its destructor uses only what was set: no
// entry means only an unload, and clearing entry_ after a refused init keeps deinit from running
// on an entry that never initialised.
std::unique_ptr<Library> Library::open(const std::string& path, std::string& error) {
    std::unique_ptr<Library> library(new Library());
    library->path_ = path;
    library->module_ = load_module(path, error);
    if (library->module_ == nullptr) {
        return nullptr;
    }
    library->entry_ = static_cast<const clap_plugin_entry_t*>(find_symbol(library->module_,
                                                                          "clap_entry"));
    if (library->entry_ == nullptr) {
        error = path + " exports no clap_entry";
        return nullptr;
    }
    // An entry without init counts as a refusal.
    if (library->entry_->init == nullptr || !library->entry_->init(path.c_str())) {
        error = path + ": the plug-in's entry refused to initialise";
        library->entry_ = nullptr;
        return nullptr;
    }
    library->factory_ = static_cast<const clap_plugin_factory_t*>(
        library->entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (library->factory_ == nullptr) {
        error = path + " offers no plug-in factory";
        return nullptr;
    }
    return library;
}

Library::~Library() {
    if (entry_ != nullptr && entry_->deinit != nullptr) {
        entry_->deinit();
    }
    if (module_ != nullptr) {
        unload_module(module_);
    }
}

// The thread that builds the Host counts as the main thread; zeroing host_ first leaves every
// unset member null.
Host::Host() : main_thread_(std::this_thread::get_id()) {
    std::memset(&host_, 0, sizeof host_);
    host_.clap_version = {1, 2, 2};
    host_.host_data = this;
    host_.name = "velto test host";
    host_.vendor = "";
    host_.url = "";
    host_.version = "1.0";
    // Each callback is a capture-free lambda, so it converts to a C function pointer and finds its
    // Host through host_data.
    host_.get_extension = [](const clap_host_t* h, const char* id) {
        of(h).called("get_extension");
        return of(h).extension(id);
    };
    host_.request_restart = [](const clap_host_t* h) {
        of(h).called("request_restart");
        ++of(h).record_.request_restart;
    };
    host_.request_process = [](const clap_host_t* h) {
        of(h).called("request_process");
        ++of(h).record_.request_process;
    };
    // If callback_lock_ holds a mutex, the call waits on it, and request_callback_waiting counts
    // the calls blocked there meanwhile; the pending flag it sets is consumed by
    // run_main_thread_callbacks.
    host_.request_callback = [](const clap_host_t* h) {
        Host& self = of(h);
        std::unique_lock<std::mutex> guard;
        if (std::mutex* lock = self.callback_lock_.load()) {
            ++self.record_.request_callback_waiting;
            guard = std::unique_lock(*lock);
            --self.record_.request_callback_waiting;
        }
        self.called("request_callback");
        ++self.record_.request_callback;
        self.callback_pending_ = true;
    };
}

Host& Host::of(const clap_host_t* host) {
    return *static_cast<Host*>(host->host_data);
}

// The audio role makes the main thread answer as an audio thread during the calls Instance wraps;
// any other thread is always an audio thread.
bool Host::is_main_thread() const {
    return std::this_thread::get_id() == main_thread_ && !audio_role_;
}

bool Host::is_audio_thread() const {
    return std::this_thread::get_id() != main_thread_ || audio_role_;
}

const void* Host::extension(const char* id) const {
    // These tables are static and shared by all Host objects; each callback finds its own Host
    // from h.
    static const clap_host_thread_check_t thread_check = {
        [](const clap_host_t* h) {
            of(h).called("thread-check.is_main_thread");
            return of(h).is_main_thread();
        },
        [](const clap_host_t* h) {
            of(h).called("thread-check.is_audio_thread");
            return of(h).is_audio_thread();
        },
    };
    static const clap_host_latency_t latency = {
        [](const clap_host_t* h) {
            Host& self = of(h);
            self.called("latency.changed");
            ++self.record_.latency_changed;
            // in_activate_ is set only around plugin activate, so this counts latency changes
            // announced at any other time.
            if (!self.in_activate_) {
                ++self.record_.latency_changed_outside_activate;
            }
        },
    };
    static const clap_host_params_t params = {
        [](const clap_host_t* h, clap_param_rescan_flags flags) {
            Host& self = of(h);
            self.called("params.rescan");
            ++self.record_.params_rescan;
            // Flags from every rescan are OR-ed together, so the record shows each flag ever used.
            self.record_.params_rescan_flags |= flags;
            if (!self.is_main_thread()) {
                ++self.record_.params_rescan_off_main_thread;
            }
        },
        [](const clap_host_t* h, clap_id, clap_param_clear_flags) {
            of(h).called("params.clear");
            ++of(h).record_.params_clear;
        },
        [](const clap_host_t* h) {
            of(h).called("params.request_flush");
            ++of(h).record_.params_request_flush;
            // With an editor attached, the flush request also runs its one-shot on_flush_request.
            if (EditorHost* editor = of(h).editor_) editor->answer_flush_request();
        },
    };
    static const clap_host_gui_t gui = {
        [](const clap_host_t* h) {
            of(h).called("gui.resize_hints_changed");
            ++of(h).record_.gui_resize_hints_changed;
        },
        [](const clap_host_t* h, uint32_t width, uint32_t height) {
            of(h).called("gui.request_resize");
            {
                std::lock_guard lock(of(h).record_.mutex);
                of(h).record_.resize_requests.emplace_back(width, height);
            }
            // The parent window is resized before the editor's hook runs, and the request is
            // agreed to with or without an editor.
            if (EditorHost* editor = of(h).editor_) {
                editor->resize_parent(width, height);
                editor->answer_resize_request();
            }
            return true;
        },
        [](const clap_host_t* h) {
            // Requests to show or hide the editor are always refused.
            of(h).called("gui.request_show");
            return false;
        },
        [](const clap_host_t* h) {
            of(h).called("gui.request_hide");
            return false;
        },
        [](const clap_host_t* h, bool) {
            of(h).called("gui.closed");
            ++of(h).record_.gui_closed;
        },
    };
    static const host_log log = {
        [](const clap_host_t* h, int32_t severity, const char* message) {
            of(h).called("log.log");
            std::lock_guard lock(of(h).record_.mutex);
            of(h).record_.log_lines.emplace_back(severity, message != nullptr ? message : "");
        },
    };
    static const clap_host_state_t state = {
        [](const clap_host_t* h) {
            of(h).called("state.mark_dirty");
            ++of(h).record_.state_mark_dirty;
        },
    };
    if (id == nullptr) {
        return nullptr;
    }
    const std::string_view name(id);
    // The editor's extensions are checked first, so an id it answers wins over the ones below.
    if (editor_ != nullptr) {
        if (const void* found = editor_->extension(name)) return found;
    }
    if (name == CLAP_EXT_THREAD_CHECK) return &thread_check;
    if (name == CLAP_EXT_LATENCY) return &latency;
    if (name == CLAP_EXT_PARAMS) return &params;
    if (name == CLAP_EXT_GUI) return &gui;
    if (name == EXT_LOG) return &log;
    if (name == CLAP_EXT_STATE) return &state;
    return nullptr;
}

std::unique_ptr<Instance> Instance::create(const Library& library, std::string& error,
                                           const char* plugin_id) {
    const clap_plugin_factory_t& factory = library.factory();
    // Without an id, the factory's first descriptor is used; an empty factory or a descriptor
    // without an id is an error.
    if (plugin_id == nullptr) {
        const clap_plugin_descriptor_t* descriptor =
            factory.get_plugin_count(&factory) > 0 ? factory.get_plugin_descriptor(&factory, 0)
                                                   : nullptr;
        if (descriptor == nullptr || descriptor->id == nullptr) {
            error = library.path() + " describes no plug-in";
            return nullptr;
        }
        plugin_id = descriptor->id;
    }
    std::unique_ptr<Instance> instance(new Instance());
    instance->host_ = std::make_unique<Host>();
    instance->plugin_ = factory.create_plugin(&factory, instance->host_->clap(), plugin_id);
    // Returning null here destroys the Instance, whose destructor calls destroy_plugin: with
    // plugin_ null that does nothing, and after a failed init it destroys the plug-in.
    if (instance->plugin_ == nullptr) {
        error = std::string("the factory cannot create ") + plugin_id;
        return nullptr;
    }
    if (!instance->plugin_->init(instance->plugin_)) {
        error = std::string("the plug-in ") + plugin_id + " failed to initialise";
        return nullptr;
    }
    instance->find_extensions();
    return instance;
}

Instance::~Instance() { destroy_plugin(); }

// Processing stops before deactivation, which comes before destroy; plugin_ is cleared before
// destroy, so a second call does nothing.
void Instance::destroy_plugin() {
    if (plugin_ == nullptr) {
        return;
    }
    if (processing_) {
        stop_processing();
    }
    if (active_) {
        deactivate();
    }
    const clap_plugin_t* plugin = std::exchange(plugin_, nullptr);
    plugin->destroy(plugin);
}

const void* Instance::extension(const char* id) const {
    return plugin_->get_extension(plugin_, id);
}

void Instance::find_extensions() {
    params = static_cast<const clap_plugin_params_t*>(extension(CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*>(extension(CLAP_EXT_STATE));
    latency = static_cast<const clap_plugin_latency_t*>(extension(CLAP_EXT_LATENCY));
    audio_ports = static_cast<const clap_plugin_audio_ports_t*>(extension(CLAP_EXT_AUDIO_PORTS));
    audio_ports_config =
        static_cast<const plugin_audio_ports_config*>(extension(EXT_AUDIO_PORTS_CONFIG));
    note_ports = static_cast<const clap_plugin_note_ports_t*>(extension(CLAP_EXT_NOTE_PORTS));
    gui = static_cast<const clap_plugin_gui_t*>(extension(CLAP_EXT_GUI));
    tail = static_cast<const plugin_tail*>(extension(EXT_TAIL));
    render = static_cast<const plugin_render*>(extension(EXT_RENDER));
    remote_controls = static_cast<const plugin_remote_controls*>(extension(EXT_REMOTE_CONTROLS));
}

// The flag brackets only the activate call, so latency.changed calls made during it are counted as
// inside activate.
bool Instance::activate(double sample_rate, uint32_t min_frames, uint32_t max_frames) {
    host_->set_in_activate(true);
    active_ = plugin_->activate(plugin_, sample_rate, min_frames, max_frames);
    host_->set_in_activate(false);
    return active_;
}

void Instance::deactivate() {
    plugin_->deactivate(plugin_);
    active_ = false;
}

// start_processing, stop_processing, reset and process run under the audio role, so thread-check
// answers them as audio-thread calls even on the main thread.
bool Instance::start_processing() {
    host_->set_audio_role(true);
    processing_ = plugin_->start_processing(plugin_);
    host_->set_audio_role(false);
    return processing_;
}

void Instance::stop_processing() {
    host_->set_audio_role(true);
    plugin_->stop_processing(plugin_);
    host_->set_audio_role(false);
    processing_ = false;
}

void Instance::reset() {
    host_->set_audio_role(true);
    plugin_->reset(plugin_);
    host_->set_audio_role(false);
}

// Each call gets one 32-bit input and one output buffer with call.channels channels each;
// steady_time_ advances by the frame count afterwards, so blocks of 256 frames see it grow by 256
// each time.
clap_process_status Instance::process(const ProcessCall& call) {
    clap_audio_buffer_t input{};
    input.data32 = const_cast<float**>(call.inputs);
    input.channel_count = call.channels;
    clap_audio_buffer_t output{};
    output.data32 = const_cast<float**>(call.outputs);
    output.channel_count = call.channels;

    clap_process_t process{};
    process.steady_time = steady_time_;
    process.frames_count = call.frames;
    process.transport = call.transport;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = (call.events != nullptr ? call.events : &no_events_)->clap();
    // When the caller gives no output list, the shared discarding list is emptied first, so it
    // does not fill up across calls.
    if (call.out_events == nullptr) {
        discarded_events_.clear();
    }
    process.out_events = (call.out_events != nullptr ? call.out_events : &discarded_events_)->clap();

    host_->set_audio_role(true);
    const clap_process_status status = plugin_->process(plugin_, &process);
    host_->set_audio_role(false);
    steady_time_ += call.frames;
    return status;
}

void Instance::run_main_thread_callbacks() {
    if (host_->take_callback_request()) {
        plugin_->on_main_thread(plugin_);
    }
}

uint32_t Instance::param_count() const {
    return params != nullptr ? params->count(plugin_) : 0;
}

std::optional<clap_param_info_t> Instance::param_info(uint32_t index) const {
    clap_param_info_t info = blank_info();
    if (params == nullptr || !params->get_info(plugin_, index, &info)) {
        return std::nullopt;
    }
    return info;
}

std::optional<clap_param_info_t> Instance::param_info_by_id(clap_id id) const {
    // A linear scan that returns the first parameter whose info has the id, asking param_info for
    // each index in turn.
    for (uint32_t i = 0; i < param_count(); ++i) {
        std::optional<clap_param_info_t> info = param_info(i);
        if (info && info->id == id) {
            return info;
        }
    }
    return std::nullopt;
}

std::optional<double> Instance::param_value(clap_id id) const {
    double value = 0.0;
    if (params == nullptr || !params->get_value(plugin_, id, &value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> Instance::value_to_text(clap_id id, double value,
                                                   uint32_t capacity) const {
    // A guard byte beyond the capacity shows a plug-in that writes past it.
    std::vector<char> buffer(capacity + 1, '\x7f');
    if (params == nullptr || !params->value_to_text(plugin_, id, value, buffer.data(), capacity)) {
        return std::nullopt;
    }
    if (buffer[capacity] != '\x7f') {
        return std::string("<wrote past the buffer>");
    }
    // Within the capacity there must be a terminating zero; with capacity 0 an accepted call gives
    // an empty string.
    const size_t length = capacity > 0 ? strnlen(buffer.data(), capacity) : 0;
    if (capacity > 0 && length == capacity) {
        return std::string("<no terminating zero>");
    }
    return std::string(buffer.data(), length);
}

std::optional<double> Instance::text_to_value(clap_id id, const char* text) const {
    double value = 0.0;
    if (params == nullptr || !params->text_to_value(plugin_, id, text, &value)) {
        return std::nullopt;
    }
    return value;
}

void Instance::flush(const InputEvents* in, OutputEvents* out) {
    if (params == nullptr) {
        return;
    }
    if (out == nullptr) {
        discarded_events_.clear();
    }
    // Flush counts as an audio-thread call while active and as a main-thread call otherwise.
    host_->set_audio_role(active_);
    params->flush(plugin_, (in != nullptr ? in : &no_events_)->clap(),
                  (out != nullptr ? out : &discarded_events_)->clap());
    host_->set_audio_role(false);
}

std::optional<std::vector<uint8_t>> Instance::save(size_t chunk) {
    OutputStream stream(chunk);
    // Null when the plug-in has no state extension or its save fails; otherwise the bytes the
    // stream collected.
    if (state == nullptr || !state->save(plugin_, stream.clap())) {
        return std::nullopt;
    }
    return stream.bytes();
}

bool Instance::load(std::span<const uint8_t> bytes, size_t chunk) {
    InputStream stream(bytes, chunk);
    return state != nullptr && state->load(plugin_, stream.clap());
}

}  // namespace host
