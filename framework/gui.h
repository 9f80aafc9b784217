#pragma once
// The editor side of the framework: the shared window-size record, the editor interface that the
// framework's "clap.gui" extension drives, and the parameter setter through which an editor sends
// its edits to the host as gestures.

#include "framework/clap_api.h"
#include "framework/params.h"
#include "framework/queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace fw {

// The window API of this platform, as the host names it.
#ifdef _WIN32
inline constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
inline constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif

struct WindowSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const WindowSize&) const = default;
};

// A logical size times the host's scale, each side taken to the nearest integer (halves away from
// zero) and held within 0..4294967295.
WindowSize scaled_size(WindowSize logical, double scale);

// The largest editor window that every X server, Win32 and GL driver can hold: no side above
// 8192 logical pixels, nor above 16384 device pixels at the host's scale.
inline constexpr uint32_t kMaxWindowSide = 8192;
inline constexpr uint32_t kMaxDeviceWindowSide = 16384;

// The editor window's size in logical pixels, shared by the parameter set (which persists it) and
// the editor. The size pair is read and written as one unit, and always lies between the editor's
// minimum and kMaxWindowSide: a size from anywhere (a saved state, the grip, the host) is brought
// into that range as it is stored. The requested size and the open flag belong to the editor and
// the main thread.
class EditorWindowState {
public:
    explicit EditorWindowState(WindowSize size, WindowSize minimum = {1, 1})
        : minimum_(bounded(minimum, {1, 1})), size_(pack(bounded(size, minimum_))) {}

    WindowSize minimum() const { return minimum_; }
    // A size brought into the range that the record keeps.
    WindowSize bounded(WindowSize size) const { return bounded(size, minimum_); }

    WindowSize size() const { return unpack(size_.load(std::memory_order_acquire)); }
    void set_size(WindowSize size) { size_.store(pack(bounded(size)), std::memory_order_release); }

    std::optional<WindowSize> requested_size() const {
        if (!has_request_.load(std::memory_order_acquire)) return std::nullopt;
        return unpack(requested_.load(std::memory_order_acquire));
    }
    void set_requested_size(std::optional<WindowSize> size) {
        if (size) requested_.store(pack(bounded(*size)), std::memory_order_release);
        has_request_.store(size.has_value(), std::memory_order_release);
    }

    bool is_open() const { return open_.load(std::memory_order_acquire); }
    void set_open(bool open) { open_.store(open, std::memory_order_release); }

private:
    static WindowSize bounded(WindowSize size, WindowSize minimum);
    static uint64_t pack(WindowSize size) { return uint64_t(size.width) << 32 | size.height; }
    static WindowSize unpack(uint64_t word) { return {uint32_t(word >> 32), uint32_t(word)}; }

    WindowSize minimum_;
    std::atomic<uint64_t> size_;
    std::atomic<uint64_t> requested_{0};
    std::atomic<bool> has_request_{false};
    std::atomic<bool> open_{false};
};

// Whether the editor's smallest window, at `scale`, is at least one device pixel and at most
// kMaxDeviceWindowSide on each side: a scale that is not finite or not above zero never is.
bool scale_fits(WindowSize minimum, double scale);
// The logical size of the window at `scale`: the recorded size, each side brought down to what
// kMaxDeviceWindowSide device pixels hold at that scale, never below the minimum.
WindowSize window_size_at(const EditorWindowState& window, double scale);

struct GestureEvent {
    enum class Kind : uint8_t { Begin, Set, End };
    Kind kind = Kind::Begin;
    uint32_t id = 0;  // the host's parameter id
    const Param* param = nullptr;
    float normalized = 0.0f;  // for Set: the unmodulated value the edit left, snapped to a step
};

inline constexpr size_t kGestureQueueCapacity = 2048;
using GestureQueue = SpscQueue<GestureEvent, kGestureQueueCapacity>;

// The editor's way to change parameters. A set takes effect on the parameter at once, so that
// every reader (the host's get_value, the editor's next frame, a saved state, the engine's next
// block) sees the edit even while the host neither processes nor flushes. Every call also queues
// one event for the host, in call order, and asks the host for a parameter flush; the framework
// hands the events over after the next processed part of a block or in the host's flush, and
// they only report: a host value that arrived after the edit is not undone. A call that names a
// parameter outside the set, or a value that is not a number, is ignored; an event that finds
// the queue full is dropped, the edit itself still counts. Main thread only.
class ParamSetter {
public:
    ParamSetter(const ParamTable& table, GestureQueue& queue) : table_(table), queue_(queue) {}

    void set_host(const clap_host_t* host, const clap_host_params_t* host_params,
                  const clap_host_state_t* host_state = nullptr) {
        host_ = host;
        host_params_ = host_params;
        host_state_ = host_state;
    }

    void begin_gesture(const Param& param) { queue_gesture(GestureEvent::Kind::Begin, param); }
    void set_normalized(const Param& param, float normalized);
    void end_gesture(const Param& param) { queue_gesture(GestureEvent::Kind::End, param); }
    // An edit of a persisted field, which no parameter event reports: the host learns that its
    // project has changed and needs saving (the state extension's mark_dirty), if it offers that.
    void mark_state_dirty();

private:
    void queue_gesture(GestureEvent::Kind kind, const Param& param);
    void queue(const GestureEvent& event);

    const ParamTable& table_;
    GestureQueue& queue_;
    const clap_host_t* host_ = nullptr;
    const clap_host_params_t* host_params_ = nullptr;
    const clap_host_state_t* host_state_ = nullptr;
};

enum class WindowApi : uint8_t { X11, Win32 };

// The host's window that an editor window is embedded in: an X11 window id or an HWND.
struct ParentWindow {
    WindowApi api = WindowApi::X11;
    uintptr_t handle = 0;
};

// What an open editor may ask of the framework and the host.
class GuiContext {
public:
    GuiContext(ParamSetter& setter) : setter_(setter) {}

    ParamSetter& setter() { return setter_; }
    double scale() const { return scale_; }
    void set_scale(double scale) { scale_ = scale; }
    void set_host(const clap_host_t* host, const clap_host_gui_t* host_gui) {
        host_ = host;
        host_gui_ = host_gui;
    }
    // Asks the host to resize the embedded window to a logical size times the scale; true when
    // the host agrees.
    bool request_resize(WindowSize logical) const;
    const clap_host_t* host() const { return host_; }

private:
    ParamSetter& setter_;
    double scale_ = 1.0;
    const clap_host_t* host_ = nullptr;
    const clap_host_gui_t* host_gui_ = nullptr;
};

// The editor interface. The framework creates the editor with the instance and keeps it until
// the instance is destroyed; windows come and go through open and close. Main thread only.
class Editor {
public:
    virtual ~Editor() = default;
    virtual std::shared_ptr<EditorWindowState> window_state() const = 0;
    // Opens a child window in the host's window at the recorded size times the scale.
    virtual bool open(const ParentWindow& parent, GuiContext& context) = 0;
    virtual void close() = 0;
    // Shows or hides the open window; false when none is open. A hidden window draws nothing.
    virtual bool set_visible(bool) { return false; }
    // The recorded size changed (a state load): the host is asked for it when the open window has
    // another size, and the window takes it in its next frame if the host agrees.
    virtual void request_recorded_size() {}
    // The host set the window to the recorded size: the open window takes it in its next frame.
    virtual void take_recorded_size() {}
    // Notices of changes that did not come from the editor.
    virtual void param_value_changed(std::string_view id, float normalized) = 0;
    virtual void param_modulation_changed(std::string_view id, float offset) = 0;
    virtual void param_values_changed() = 0;
    // The host's timer, fd and main-thread callbacks, for the window shell's frames.
    virtual void on_timer(clap_id) {}
    virtual void on_fd(int, clap_posix_fd_flags_t) {}
    virtual void on_main_thread() {}
};

// An editor without a window shell: it keeps the window-size record, so the host's size
// questions are answered, and declines to open a window.
class WindowlessEditor : public Editor {
public:
    explicit WindowlessEditor(std::shared_ptr<EditorWindowState> state) : state_(std::move(state)) {}

    std::shared_ptr<EditorWindowState> window_state() const override { return state_; }
    bool open(const ParentWindow&, GuiContext&) override { return false; }
    void close() override { state_->set_open(false); }
    void param_value_changed(std::string_view, float) override {}
    void param_modulation_changed(std::string_view, float) override {}
    void param_values_changed() override {}

private:
    std::shared_ptr<EditorWindowState> state_;
};

}  // namespace fw
