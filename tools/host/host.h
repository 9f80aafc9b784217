#pragma once
// A small offline CLAP host: loads a .clap through its entry, creates plug-in instances with a host
// object that records every request the plug-in makes, and drives activation, processing,
// parameters and state from one thread, which holds the audio-thread role during the audio calls.

#include "tools/host/clap_extra.h"
#include "tools/host/events.h"
#include "tools/host/streams.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace host {

class EditorHost;

// A loaded plug-in library with its entry initialised; deinitialised and unloaded on destruction.
class Library {
public:
    // nullptr and a one-line reason in `error` when the file cannot be loaded, exports no
    // clap_entry, refuses init or offers no plug-in factory.
    static std::unique_ptr<Library> open(const std::string& path, std::string& error);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const clap_plugin_entry_t& entry() const { return *entry_; }
    const clap_plugin_factory_t& factory() const { return *factory_; }
    const std::string& path() const { return path_; }

private:
    Library() = default;

    void* module_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
    std::string path_;
};

// What the plug-in asked of its host. Counters are atomic: the requests are thread-safe calls.
struct HostRecord {
    std::atomic<int> request_restart{0};
    std::atomic<int> request_process{0};
    std::atomic<int> request_callback{0};
    // request_callback calls waiting for the host's callback lock (see Host::set_callback_lock).
    std::atomic<int> request_callback_waiting{0};
    std::atomic<int> latency_changed{0};
    std::atomic<int> latency_changed_outside_activate{0};
    std::atomic<int> params_rescan{0};
    std::atomic<uint32_t> params_rescan_flags{0};
    std::atomic<int> params_rescan_off_main_thread{0};
    std::atomic<int> params_clear{0};
    std::atomic<int> params_request_flush{0};
    std::atomic<int> state_mark_dirty{0};
    std::atomic<int> gui_resize_hints_changed{0};
    std::atomic<int> gui_closed{0};

    std::mutex mutex;  // guards the two lists below
    std::vector<std::pair<uint32_t, uint32_t>> resize_requests;
    std::vector<std::pair<int32_t, std::string>> log_lines;
};

class Host {
public:
    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const clap_host_t* clap() const { return &host_; }
    HostRecord& record() { return record_; }

    // While set, the main thread counts as the audio thread; other threads are audio threads anyway.
    void set_audio_role(bool on) {
        if (std::this_thread::get_id() == main_thread_) {
            audio_role_ = on;
        }
    }
    void set_in_activate(bool on) { in_activate_ = on; }
    bool is_main_thread() const;
    bool is_audio_thread() const;
    // Called with the callback's name ("latency.changed", "timer-support.unregister_timer") at
    // the start of every callback of this host and of its extensions that runs on the main
    // thread, before the callback does anything: a hostile host acts here (it may destroy the
    // plug-in). The hook may be called again from inside itself.
    std::function<void(std::string_view callback)> on_call;
    void called(std::string_view callback) {
        if (on_call && std::this_thread::get_id() == main_thread_) on_call(callback);
    }
    // Whether the plug-in asked for on_main_thread since the last call; clears the request.
    bool take_callback_request() { return callback_pending_.exchange(false); }
    // A host that guards its callback requests with a lock of its own: while one is set,
    // request_callback (on any thread) holds it. Null: no lock.
    void set_callback_lock(std::mutex* lock) { callback_lock_ = lock; }

    // While set, the editor side answers the window extensions (timers, fds, frame capture) and
    // carries out resize requests. Main thread.
    void set_editor_host(EditorHost* editor) { editor_ = editor; }
    EditorHost* editor_host() const { return editor_; }
    static Host& of(const clap_host_t* host);

private:
    const void* extension(const char* id) const;

    clap_host_t host_;
    HostRecord record_;
    std::thread::id main_thread_;
    std::atomic<bool> audio_role_{false};
    std::atomic<bool> in_activate_{false};
    std::atomic<bool> callback_pending_{false};
    std::atomic<std::mutex*> callback_lock_{nullptr};
    EditorHost* editor_ = nullptr;
};

// One block: channel pointers for the main input and output (the same pointers for in-place
// processing), and optional event lists and transport.
struct ProcessCall {
    uint32_t frames = 0;
    uint32_t channels = 0;
    const float* const* inputs = nullptr;
    float* const* outputs = nullptr;
    const InputEvents* events = nullptr;
    OutputEvents* out_events = nullptr;
    const clap_event_transport_t* transport = nullptr;
};

class Instance {
public:
    // nullptr and a reason in `error` when the factory refuses the id (null: the first
    // descriptor's) or init fails.
    static std::unique_ptr<Instance> create(const Library& library, std::string& error,
                                            const char* plugin_id = nullptr);
    // Stops processing and deactivates as needed, then destroys the plug-in.
    ~Instance();
    // Destroys the plug-in now (as a host may, from inside a request of the plug-in's); from
    // then on nothing calls it. Main thread.
    void destroy_plugin();
    bool destroyed() const { return plugin_ == nullptr; }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap_plugin_t& plugin() const { return *plugin_; }
    Host& host() { return *host_; }
    HostRecord& record() { return host_->record(); }
    const void* extension(const char* id) const;

    // The plug-in's extensions as found after init; null when it offers none.
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_audio_ports_t* audio_ports = nullptr;
    const plugin_audio_ports_config* audio_ports_config = nullptr;
    const clap_plugin_note_ports_t* note_ports = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const plugin_tail* tail = nullptr;
    const plugin_render* render = nullptr;
    const plugin_remote_controls* remote_controls = nullptr;

    bool activate(double sample_rate, uint32_t min_frames, uint32_t max_frames);
    void deactivate();
    bool start_processing();
    void stop_processing();
    void reset();
    clap_process_status process(const ProcessCall& call);
    bool active() const { return active_; }
    bool processing() const { return processing_; }

    // Calls on_main_thread when the plug-in asked for it.
    void run_main_thread_callbacks();

    uint32_t param_count() const;
    std::optional<clap_param_info_t> param_info(uint32_t index) const;
    std::optional<clap_param_info_t> param_info_by_id(clap_id id) const;
    std::optional<double> param_value(clap_id id) const;
    std::optional<std::string> value_to_text(clap_id id, double value,
                                             uint32_t capacity = 256) const;
    std::optional<double> text_to_value(clap_id id, const char* text) const;
    // params.flush; on the audio thread's role while active. Null lists stand for empty ones.
    void flush(const InputEvents* in = nullptr, OutputEvents* out = nullptr);

    // The state through streams that move at most `chunk` bytes a call.
    std::optional<std::vector<uint8_t>> save(size_t chunk = SIZE_MAX);
    bool load(std::span<const uint8_t> bytes, size_t chunk = SIZE_MAX);

private:
    Instance() = default;
    void find_extensions();

    std::unique_ptr<Host> host_;
    const clap_plugin_t* plugin_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    int64_t steady_time_ = 0;
    InputEvents no_events_;
    OutputEvents discarded_events_{256};
};

}  // namespace host
