#pragma once
// The host side of a plug-in's editor window: a top-level parent window of the host's own (X11 on
// Linux, Win32 on Windows), the timer-support and posix-fd-support extensions driven by a small
// event loop, and the calls a host makes to open, reopen and close the editor through clap.gui.
// Frames that the plug-in hands to the frame-capture extension are kept, and on Linux the parent
// window can be read back as the X server shows it. Main thread only.

#include "tools/host/host.h"

#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // rows from the top

    // RGBA of one pixel; zero outside the image.
    std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const;
};

// The frame-capture extension a plug-in framework may look for (the name and layout are the
// framework's): the pixels of every drawn frame, and a call for every frame that drew nothing.
inline constexpr char EXT_FRAME_CAPTURE[] = "clapfw.frame-capture";
// A frame drawn only where it changed comes to `whole` a second time, drawn whole.
struct host_frame_capture {
    void (*frame)(const clap_host_t* host, uint32_t width, uint32_t height, const uint8_t* rgba);
    void (*unchanged)(const clap_host_t* host);
    void (*whole)(const clap_host_t* host, uint32_t width, uint32_t height, const uint8_t* rgba);
};

class EditorHost {
public:
    struct Options {
        bool timer_support = true;
        bool posix_fd_support = true;
        // Without it the plug-in reads no pixels back, as in a real host.
        bool frame_capture = true;
        // With frame_capture: asks the plug-in to draw every frame it drew only in part a
        // second time whole, and compares the two.
        bool compare_whole = false;
        // Linux: the host lives on when its X server goes away (Xlib's IO error handler and its
        // connection's exit handler return); its window calls then do nothing.
        bool survive_lost_server = false;
    };

    // Null and a reason when the window system cannot be reached (no X display).
    static std::unique_ptr<EditorHost> create(Instance& instance, Options options,
                                              std::string& error);
    static std::unique_ptr<EditorHost> create(Instance& instance, std::string& error) {
        return create(instance, Options{}, error);
    }
    ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // The host's calls, one by one (false for a refusal) ...
    bool gui_create();
    bool set_scale(double scale);
    std::optional<std::pair<uint32_t, uint32_t>> get_size();
    bool set_parent();
    bool set_parent_handle(uintptr_t handle);  // any window id, for bad input
    void gui_destroy();
    // ... and the way a host opens the editor: create, set_scale (when not 1), get_size, the
    // parent resized to that size, set_parent, show.
    bool open(double scale = 1.0);
    // Closes the editor and opens it again in a new parent window; the old one stays until the
    // host goes.
    bool reopen_in_new_parent();

    // What the host does, once, the next time the plug-in asks it to resize the editor (after
    // resizing its window and before agreeing) or to flush parameters: a hostile host closes or
    // reopens the editor there, or destroys the plug-in.
    std::function<void()> on_resize_request;
    std::function<void()> on_flush_request;
    void answer_resize_request();
    void answer_flush_request();
    // Whether the host's own X connection failed (survive_lost_server).
    bool server_lost() const { return server_lost_; }
    // Linux: the plug-in's connection to the X server fails under it (it reads the end of the
    // fds it registered), while the host's own goes on. Nothing on Windows.
    void lose_plugin_connection();

    // Runs the event loop: due timers, readable fds, requested main-thread callbacks, the parent
    // window's own events.
    void run_for(std::chrono::milliseconds duration);
    // Runs until the plug-in has run `count` more frames (drawn or not), or the limit passed.
    bool run_frames(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));

    uintptr_t parent() const { return parent_; }
    // The editor's window inside the parent; 0 when there is none.
    uintptr_t child() const;
    void destroy_parent();
    void resize_parent(uint32_t width, uint32_t height);
    // Moves the host's window on the screen (it opens in the top-left corner).
    void move_parent(int x, int y);
    // The size of the parent's and of the editor's window as the window system has them.
    std::optional<std::pair<uint32_t, uint32_t>> parent_size() const;
    std::optional<std::pair<uint32_t, uint32_t>> child_size() const;
    // Whether the editor's window is shown (mapped).
    bool child_visible() const;
    // Maps or unmaps (Windows: shows or hides) the host's window, as a window manager does when
    // it is minimised or closed.
    void show_parent(bool shown);
    // Lays a window of another client over the whole of the host's window, or takes it away
    // again (Linux; nothing on Windows).
    void cover_parent(bool covered);
    // Tells the editor's window that what it showed is lost, as a window moved over it would.
    void expose_child();

    // Input sent to the editor's window, at its pixel coordinates.
    void pointer_move(int x, int y);
    void button(int x, int y, bool down);
    void click(int x, int y) {
        button(x, y, true);
        button(x, y, false);
    }

    // Windows: puts the system cursor over that pixel of the editor's window, since Windows
    // follows a captured pointer with a move to the cursor; nothing on Linux.
    void put_cursor(int x, int y);

    // Keys sent to the editor's window: printable ASCII characters, and the Return key.
    void type_text(std::string_view text);
    void press_return();
    // A named key, pressed and released.
    enum class Key { Return, Escape, Tab, Space, Up };
    void press_key(Key key);
    // The key with Shift as remote desktops and xdotool send the chord, all at once: Shift down,
    // the key down, Shift up, the key up.
    void press_key_with_shift(Key key);

    // The window that has the keyboard focus (0 for none).
    uintptr_t focused() const;

    // The newest drawn frame (what the window shows); how many frames ran, drawn or not; how
    // many were drawn.
    const Image& captured() const { return captured_; }
    int captured_frames() const { return captured_frames_; }
    int drawn_frames() const { return drawn_frames_; }
    // With compare_whole: how many frames drawn in part were compared with their whole drawing,
    // how many of them differed, and the first such pair (in part, whole).
    int compared_frames() const { return compared_frames_; }
    int differing_frames() const { return differing_frames_; }
    const std::optional<std::pair<Image, Image>>& first_difference() const {
        return first_difference_;
    }
    // The parent window as the window system shows it (Linux; the captured frame on Windows).
    Image screenshot() const;

    size_t timers() const { return timers_.size(); }
    size_t fds() const { return fds_.size(); }

    // Called by the host object.
    const void* extension(std::string_view id) const;

private:
    struct Timer {
        clap_id id;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };
    struct Fd {
        int fd;
        uint32_t flags;
    };
    EditorHost(Instance& instance, Options options) : instance_(instance), options_(options) {}
    bool make_parent(std::string& error);
    void pump_window_events();
    void run_once(std::chrono::milliseconds wait);

    Instance& instance_;
    Options options_;
    void* display_ = nullptr;  // the host's own X connection
    uintptr_t parent_ = 0;
    bool parent_alive_ = false;
    uintptr_t cover_ = 0;  // the covering window (Linux)
    std::vector<uintptr_t> old_parents_;
    bool server_lost_ = false;
    std::vector<Timer> timers_;
    std::vector<Fd> fds_;
    clap_id next_timer_ = 0;
    Image captured_;
    int captured_frames_ = 0;
    int frame_goal_ = INT_MAX;  // while run_frames waits: the count of captured frames it wants
    int drawn_frames_ = 0;
    int compared_frames_ = 0;
    int differing_frames_ = 0;
    std::optional<std::pair<Image, Image>> first_difference_;
};

// Writes an RGBA image as a PNG file (8-bit RGBA, stored deflate blocks); false on an I/O error.
bool write_png(const std::string& path, const Image& image);

}  // namespace host
