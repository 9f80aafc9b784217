/*
 * Carries out a CLAP plug-in instance: the clap_plugin record's entries go through c_entry to the
 * members here, init caches the host's extensions, and detach_from_host drops them all when the
 * host destroys the instance. Audio runs in process, which cuts each block at its events, copies
 * inputs onto the outputs and calls the plug-in under plugin_lock_; activate and load_state build
 * engines outside that lock and only install them under it. Anything meant for the main thread
 * (latency news, editor notices, parameter rescans) goes through schedule, which runs it at once
 * on the main thread or queues it and asks the host for a callback. Editor gestures wait in
 * gestures_ until process or flush turns them into output events; the gui_ members mostly check
 * whether an editor exists and whether its window is open.
 */
#include "framework/instance.h"

#include "framework/c_entry.h"
#include "framework/extensions.h"
#include "framework/ftz.h"
#include "framework/guard.h"
#include "framework/outer_call.h"
#include "framework/state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fw {
namespace {

// The instance's C entries, made by c_entry (c_entry.h). A destroy always runs inside its own
// outer call: the instance goes when the outermost call returns, at once unless the host destroys
// it from inside a callback of ours (its answer to a request of the editor, of a state load, of an
// activation), and the host hears nothing more from it from here on.
void plugin_destroy(Instance& self) {
    // The host pointers are cleared here, before the delete is deferred, so code that runs between
    // now and the end of the outermost call finds host_ null; gui_set_parent checks exactly that.
    self.detach_from_host();
    Instance* doomed = &self;
    OuterCall::defer([doomed] { delete doomed; });
}

bool plugin_init(Instance& self) { return self.init(); }
bool plugin_activate(Instance& self, double sample_rate, uint32_t min_frames, uint32_t max_frames) {
    return self.activate(sample_rate, min_frames, max_frames);
}
void plugin_deactivate(Instance& self) { self.deactivate(); }
bool plugin_start_processing(Instance& self) { return self.start_processing(); }
void plugin_stop_processing(Instance& self) { self.stop_processing(); }
void plugin_reset(Instance& self) { self.reset(); }
clap_process_status plugin_process(Instance& self, const clap_process_t* process) {
    return self.process(process);
}
const void* plugin_get_extension(Instance& self, const char* id) { return self.get_extension(id); }
void plugin_on_main_thread(Instance& self) { self.on_main_thread(); }

// When the host or its get_extension is missing the result is null, so init stores null for every
// extension the host lacks and each later use tests the pointer first.
template <class T>
const T* host_extension(const clap_host_t* host, const char* id) {
    if (host == nullptr || host->get_extension == nullptr) return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

// drain_gestures ignores the result; the event has already been popped from the gesture queue
// either way.
bool push_event(const clap_output_events_t* out, const clap_event_header_t& header) {
    return out != nullptr && out->try_push != nullptr && out->try_push(out, &header);
}

}  // namespace

// Members initialise in their declaration order in instance.h, and this list depends on it:
// param_set_ comes from plugin_, table_ from param_set_, setter_ from table_ and gestures_,
// gui_context_ from setter_.
Instance::Instance(const PluginInfo& info, const clap_plugin_descriptor_t* descriptor,
                   const clap_host_t* host)
    : clap_{}, info_(info), host_(host), creating_thread_(std::this_thread::get_id()),
      plugin_(info.create()), param_set_(plugin_->params()),
      table_(param_set_->parameter_list()), setter_(table_, gestures_), gui_context_(setter_),
      editor_(plugin_->create_editor()) {
    clap_.desc = descriptor;
    clap_.plugin_data = this;
    clap_.init = c_entry<&plugin_init>;
    clap_.destroy = c_entry<&plugin_destroy>;
    clap_.activate = c_entry<&plugin_activate>;
    clap_.deactivate = c_entry<&plugin_deactivate>;
    // The entries marked EntryThread::Any are the ones CLAP lets the host call off the main thread
    // (processing start and stop, reset, process, get_extension); the others take c_entry's
    // default.
    clap_.start_processing = c_entry<&plugin_start_processing, EntryThread::Any>;
    clap_.stop_processing = c_entry<&plugin_stop_processing, EntryThread::Any>;
    clap_.reset = c_entry<&plugin_reset, EntryThread::Any>;
    clap_.process = c_entry<&plugin_process, EntryThread::Any>;
    clap_.get_extension = c_entry<&plugin_get_extension, EntryThread::Any>;
    clap_.on_main_thread = c_entry<&plugin_on_main_thread>;
}

// deactivate waits on the plug-in lock, so no process call is still inside the plug-in when the
// members go; the editor is closed only if detach_from_host has not already closed it.
Instance::~Instance() {
    if (active_.load()) deactivate();
    if (editor_open()) editor_->close();
}

Instance* Instance::from(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return nullptr;
    return static_cast<Instance*>(plugin->plugin_data);
}

// Always succeeds: an extension the host lacks just leaves its pointer null.
bool Instance::init() {
    host_gui_ = host_extension<clap_host_gui_t>(host_, CLAP_EXT_GUI);
    host_latency_ = host_extension<clap_host_latency_t>(host_, CLAP_EXT_LATENCY);
    host_params_ = host_extension<clap_host_params_t>(host_, CLAP_EXT_PARAMS);
    host_voice_info_ = host_extension<clap_host_voice_info_t>(host_, CLAP_EXT_VOICE_INFO);
    host_thread_check_ = host_extension<clap_host_thread_check_t>(host_, CLAP_EXT_THREAD_CHECK);
    setter_.set_host(host_, host_params_, host_extension<clap_host_state_t>(host_, CLAP_EXT_STATE));
    gui_context_.set_host(host_, host_gui_);
    return true;
}

void Instance::detach_from_host() {
    gui_destroy();
    setter_.set_host(nullptr, nullptr);
    gui_context_.set_host(nullptr, nullptr);
    host_ = nullptr;
    host_gui_ = nullptr;
    host_latency_ = nullptr;
    host_params_ = nullptr;
    host_voice_info_ = nullptr;
    host_thread_check_ = nullptr;
}

// Refused while already active or when the plug-in cannot build an engine for the current layout;
// nothing changes in either case.
bool Instance::activate(double sample_rate, uint32_t min_frames, uint32_t max_frames) {
    if (active_.load()) return false;
    const BufferConfig config{float(sample_rate), min_frames, max_frames, render_mode_};
    InitContext context;
    std::unique_ptr<Engine> engine =
        plugin_->build_engine(current_layout(), config, *param_set_, context);
    if (!engine) return false;
    install(*engine);
    engine.reset();  // what an earlier activation left, freed outside the lock
    // Kept so that load_state can rebuild an engine of the same layout and buffer configuration
    // later.
    last_activation_ = StoredActivation{layout_index_, config};
    active_.store(true);
    // activating_ is seen only if report_latency's task runs synchronously, that is when activate
    // is called on the main thread; a queued task finds it false and asks for a restart instead.
    activating_ = true;
    report_latency(context);
    activating_ = false;
    return true;
}

void Instance::deactivate() {
    if (!active_.load()) return;
    { std::lock_guard lock(plugin_lock_); }
    processing_.store(false);
    active_.store(false);
}

// The tail is cleared and the plug-in reset before the first process of this run, so nothing from
// an earlier run carries over.
bool Instance::start_processing() {
    processing_.store(true);
    tail_.store(0, std::memory_order_release);
    run_reset();
    return true;
}

void Instance::stop_processing() { processing_.store(false); }

void Instance::reset() { run_reset(); }

void Instance::run_reset() {
    std::lock_guard lock(plugin_lock_);
    ScopedFlushToZero ftz;
    plugin_->reset();
}

clap_process_status Instance::process(const clap_process_t* process) {
    if (process == nullptr) return CLAP_PROCESS_ERROR;
    const uint32_t frames = process->frames_count;

    // Only the first output port is used, up to kMaxChannels channels and stopping at the first
    // null channel: a port of ten channels gives eight, and channels {a, b, null, d} give two.
    float* outputs[kMaxChannels] = {};
    uint32_t output_count = 0;
    if (process->audio_outputs != nullptr && process->audio_outputs_count > 0 &&
        process->audio_outputs[0].data32 != nullptr) {
        const clap_audio_buffer_t& port = process->audio_outputs[0];
        const uint32_t wanted = std::min(port.channel_count, kMaxChannels);
        while (output_count < wanted && port.data32[output_count] != nullptr) {
            outputs[output_count] = port.data32[output_count];
            ++output_count;
        }
    }
    const float* inputs[kMaxChannels] = {};
    uint32_t input_count = 0;
    if (process->audio_inputs != nullptr && process->audio_inputs_count > 0 &&
        process->audio_inputs[0].data32 != nullptr) {
        const clap_audio_buffer_t& port = process->audio_inputs[0];
        const uint32_t wanted = std::min(port.channel_count, kMaxChannels);
        while (input_count < wanted && port.data32[input_count] != nullptr) {
            inputs[input_count] = port.data32[input_count];
            ++input_count;
        }
    }
    // Processing happens in place on the main output; without one there is nothing to give back.
    if (frames > 0 && output_count == 0) return CLAP_PROCESS_ERROR;

    // next hands each parameter event it meets to apply_param_event and fills part with the next
    // stretch of frames [start, end); the loop ends when next returns false.
    BlockSplitter splitter(process->in_events, frames);
    BlockPart part;
    ProcessStatus status = ProcessStatus::normal();
    bool failed = false;
    while (splitter.next(part, [this](const clap_event_header_t* header) {
        apply_param_event(header);
    })) {
        const uint32_t samples = part.end - part.start;
        // The plug-in processes in place on the outputs: each output channel first gets its
        // matching input for this part (memmove, skipped when the host shares the buffer), and
        // channels without one are zeroed; with two inputs and four outputs, channels 2 and 3
        // start silent.
        for (uint32_t channel = 0; channel < output_count; ++channel) {
            float* out = outputs[channel] + part.start;
            if (channel < input_count) {
                const float* in = inputs[channel] + part.start;
                if (in != out) std::memmove(out, in, samples * sizeof(float));
            } else {
                std::memset(out, 0, samples * sizeof(float));
            }
        }
        AudioBuffer buffer(outputs, output_count, part.start, samples);
        ProcessContext context(process->in_events, part, frames);
        {
            std::lock_guard lock(plugin_lock_);
            ScopedFlushToZero ftz;
            status = plugin_->process(buffer, context);
        }
        // An error in any part marks the whole block failed, while the tail below comes from the
        // status of the last part only.
        if (status.kind == ProcessStatus::Kind::Error) failed = true;
        drain_gestures(process->out_events, part.start);
    }

    // KeepAlive stores UINT32_MAX, which CLAP reads as an endless tail; Tail stores the plug-in's
    // own count; every other status clears it.
    switch (status.kind) {
        case ProcessStatus::Kind::KeepAlive:
            tail_.store(UINT32_MAX, std::memory_order_release);
            break;
        case ProcessStatus::Kind::Tail:
            tail_.store(status.tail_samples, std::memory_order_release);
            break;
        default:
            tail_.store(0, std::memory_order_release);
    }
    if (failed) return CLAP_PROCESS_ERROR;
    // A block with no parts keeps the Normal status it started with and returns
    // CLAP_PROCESS_CONTINUE_IF_NOT_QUIET.
    switch (status.kind) {
        case ProcessStatus::Kind::KeepAlive:
        case ProcessStatus::Kind::Tail:
            return CLAP_PROCESS_CONTINUE;
        case ProcessStatus::Kind::Normal:
            return CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
        case ProcessStatus::Kind::Error:
            break;
    }
    return CLAP_PROCESS_ERROR;
}

// Events for ids not in the table, and values the parameter refuses to convert, are ignored; a
// task is scheduled only when set_normalized reports a change, carrying the table index and the
// stored normalized value.
void Instance::apply_param_event(const clap_event_header_t* header) {
    if (const auto* event = as_param_value(header)) {
        const auto index = table_.index_of(event->param_id);
        if (!index) return;
        const Param& param = *table_.entry(*index).param;
        const auto normalized = param.from_host(event->value);
        if (normalized && param.set_normalized(*normalized)) {
            schedule({MainThreadTask::Kind::ParamValueChanged, uint32_t(*index),
                      param.normalized()});
        }
    } else if (const auto* event = as_param_mod(header)) {
        const auto index = table_.index_of(event->param_id);
        if (!index) return;
        const Param& param = *table_.entry(*index).param;
        const auto offset = param.modulation_from_host(event->amount);
        if (offset && param.set_modulation(*offset)) {
            schedule({MainThreadTask::Kind::ParamModulationChanged, uint32_t(*index), *offset});
        }
    }
}

// Every queued gesture is sent, stamped with time (the part's start in process, 0 in flush); the
// -1 fields are CLAP's wildcard, not bound to any note, port, channel or key.
void Instance::drain_gestures(const clap_output_events_t* out, uint32_t time) {
    while (const auto event = gestures_.try_pop()) {
        if (event->kind == GestureEvent::Kind::Set) {
            // The setter applied the edit when the editor made it; the event only tells the
            // host, so a host value that arrived since then stands.
            const Param& param = *event->param;
            clap_event_param_value_t value{};
            value.header = {sizeof(clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID,
                            CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_IS_LIVE};
            value.param_id = event->id;
            value.cookie = nullptr;
            value.note_id = -1;
            value.port_index = -1;
            value.channel = -1;
            value.key = -1;
            value.value = param.to_host(event->normalized);
            push_event(out, value.header);
        } else {
            clap_event_param_gesture_t gesture{};
            const uint16_t type = event->kind == GestureEvent::Kind::Begin
                                      ? uint16_t(CLAP_EVENT_PARAM_GESTURE_BEGIN)
                                      : uint16_t(CLAP_EVENT_PARAM_GESTURE_END);
            gesture.header = {sizeof(clap_event_param_gesture_t), time, CLAP_CORE_EVENT_SPACE_ID,
                              type, CLAP_EVENT_IS_LIVE};
            gesture.param_id = event->id;
            push_event(out, gesture.header);
        }
    }
}

// Applies every input event first and then sends the pending gestures, all at time 0, since there
// is no block to place them in.
void Instance::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
    const uint32_t count = event_count(in);
    for (uint32_t i = 0; i < count; ++i) apply_param_event(event_at(in, i));
    drain_gestures(out, 0);
}

// Refused for an index past the plug-in's layouts or while an activation is in force.
bool Instance::select_layout(uint32_t index) {
    if (index >= info_.layouts.size() || active_.load()) return false;
    layout_index_ = index;
    return true;
}

bool Instance::save_state(const clap_ostream_t* stream) const {
    return write_state_stream(stream,
                              write_state_json(info_.version, table_, param_set_->save_fields()));
}

// Fails without changing anything when the stream cannot be read or does not parse as a state
// document.
bool Instance::load_state(const clap_istream_t* stream) {
    const auto text = read_state_stream(stream);
    if (!text) return false;
    const auto document = read_state_json(*text);
    if (!document) return false;

    // Everything that can fail happens before anything changes: the new engine is built from a
    // copy of the set that takes the state first, so a load either applies whole or not at all.
    std::unique_ptr<Engine> engine;
    InitContext context;
    // With no earlier activation there is nothing to rebuild, so only the values and fields are
    // loaded and the next activate builds from them.
    if (last_activation_) {
        const std::unique_ptr<Params> staged = param_set_->clone();
        apply_state_params(ParamTable(staged->parameter_list()), *document);
        staged->load_fields(document->fields);
        engine = plugin_->build_engine(info_.layouts[last_activation_->layout_index],
                                       last_activation_->config, *staged, context);
        if (!engine) return false;
        ScopedFlushToZero ftz;
        // The new engine is reset under flush-to-zero while still outside the lock, so installing
        // it is the only step that holds up process.
        engine->reset();
    }

    // A rescan is asked of the host only when a value actually changed; the editor is told in
    // either case, since fields may have changed as well.
    const bool values_changed = apply_state_params(table_, *document);
    param_set_->load_fields(document->fields);
    if (engine) {
        install(*engine);
        engine.reset();  // the replaced engine, freed outside the lock
        report_latency(context);
    }
    if (values_changed) schedule({MainThreadTask::Kind::ParamsRescan, 0, 0.0f});
    schedule({MainThreadTask::Kind::ParamValuesChanged, 0, 0.0f});
    // The state may carry a size of its own; the open editor asks the host for it as for any other
    // requested size.
    if (editor_open()) editor_->request_recorded_size();
    return true;
}

void Instance::install(Engine& engine) {
    std::lock_guard lock(plugin_lock_);
    plugin_->install_engine(engine);
}

// An engine that states no latency leaves the old one; the same value is skipped unless an earlier
// announcement still waits, so 64 then 64 announces once, but 64 reported while inactive is
// announced again at the next activation.
void Instance::report_latency(const InitContext& context) {
    const auto samples = context.latency_samples();
    if (!samples) return;
    if (*samples == latency_.load() && !latency_announce_pending_) return;
    latency_.store(*samples, std::memory_order_release);
    schedule({MainThreadTask::Kind::LatencyChanged, 0, 0.0f});
}

void Instance::announce_latency() {
    // The host hears of a new latency only inside activate; while active it is asked for a
    // restart instead, and while inactive the news waits for the next activation.
    if (activating_ && !processing_.load()) {
        latency_announce_pending_ = false;
        if (host_latency_ != nullptr && host_latency_->changed != nullptr) host_latency_->changed(host_);
    } else if (active_.load()) {
        latency_announce_pending_ = false;
        if (host_ != nullptr && host_->request_restart != nullptr) host_->request_restart(host_);
    } else {
        // This flag makes report_latency announce even an unchanged value at the next activation.
        latency_announce_pending_ = true;
    }
}

// Without the host's thread-check extension, the thread that built the instance counts as the main
// thread.
bool Instance::is_main_thread() const {
    if (host_thread_check_ != nullptr && host_thread_check_->is_main_thread != nullptr) {
        return host_thread_check_->is_main_thread(host_);
    }
    return std::this_thread::get_id() == creating_thread_;
}

// On the main thread the task runs synchronously, before schedule returns, so the caller's state
// (such as activating_) is still as it set it.
void Instance::schedule(const MainThreadTask& task) {
    if (is_main_thread()) {
        run_task(task);
        return;
    }
    // A task that finds the queue full is dropped.
    tasks_.try_push(task);
    if (host_ != nullptr && host_->request_callback != nullptr) host_->request_callback(host_);
}

// Every queued task runs first, so the editor's own main-thread work sees the notices that arrived
// before it.
void Instance::on_main_thread() {
    while (const auto task = tasks_.try_pop()) run_task(*task);
    if (editor_) editor_->on_main_thread();
}

void Instance::on_timer(clap_id timer_id) {
    if (editor_) editor_->on_timer(timer_id);
}

void Instance::on_fd(int fd, clap_posix_fd_flags_t flags) {
    if (editor_) editor_->on_fd(fd, flags);
}

void Instance::run_task(const MainThreadTask& task) {
    switch (task.kind) {
        case MainThreadTask::Kind::LatencyChanged:
            announce_latency();
            return;
        case MainThreadTask::Kind::ParamValueChanged:
            if (editor_) editor_->param_value_changed(table_.entry(task.param_index).id, task.value);
            return;
        case MainThreadTask::Kind::ParamModulationChanged:
            if (editor_) {
                editor_->param_modulation_changed(table_.entry(task.param_index).id, task.value);
            }
            return;
        case MainThreadTask::Kind::ParamValuesChanged:
            if (editor_) editor_->param_values_changed();
            return;
        case MainThreadTask::Kind::ParamsRescan:
            if (host_params_ != nullptr && host_params_->rescan != nullptr) {
                host_params_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
            }
            return;
    }
}

const void* Instance::get_extension(const char* id) const { return find_extension(id); }

// False when the plug-in has no editor, as well as when its window is not open.
bool Instance::editor_open() const { return editor_ && editor_->window_state()->is_open(); }

// Only embedded windows of kWindowApi are accepted, and not while a window is already open;
// nothing is built here, since the window opens in gui_set_parent.
bool Instance::gui_create(const char* api, bool floating) {
    if (api == nullptr || std::strcmp(api, kWindowApi) != 0 || floating) return false;
    if (!editor_ || editor_open()) return false;
    gui_created_ = true;
    return true;
}

void Instance::gui_destroy() {
    if (editor_open()) editor_->close();
    gui_created_ = false;
}

// The scale can change only while no window is open.
bool Instance::gui_set_scale(double scale) {
    if (!editor_ || editor_open()) return false;
    // A scale that leaves no window size between one pixel and what the window system and the
    // GL driver hold is refused, and the old one stays.
    if (!scale_fits(editor_->window_state()->minimum(), scale)) return false;
    gui_context_.set_scale(scale);
    return true;
}

// The window's size at the current scale, turned into the size reported to the host.
std::optional<WindowSize> Instance::gui_size() const {
    if (!editor_) return std::nullopt;
    const double scale = gui_context_.scale();
    return scaled_size(window_size_at(*editor_->window_state(), scale), scale);
}

// Only the size the instance reports right now is accepted; with the window open, that agreement
// lets the editor take the size it recorded.
bool Instance::gui_set_size(uint32_t width, uint32_t height) {
    const auto size = gui_size();
    if (!size || size->width != width || size->height != height) return false;
    if (editor_open()) editor_->take_recorded_size();
    return true;
}

bool Instance::gui_set_visible(bool visible) { return editor_ && editor_->set_visible(visible); }

// Refused without an editor, with a window already open, or for any other window API; the handle
// is read as Win32 on Windows and as X11 everywhere else.
bool Instance::gui_set_parent(const clap_window_t* window) {
    if (!editor_ || editor_open() || window == nullptr || window->api == nullptr ||
        std::strcmp(window->api, kWindowApi) != 0) {
        return false;
    }
#ifdef _WIN32
    const ParentWindow parent{WindowApi::Win32, reinterpret_cast<uintptr_t>(window->win32)};
#else
    const ParentWindow parent{WindowApi::X11, uintptr_t(window->x11)};
#endif
    const bool opened = editor_->open(parent, gui_context_);
    if (host_ == nullptr) {
        // Destroyed by the host while the window opened: it goes with the instance.
        if (editor_open()) editor_->close();
        return false;
    }
    return opened;
}

}  // namespace fw
