#pragma once
// One plug-in instance as the host sees it: the clap_plugin record, the host's extensions, the
// plug-in object behind the one plug-in lock, the parameter table, the editor, and the queues of
// main-thread tasks and editor gestures. The extension tables live in extensions.cpp; this class
// carries out what they are asked.

#include "framework/clap_api.h"
#include "framework/gui.h"
#include "framework/plugin.h"
#include "framework/queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace fw {

// Work for the host's main thread. The editor notices are for the editor alone.
struct MainThreadTask {
    enum class Kind : uint8_t { LatencyChanged, ParamValueChanged, ParamModulationChanged,
                                ParamValuesChanged, ParamsRescan };
    Kind kind = Kind::LatencyChanged;
    uint32_t param_index = 0;
    float value = 0.0f;
};

inline constexpr size_t kMainThreadTaskCapacity = 4096;

// The most channels of one port the framework hands to a plug-in.
inline constexpr uint32_t kMaxChannels = 8;

class Instance {
public:
    Instance(const PluginInfo& info, const clap_plugin_descriptor_t* descriptor,
             const clap_host_t* host);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap_plugin_t* clap() const { return &clap_; }
    static Instance* from(const clap_plugin_t* plugin);

    bool init();
    // Destroyed by the host: closes the editor and forgets the host, so that nothing of the
    // instance calls it again before the instance goes (when the outermost call returns, which
    // is later when the host destroys it from inside a callback of ours).
    void detach_from_host();
    bool activate(double sample_rate, uint32_t min_frames, uint32_t max_frames);
    void deactivate();
    // Any thread: whether an activation is in force (set once the engine is, cleared by deactivate).
    bool active() const { return active_.load(std::memory_order_acquire); }
    bool start_processing();
    void stop_processing();
    void reset();
    clap_process_status process(const clap_process_t* process);
    const void* get_extension(const char* id) const;
    void on_main_thread();
    // timer-support, posix-fd-support: the editor window's frames and input
    void on_timer(clap_id timer_id);
    void on_fd(int fd, clap_posix_fd_flags_t flags);

    // audio-ports, audio-ports-config, note-ports
    const PluginInfo& info() const { return info_; }
    const AudioIOLayout& current_layout() const { return info_.layouts[layout_index_]; }
    bool select_layout(uint32_t index);

    // params
    const ParamTable& params() const { return table_; }
    // The editor's setter; an open editor reaches it through its GuiContext as well.
    ParamSetter& param_setter() { return setter_; }
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);

    // state
    bool save_state(const clap_ostream_t* stream) const;
    bool load_state(const clap_istream_t* stream);

    // latency, tail, render
    uint32_t latency() const { return latency_.load(std::memory_order_acquire); }
    uint32_t tail() const { return tail_.load(std::memory_order_acquire); }
    void set_render_mode(ProcessMode mode) { render_mode_ = mode; }

    // gui
    bool gui_create(const char* api, bool floating);
    void gui_destroy();
    bool gui_set_scale(double scale);
    std::optional<WindowSize> gui_size() const;
    bool gui_set_size(uint32_t width, uint32_t height);
    bool gui_set_parent(const clap_window_t* window);
    bool gui_set_visible(bool visible);

private:
    struct StoredActivation {
        size_t layout_index;
        BufferConfig config;
    };

    bool is_main_thread() const;
    void schedule(const MainThreadTask& task);
    void run_task(const MainThreadTask& task);
    // Puts a built engine in force under the plug-in lock.
    void install(Engine& engine);
    void report_latency(const InitContext& context);
    void announce_latency();
    void run_reset();
    void apply_param_event(const clap_event_header_t* header);
    void drain_gestures(const clap_output_events_t* out, uint32_t time);
    bool editor_open() const;

    clap_plugin_t clap_;
    const PluginInfo& info_;
    const clap_host_t* host_;
    const clap_host_gui_t* host_gui_ = nullptr;
    const clap_host_latency_t* host_latency_ = nullptr;
    const clap_host_params_t* host_params_ = nullptr;
    const clap_host_voice_info_t* host_voice_info_ = nullptr;
    const clap_host_thread_check_t* host_thread_check_ = nullptr;
    std::thread::id creating_thread_;

    std::unique_ptr<Plugin> plugin_;
    std::shared_ptr<Params> param_set_;
    ParamTable table_;
    std::mutex plugin_lock_;

    std::atomic<bool> active_{false};
    std::atomic<bool> processing_{false};
    bool activating_ = false;
    size_t layout_index_ = 0;
    ProcessMode render_mode_ = ProcessMode::Realtime;
    std::optional<StoredActivation> last_activation_;
    std::atomic<uint32_t> latency_{0};
    bool latency_announce_pending_ = false;
    std::atomic<uint32_t> tail_{0};

    SpscQueue<MainThreadTask, kMainThreadTaskCapacity> tasks_;
    GestureQueue gestures_;
    ParamSetter setter_;
    GuiContext gui_context_;
    std::unique_ptr<Editor> editor_;
    bool gui_created_ = false;
};

}  // namespace fw
