/*
 * Hosts a CLAP plug-in's embedded editor in a parent window of its own (Win32 or X11) and drives
 * it for tests. open() takes the plug-in's gui through create, scale, size, parent and show, and
 * run_once() is the event loop: it waits on timers and plug-in fds, pumps window events, and then
 * fires fd, timer and main-thread callbacks. The host-side timer, posix-fd and frame-capture
 * extensions are static tables whose callbacks find this object through
 * Host::of(host).editor_host(), which create() sets and the destructor clears. Those callbacks
 * share timers_, fds_ and the captured-frame counters with the loop. Input helpers post synthetic
 * key and pointer events to the plug-in's child window, and write_png stores an Image as an
 * uncompressed PNG.
 */
#include "tools/host/editor.h"

#include <clap/ext/timer-support.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace host {
namespace {

// The posix-fd-support layout (not in the installed header snapshot).
struct host_posix_fd_support {
    // Host-side function table for the plug-in's fd registration; the lambdas in extension() fill
    // it in the order register, modify, unregister.
    bool (*register_fd)(const clap_host_t* host, int fd, uint32_t flags);
    bool (*modify_fd)(const clap_host_t* host, int fd, uint32_t flags);
    bool (*unregister_fd)(const clap_host_t* host, int fd);
};
// The plug-in's half: run_once looks it up by this id and calls on_fd for each polled fd that
// became ready.
constexpr char EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
struct plugin_posix_fd_support {
    void (*on_fd)(const clap_plugin_t* plugin, int fd, uint32_t flags);
};

// Precondition: create() has set this editor host on the Host and the destructor has not yet
// cleared it. Every callback in extension() relies on this to reach its EditorHost.
EditorHost& editor_of(const clap_host_t* host) { return *Host::of(host).editor_host(); }

const clap_plugin_gui_t* gui_of(Instance& instance) {
    return instance.gui;
}

}  // namespace

// Out-of-range coordinates read as all-zero pixels instead of failing. Example: width 10, (3, 2)
// starts at byte (2*10+3)*4 = 92.
std::array<uint8_t, 4> Image::at(uint32_t x, uint32_t y) const {
    if (x >= width || y >= height) return {0, 0, 0, 0};
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::unique_ptr<EditorHost> EditorHost::create(Instance& instance, Options options,
                                               std::string& error) {
    // The object is built before the gui check, but on any failure the unique_ptr frees it and
    // nullptr is returned with `error` filled in.
    std::unique_ptr<EditorHost> editor(new EditorHost(instance, options));
    if (instance.gui == nullptr) {
        error = "the plug-in offers no clap.gui";
        return nullptr;
    }
    if (!editor->make_parent(error)) return nullptr;
    // Set only once the parent exists, so extension callbacks can reach this editor from now on.
    instance.host().set_editor_host(editor.get());
    return editor;
}

EditorHost::~EditorHost() {
    // The plug-in's gui is torn down first, while its parent window still exists. After that the
    // Host is detached, so that callbacks no longer reach this object.
    gui_destroy();
    instance_.host().set_editor_host(nullptr);
    destroy_parent();
    // Parents kept by reopen_in_new_parent are destroyed here by briefly making each one current
    // again, because destroy_parent only acts on parent_ while parent_alive_ is set.
    for (const uintptr_t old : old_parents_) {
        parent_ = old;
        parent_alive_ = true;
        destroy_parent();
    }
#ifndef _WIN32
    // The cover window and the display are handled last, because every X window above was made on
    // this display.
    cover_parent(false);
    if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
#endif
}

void EditorHost::answer_resize_request() {
    // The stored answer is cleared before it runs, so it runs at most once and may install a new
    // request without that one being erased.
    if (auto answer = std::exchange(on_resize_request, nullptr)) answer();
}

void EditorHost::answer_flush_request() {
    if (auto answer = std::exchange(on_flush_request, nullptr)) answer();
}

// The old parent is not destroyed here; it stays alive in old_parents_ until the destructor. The
// new parent gets the default scale and size, and the error text is dropped, so only the bool
// reports failure.
bool EditorHost::reopen_in_new_parent() {
    gui_destroy();
    if (parent_alive_) old_parents_.push_back(parent_);
    parent_alive_ = false;
    std::string error;
    return make_parent(error) && open();
}

const void* EditorHost::extension(std::string_view id) const {
    // These tables are static and shared by every EditorHost. Each lambda finds its own editor
    // through the host pointer, and Host::called records which host function the plug-in used.
    static const clap_host_timer_support_t timer_support = {
        [](const clap_host_t* h, uint32_t period_ms, clap_id* timer_id) {
            Host::of(h).called("timer-support.register_timer");
            EditorHost& self = editor_of(h);
            // A null out-pointer or a zero period is refused; otherwise ids come from next_timer_
            // in increasing order, and the first firing is one period from now.
            if (timer_id == nullptr || period_ms == 0) return false;
            const clap_id id = self.next_timer_++;
            self.timers_.push_back({id, std::chrono::milliseconds(period_ms),
                                    std::chrono::steady_clock::now() +
                                        std::chrono::milliseconds(period_ms)});
            *timer_id = id;
            return true;
        },
        [](const clap_host_t* h, clap_id timer_id) {
            Host::of(h).called("timer-support.unregister_timer");
            auto& timers = editor_of(h).timers_;
            const auto it = std::find_if(timers.begin(), timers.end(),
                                         [&](const Timer& t) { return t.id == timer_id; });
            // An unknown or already removed id reports false and leaves the list unchanged.
            if (it == timers.end()) return false;
            timers.erase(it);
            return true;
        },
    };
    static const host_posix_fd_support fd_support = {
        [](const clap_host_t* h, int fd, uint32_t flags) {
            Host::of(h).called("posix-fd-support.register_fd");
            auto& fds = editor_of(h).fds_;
            // An fd can be registered at most once; a second register of the same fd returns false
            // and keeps its first flags.
            if (std::any_of(fds.begin(), fds.end(), [&](const Fd& f) { return f.fd == fd; })) {
                return false;
            }
            fds.push_back({fd, flags});
            return true;
        },
        [](const clap_host_t* h, int fd, uint32_t flags) {
            Host::of(h).called("posix-fd-support.modify_fd");
            // Only the stored flags change here; run_once always polls for POLLIN whatever the
            // flags say.
            for (Fd& f : editor_of(h).fds_) {
                if (f.fd == fd) {
                    f.flags = flags;
                    return true;
                }
            }
            return false;
        },
        [](const clap_host_t* h, int fd) {
            Host::of(h).called("posix-fd-support.unregister_fd");
            auto& fds = editor_of(h).fds_;
            const auto it =
                std::find_if(fds.begin(), fds.end(), [&](const Fd& f) { return f.fd == fd; });
            if (it == fds.end()) return false;
            fds.erase(it);
            return true;
        },
    };
    static const host_frame_capture capture = {
        [](const clap_host_t* h, uint32_t width, uint32_t height, const uint8_t* rgba) {
            Host::of(h).called("frame-capture.frame");
            EditorHost& self = editor_of(h);
            self.captured_.width = width;
            self.captured_.height = height;
            // The buffer is assumed to hold width*height*4 RGBA bytes. This frame becomes
            // screenshot() on Windows and the reference the comparing table checks against.
            self.captured_.rgba.assign(rgba, rgba + size_t(width) * height * 4);
            // Both frame and unchanged advance captured_frames_, which run_frames waits on; only a
            // real frame advances drawn_frames_.
            ++self.captured_frames_;
            ++self.drawn_frames_;
        },
        [](const clap_host_t* h) {
            Host::of(h).called("frame-capture.unchanged");
            ++editor_of(h).captured_frames_;
        },
        nullptr,
    };
    // Same as capture, plus a third entry that checks a whole frame against the last drawn one.
    // Matching frames only add to compared_frames_.
    static const host_frame_capture comparing = {
        capture.frame,
        capture.unchanged,
        [](const clap_host_t* h, uint32_t width, uint32_t height, const uint8_t* rgba) {
            EditorHost& self = editor_of(h);
            ++self.compared_frames_;
            const Image& drawn = self.captured_;
            // The size is checked first, so std::equal reads exactly width*height*4 bytes of the
            // plug-in's buffer.
            if (drawn.width == width && drawn.height == height &&
                std::equal(drawn.rgba.begin(), drawn.rgba.end(), rgba)) {
                return;
            }
            // Every mismatch is counted, but only the first one is kept, as the pair (last drawn
            // frame, differing frame).
            if (self.differing_frames_++ == 0) {
                self.first_difference_ = {drawn, {width, height, {}}};
                self.first_difference_->second.rgba.assign(rgba,
                                                           rgba + size_t(width) * height * 4);
            }
        },
    };
    // Each extension is offered only when its option is on; any other id, or a disabled one,
    // yields nullptr.
    if (id == CLAP_EXT_TIMER_SUPPORT && options_.timer_support) return &timer_support;
    if (id == EXT_POSIX_FD_SUPPORT && options_.posix_fd_support) return &fd_support;
    if (id == EXT_FRAME_CAPTURE && options_.frame_capture) {
        return options_.compare_whole ? &comparing : &capture;
    }
    return nullptr;
}

bool EditorHost::gui_create() {
    // A destroyed instance is never called into; false is returned as if creation failed.
    if (instance_.destroyed()) return false;
    const clap_plugin_t* plugin = &instance_.plugin();
#ifdef _WIN32
    // The last argument asks for an embedded (not floating) window of this platform's API.
    return gui_of(instance_)->create(plugin, CLAP_WINDOW_API_WIN32, false);
#else
    return gui_of(instance_)->create(plugin, CLAP_WINDOW_API_X11, false);
#endif
}

bool EditorHost::set_scale(double scale) {
    return gui_of(instance_)->set_scale(&instance_.plugin(), scale);
}

std::optional<std::pair<uint32_t, uint32_t>> EditorHost::get_size() {
    uint32_t width = 0, height = 0;
    if (!gui_of(instance_)->get_size(&instance_.plugin(), &width, &height)) return std::nullopt;
    return std::pair{width, height};
}

bool EditorHost::set_parent() { return set_parent_handle(parent_); }

// The handle is an HWND on Windows and an X window id elsewhere, carried as uintptr_t.
bool EditorHost::set_parent_handle(uintptr_t handle) {
    clap_window_t window{};
#ifdef _WIN32
    window.api = CLAP_WINDOW_API_WIN32;
    window.win32 = reinterpret_cast<clap_hwnd>(handle);
#else
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = clap_xwnd(handle);
#endif
    return gui_of(instance_)->set_parent(&instance_.plugin(), &window);
}

void EditorHost::gui_destroy() {
    // Skipped once the instance is destroyed, so the destructor and reopen stay harmless after
    // that point.
    if (!instance_.destroyed()) gui_of(instance_)->destroy(&instance_.plugin());
}

// The order matters: the parent is resized to the plug-in's reported size before set_parent, so
// the child is embedded into a window that already fits it. set_scale is skipped at the default
// scale of 1.0.
bool EditorHost::open(double scale) {
    if (!gui_create()) return false;
    if (scale != 1.0 && !set_scale(scale)) return false;
    const auto size = get_size();
    if (!size) return false;
    resize_parent(size->first, size->second);
    if (!set_parent()) return false;
    gui_of(instance_)->show(&instance_.plugin());  // its answer does not matter
    return true;
}

void EditorHost::run_once(std::chrono::milliseconds wait) {
    // With no plug-in left, the loop only sleeps, so callers still see `wait` pass.
    if (instance_.destroyed()) {
        std::this_thread::sleep_for(wait);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    auto next = now + wait;
    // The wait ends at the earliest timer due time, if that comes before `wait` runs out.
    for (const Timer& t : timers_) next = std::min(next, t.due);
#ifdef _WIN32
    const auto pause = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    if (pause.count() > 0) {
        // Returns when input reaches this thread's queue or when the pause ends; a pause that
        // rounds to 0 ms skips the wait altogether.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(pause.count()), QS_ALLINPUT);
    }
#else
    std::vector<pollfd> polled;
    // Only fds the plug-in registered are polled, always for readability.
    for (const Fd& f : fds_) polled.push_back({f.fd, POLLIN, 0});
    // Rounded up: a wait cut to 0 ms would spin until the next timer is due.
    const int timeout = int(
        std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(next - now).count()));
    // With no fds registered, poll acts as a plain sleep of `timeout` ms.
    if (poll(polled.data(), polled.size(), timeout) > 0) {
        const auto* fd_ext =
            static_cast<const plugin_posix_fd_support*>(instance_.extension(EXT_POSIX_FD_SUPPORT));
        for (const pollfd& p : polled) {
            // Error and hang-up also count as ready. POLLIN selects one flag value and error or
            // hang-up alone select the other. The destroyed check is repeated for each fd because
            // an on_fd call may destroy the instance.
            if ((p.revents & (POLLIN | POLLERR | POLLHUP)) && fd_ext != nullptr &&
                !instance_.destroyed()) {
                fd_ext->on_fd(&instance_.plugin(), p.fd, (p.revents & POLLIN) ? 1u : 4u);
            }
        }
    }
#endif
    // Window events are pumped before timers, so a frame a timer asks for follows the latest
    // input.
    pump_window_events();
    if (instance_.destroyed()) return;
    const auto* timer_ext =
        static_cast<const clap_plugin_timer_support_t*>(instance_.extension(CLAP_EXT_TIMER_SUPPORT));
    const auto after = std::chrono::steady_clock::now();
    // A timer callback may unregister timers: walk a copy of the due ids.
    std::vector<clap_id> due;
    for (Timer& t : timers_) {
        // The next due time is counted from `after`, not from the missed due time, so a late timer
        // fires once rather than catching up. Example: period 10 ms, due at 100 and seen at 117,
        // next due at 127.
        if (t.due <= after) {
            due.push_back(t.id);
            t.due = after + t.period;
        }
    }
    for (clap_id id : due) {
        // The extension is looked up once per round, and instance_.destroyed() is checked before
        // each call, because a timer callback may destroy the plug-in.
        if (timer_ext != nullptr && !instance_.destroyed()) {
            timer_ext->on_timer(&instance_.plugin(), id);
        }
    }
    if (instance_.destroyed()) return;
    // A pending request_callback is served here, on the loop's thread, once per round at most.
    if (instance_.host().take_callback_request()) {
        instance_.plugin().on_main_thread(&instance_.plugin());
    }
}

void EditorHost::run_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    // Each round sleeps until the next timer, input or the end, as a host's event loop does.
    while (std::chrono::steady_clock::now() < end) {
        // The wait is rounded up so the last round does not end just short of `end` and spin.
        // Example: 50 ms leaves about 50 ms for the first round, which returns early when a timer
        // or input comes first.
        run_once(std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
    }
}

bool EditorHost::run_frames(int count, std::chrono::milliseconds limit) {
    // The target is relative: it is `count` frames more than have been captured so far, counting
    // unchanged frames too.
    const int target = captured_frames_ + count;
    const auto end = std::chrono::steady_clock::now() + limit;
    // frame_goal_ makes the Windows pump stop once the target is reached. It is reset to INT_MAX
    // afterwards, so later pumping is not limited by it.
    frame_goal_ = target;
    while (captured_frames_ < target) {
        if (std::chrono::steady_clock::now() >= end) break;
        // Short waits keep the limit check frequent; a frame may also arrive during any round.
        run_once(std::chrono::milliseconds(5));
    }
    frame_goal_ = INT_MAX;
    // False means the time limit passed before enough frames came.
    return captured_frames_ >= target;
}

#ifdef _WIN32

namespace {
LRESULT CALLBACK parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The parent draws nothing itself: every message goes to the default handling.
    return DefWindowProcW(window, message, wparam, lparam);
}
constexpr wchar_t kParentClass[] = L"ClapTestHostParent";
}  // namespace

bool EditorHost::make_parent(std::string& error) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = parent_proc;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = kParentClass;
    // Its result is ignored; if the class is missing, CreateWindowExW fails and the error is
    // reported there.
    RegisterClassExW(&description);  // already registered by an earlier editor host: fine
    // A visible 64x64 popup at the screen origin; open() resizes it to the editor's size before
    // parenting.
    HWND window = CreateWindowExW(0, kParentClass, L"editor", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        error = "cannot create the parent window (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // The HWND is stored as an integer, the same form the X11 build uses for window ids.
    parent_ = reinterpret_cast<uintptr_t>(window);
    parent_alive_ = true;
    return true;
}

void EditorHost::destroy_parent() {
    // parent_alive_ makes this idempotent, so the destructor can call it again without harm.
    if (!parent_alive_) return;
    DestroyWindow(reinterpret_cast<HWND>(parent_));
    parent_alive_ = false;
}

void EditorHost::resize_parent(uint32_t width, uint32_t height) {
    if (!parent_alive_) return;
    SetWindowPos(reinterpret_cast<HWND>(parent_), nullptr, 0, 0, int(width), int(height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void EditorHost::pump_window_events() {
    // A bounded number per round: a window timer whose frames take longer than its period is
    // always due again, and an unbounded pump would never return to the loop. Nor does it go on
    // past the frames asked for, so that a test knows how much frame time has passed.
    MSG message;
    // frame_goal_ is INT_MAX outside run_frames, so there only the limit of 16 messages per round
    // applies.
    for (int handled = 0; handled < 16 && captured_frames_ < frame_goal_ &&
                          PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
         ++handled) {
        // The host posts the characters of its keys itself (send_key), as TranslateMessage would
        // make them of a real key: translated as well, each would arrive twice.
        if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void EditorHost::move_parent(int x, int y) {
    if (!parent_alive_) return;
    SetWindowPos(reinterpret_cast<HWND>(parent_), nullptr, x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void EditorHost::show_parent(bool shown) {
    if (!parent_alive_) return;
    ShowWindow(reinterpret_cast<HWND>(parent_), shown ? SW_SHOWNA : SW_HIDE);
}

// Covering the parent is only done on X11.
void EditorHost::cover_parent(bool) {}

// There is no plug-in fd to shut down on Windows.
void EditorHost::lose_plugin_connection() {}

uintptr_t EditorHost::child() const {
    if (!parent_alive_) return 0;
    // The plug-in's window is taken to be the first child the system reports; 0 when there is none
    // or the parent is gone.
    return reinterpret_cast<uintptr_t>(GetWindow(reinterpret_cast<HWND>(parent_), GW_CHILD));
}

namespace {
std::optional<std::pair<uint32_t, uint32_t>> client_size(HWND window) {
    RECT rect{};
    if (window == nullptr || !GetClientRect(window, &rect)) return std::nullopt;
    // Client-area width and height; a null window or a failed query gives nullopt.
    return std::pair{uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)};
}
}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> EditorHost::parent_size() const {
    if (!parent_alive_) return std::nullopt;
    return client_size(reinterpret_cast<HWND>(parent_));
}

std::optional<std::pair<uint32_t, uint32_t>> EditorHost::child_size() const {
    return client_size(reinterpret_cast<HWND>(child()));
}

bool EditorHost::child_visible() const {
    HWND window = reinterpret_cast<HWND>(child());
    return window != nullptr && IsWindowVisible(window);
}

void EditorHost::expose_child() {
    // Marks the whole child dirty without erasing, so it gets a paint message on a later pump.
    if (HWND window = reinterpret_cast<HWND>(child())) InvalidateRect(window, nullptr, FALSE);
}

void EditorHost::pointer_move(int x, int y) {
    if (HWND window = reinterpret_cast<HWND>(child())) {
        PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    }
}

void EditorHost::put_cursor(int x, int y) {
    if (HWND window = reinterpret_cast<HWND>(child())) {
        POINT cursor = {x, y};
        // The cursor moves for real, in screen coordinates converted from the child's client
        // coordinates.
        ClientToScreen(window, &cursor);
        SetCursorPos(cursor.x, cursor.y);
    }
}

void EditorHost::button(int x, int y, bool down) {
    if (HWND window = reinterpret_cast<HWND>(child())) {
        // The state bits describe the button as held before this event: not held before a press,
        // held before a release.
        PostMessageW(window, WM_MOUSEMOVE, down ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
        PostMessageW(window, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0,
                     MAKELPARAM(x, y));
    }
}

// On Windows the screenshot is the last frame the plug-in handed to frame capture, not a read-back
// of the window.
Image EditorHost::screenshot() const { return captured_; }

uintptr_t EditorHost::focused() const { return reinterpret_cast<uintptr_t>(GetFocus()); }

namespace {
void send_key(HWND window, UINT virtual_key, wchar_t character) {
    const UINT scan = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC);
    // lParam carries a repeat count of 1 in the low bits and the scan code from bit 16. On key-up,
    // bits 30 and 31 mark the key as previously down and released.
    PostMessageW(window, WM_KEYDOWN, virtual_key, LPARAM(1 | (scan << 16)));
    // The character is posted directly because keydowns are not translated in pump_window_events;
    // keys with no character send none.
    if (character != 0) PostMessageW(window, WM_CHAR, character, LPARAM(1 | (scan << 16)));
    PostMessageW(window, WM_KEYUP, virtual_key, LPARAM(1 | (scan << 16) | (3u << 30)));
}
}  // namespace

void EditorHost::type_text(std::string_view text) {
    HWND window = reinterpret_cast<HWND>(child());
    if (window == nullptr) return;
    for (char c : text) {
        // Only the low byte of VkKeyScanW (the virtual key) is used; the shift state in its high
        // byte is ignored, since the character arrives through WM_CHAR anyway.
        const SHORT scan = VkKeyScanW(wchar_t(c));
        send_key(window, UINT(scan & 0xff), wchar_t(c));
    }
}

void EditorHost::press_return() {
    if (HWND window = reinterpret_cast<HWND>(child())) send_key(window, VK_RETURN, L'\r');
}

namespace {
UINT virtual_key_of(EditorHost::Key key) {
    switch (key) {
        case EditorHost::Key::Return: return VK_RETURN;
        case EditorHost::Key::Escape: return VK_ESCAPE;
        case EditorHost::Key::Tab: return VK_TAB;
        case EditorHost::Key::Space: return VK_SPACE;
        case EditorHost::Key::Up: return VK_UP;
    }
    // Reached only for values outside the enum; Return is the fallback.
    return VK_RETURN;
}
wchar_t character_of(EditorHost::Key key) {
    switch (key) {
        case EditorHost::Key::Return: return L'\r';
        case EditorHost::Key::Escape: return 0x1b;
        case EditorHost::Key::Tab: return L'\t';
        case EditorHost::Key::Space: return L' ';
        // Up has no character, so no WM_CHAR is posted for it.
        case EditorHost::Key::Up: return 0;
    }
    return 0;
}
}  // namespace

void EditorHost::press_key(Key key) {
    HWND window = reinterpret_cast<HWND>(child());
    if (window == nullptr) return;
    send_key(window, virtual_key_of(key), character_of(key));
}

void EditorHost::press_key_with_shift(Key key) {
    HWND window = reinterpret_cast<HWND>(child());
    if (window == nullptr) return;
    // Posted messages leave the thread's key state alone: Shift is not seen as held (a window
    // reads the modifiers from GetKeyState).
    const UINT shift_scan = MapVirtualKeyW(VK_SHIFT, MAPVK_VK_TO_VSC);
    const UINT key_scan = MapVirtualKeyW(virtual_key_of(key), MAPVK_VK_TO_VSC);
    PostMessageW(window, WM_KEYDOWN, VK_SHIFT, LPARAM(1 | (shift_scan << 16)));
    // No WM_CHAR is posted here, so a shifted key arrives only as key-down and key-up messages.
    PostMessageW(window, WM_KEYDOWN, virtual_key_of(key), LPARAM(1 | (key_scan << 16)));
    PostMessageW(window, WM_KEYUP, VK_SHIFT, LPARAM(1 | (shift_scan << 16) | (3u << 30)));
    PostMessageW(window, WM_KEYUP, virtual_key_of(key), LPARAM(1 | (key_scan << 16) | (3u << 30)));
}

#else

namespace {
// Returning lets Xlib go on to the exit handler set in make_parent.
int survive_io_error(Display*) { return 0; }
}  // namespace

void EditorHost::lose_plugin_connection() {
    // Only reading is shut: the plug-in's writes still reach the server and raise no SIGPIPE.
    for (const Fd& f : fds_) shutdown(f.fd, SHUT_RD);
}

bool EditorHost::make_parent(std::string& error) {
    auto* display = static_cast<Display*>(display_);
    // The display is opened once and reused by later parents from reopen_in_new_parent.
    if (display == nullptr) display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        error = "no X display";
        return false;
    }
    // The handlers are installed only on the first open, and only when asked for. After a lost
    // server, server_lost_ makes the window methods skip further X calls.
    if (display_ == nullptr && options_.survive_lost_server) {
        XSetIOErrorHandler(survive_io_error);
        XSetIOErrorExitHandler(
            display, [](Display*, void* self) { static_cast<EditorHost*>(self)->server_lost_ = true; },
            this);
    }
    display_ = display;
    const int screen = DefaultScreen(display);
    const Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 64, 64, 0,
                            BlackPixel(display, screen), BlackPixel(display, screen));
    // Structure events of the parent and its children are selected on the host's connection.
    XSelectInput(display, window, StructureNotifyMask | SubstructureNotifyMask);
    XMapWindow(display, window);
    // The sync makes the window exist on the server before its id is handed to the plug-in.
    XSync(display, False);
    parent_ = window;
    parent_alive_ = true;
    return true;
}

void EditorHost::destroy_parent() {
    if (!parent_alive_ || server_lost_) return;
    auto* display = static_cast<Display*>(display_);
    XDestroyWindow(display, Window(parent_));
    XSync(display, False);
    parent_alive_ = false;
}

void EditorHost::resize_parent(uint32_t width, uint32_t height) {
    if (!parent_alive_ || server_lost_) return;
    auto* display = static_cast<Display*>(display_);
    // Both sizes are clamped to at least 1, because X does not accept a zero-sized window.
    XResizeWindow(display, Window(parent_), std::max(1u, width), std::max(1u, height));
    XSync(display, False);
}

void EditorHost::pump_window_events() {
    auto* display = static_cast<Display*>(display_);
    // Events on the host's own connection are read and dropped, emptying the queue each round.
    // Once the server is lost nothing is read.
    while (!server_lost_ && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

void EditorHost::move_parent(int x, int y) {
    if (!parent_alive_ || server_lost_) return;
    auto* display = static_cast<Display*>(display_);
    XMoveWindow(display, Window(parent_), x, y);
    XSync(display, False);
}

void EditorHost::show_parent(bool shown) {
    if (!parent_alive_ || server_lost_) return;
    auto* display = static_cast<Display*>(display_);
    if (shown) {
        XMapWindow(display, Window(parent_));
    } else {
        XUnmapWindow(display, Window(parent_));
    }
    XSync(display, False);
}

void EditorHost::cover_parent(bool covered) {
    // cover_parent(false) removes an existing cover and is a no-op without one; the destructor
    // uses it this way.
    if (server_lost_ || display_ == nullptr) return;
    auto* display = static_cast<Display*>(display_);
    if (!covered) {
        if (cover_ != 0) XDestroyWindow(display, Window(cover_));
        cover_ = 0;
        XSync(display, False);
        return;
    }
    // At most one cover exists at a time. It is an override-redirect white window 8 pixels larger
    // than the parent, raised at the root's origin, where the parent is created.
    if (cover_ != 0 || !parent_alive_) return;
    const auto size = parent_size();
    if (!size) return;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, screen);
    cover_ = XCreateWindow(display, RootWindow(display, screen), 0, 0, size->first + 8,
                           size->second + 8, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, Window(cover_));
    XSync(display, False);
}

uintptr_t EditorHost::child() const {
    if (!parent_alive_) return 0;
    auto* display = static_cast<Display*>(display_);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    uintptr_t found = 0;
    // The first child XQueryTree returns is taken as the plug-in's window. The list is freed
    // whether or not one is found.
    if (XQueryTree(display, Window(parent_), &root, &parent, &children, &count) && count > 0) {
        found = children[0];
    }
    if (children != nullptr) XFree(children);
    return found;
}

namespace {
std::optional<XWindowAttributes> attributes_of(Display* display, Window window) {
    XWindowAttributes attributes{};
    // Window 0 (no child) and a failed query both give nullopt, which child_size and child_visible
    // pass on.
    if (window == 0 || !XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    return attributes;
}
}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> EditorHost::parent_size() const {
    if (!parent_alive_) return std::nullopt;
    const auto attributes = attributes_of(static_cast<Display*>(display_), Window(parent_));
    if (!attributes) return std::nullopt;
    return std::pair{uint32_t(attributes->width), uint32_t(attributes->height)};
}

std::optional<std::pair<uint32_t, uint32_t>> EditorHost::child_size() const {
    const auto attributes = attributes_of(static_cast<Display*>(display_), Window(child()));
    if (!attributes) return std::nullopt;
    return std::pair{uint32_t(attributes->width), uint32_t(attributes->height)};
}

bool EditorHost::child_visible() const {
    const auto attributes = attributes_of(static_cast<Display*>(display_), Window(child()));
    // IsViewable requires the window and every ancestor to be mapped, so hiding the parent also
    // makes this false.
    return attributes && attributes->map_state == IsViewable;
}

void EditorHost::expose_child() {
    if (const Window window = Window(child())) {
        auto* display = static_cast<Display*>(display_);
        // Zero width and height clear to the window's far edges, and True makes the server send
        // Expose events to the plug-in.
        XClearArea(display, window, 0, 0, 0, 0, True);
        XFlush(display);
    }
}

uintptr_t EditorHost::focused() const {
    Window focus = 0;
    int revert = 0;
    // Returns the server's current focus window, which may belong to any client.
    XGetInputFocus(static_cast<Display*>(display_), &focus, &revert);
    return focus;
}

namespace {
// One key event; `state` is the modifiers held before it, as the server reports them.
void send_key_event(Display* display, Window window, KeySym keysym, bool press, unsigned state) {
    XEvent event{};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.keycode = XKeysymToKeycode(display, keysym);
    // The server reports a modifier in the state of the events after it, not in its own press,
    // which is why callers pass the state before this event.
    event.xkey.state = state;
    event.xkey.same_screen = True;
    XSendEvent(display, window, False, press ? KeyPressMask : KeyReleaseMask, &event);
}

void send_key(Display* display, Window window, KeySym keysym) {
    send_key_event(display, window, keysym, true, 0);
    send_key_event(display, window, keysym, false, 0);
    XFlush(display);
}

KeySym keysym_of(EditorHost::Key key) {
    switch (key) {
        case EditorHost::Key::Return: return XK_Return;
        case EditorHost::Key::Escape: return XK_Escape;
        case EditorHost::Key::Tab: return XK_Tab;
        case EditorHost::Key::Space: return XK_space;
        case EditorHost::Key::Up: return XK_Up;
    }
    return XK_Return;
}
}  // namespace

void EditorHost::type_text(std::string_view text) {
    const Window window = Window(child());
    if (window == 0) return;
    // Each char is sent as a keysym; for printable ASCII the X keysym equals the character code.
    for (char c : text) send_key(static_cast<Display*>(display_), window, KeySym(c));
}

void EditorHost::press_return() {
    if (const Window window = Window(child())) {
        send_key(static_cast<Display*>(display_), window, XK_Return);
    }
}

void EditorHost::press_key(Key key) {
    const Window window = Window(child());
    if (window == 0) return;
    send_key(static_cast<Display*>(display_), window, keysym_of(key));
}

void EditorHost::press_key_with_shift(Key key) {
    const Window window = Window(child());
    if (window == 0) return;
    auto* display = static_cast<Display*>(display_);
    // Shift is pressed with no state and released with ShiftMask set, while the key's own press
    // sees Shift and its release no longer does, matching real server events.
    send_key_event(display, window, XK_Shift_L, true, 0);
    send_key_event(display, window, keysym_of(key), true, ShiftMask);
    send_key_event(display, window, XK_Shift_L, false, ShiftMask);
    send_key_event(display, window, keysym_of(key), false, 0);
    XFlush(display);
}

namespace {
void send_pointer_event(Display* display, Window window, int type, int x, int y, unsigned state,
                        unsigned button) {
    XEvent event{};
    // Motion and button events use different members of the XEvent union, so each branch fills its
    // own and sends it with the matching event mask.
    if (type == MotionNotify) {
        event.xmotion = {};
        event.xmotion.type = MotionNotify;
        event.xmotion.display = display;
        event.xmotion.window = window;
        event.xmotion.root = DefaultRootWindow(display);
        event.xmotion.x = x;
        event.xmotion.y = y;
        event.xmotion.state = state;
        event.xmotion.same_screen = True;
        XSendEvent(display, window, False, PointerMotionMask, &event);
    } else {
        event.xbutton = {};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(display);
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.state = state;
        event.xbutton.button = button;
        event.xbutton.same_screen = True;
        XSendEvent(display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                   &event);
    }
    XFlush(display);
}
}  // namespace

void EditorHost::pointer_move(int x, int y) {
    if (const Window window = Window(child())) {
        send_pointer_event(static_cast<Display*>(display_), window, MotionNotify, x, y, 0, 0);
    }
}

// The pointer is not warped on X11; only synthetic events are sent.
void EditorHost::put_cursor(int, int) {}

void EditorHost::button(int x, int y, bool down) {
    if (const Window window = Window(child())) {
        auto* display = static_cast<Display*>(display_);
        // As on Windows, Button1Mask describes the button held before the event: set only for the
        // release and the motion before it.
        send_pointer_event(display, window, MotionNotify, x, y, down ? 0 : Button1Mask, 0);
        send_pointer_event(display, window, down ? ButtonPress : ButtonRelease, x, y,
                           down ? 0 : Button1Mask, Button1);
    }
}

// On X11 the parent's pixels are read from the server, so overlapping windows such as the cover
// also show up.
Image EditorHost::screenshot() const {
    Image image;
    if (!parent_alive_) return image;
    auto* display = static_cast<Display*>(display_);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, Window(parent_), &attributes)) return image;
    XImage* shot = XGetImage(display, Window(parent_), 0, 0, unsigned(attributes.width),
                             unsigned(attributes.height), AllPlanes, ZPixmap);
    if (shot == nullptr) return image;
    image.width = uint32_t(attributes.width);
    image.height = uint32_t(attributes.height);
    image.rgba.resize(size_t(image.width) * image.height * 4);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            // Each channel is isolated by its mask and shifted down by the mask's trailing zeros.
            // Example: red_mask 0xff0000 and pixel 0x123456 give red 0x12. Alpha is always 255.
            const unsigned long pixel = XGetPixel(shot, int(x), int(y));
            uint8_t* out = image.rgba.data() + (size_t(y) * image.width + x) * 4;
            out[0] = uint8_t((pixel & shot->red_mask) >> __builtin_ctzl(shot->red_mask));
            out[1] = uint8_t((pixel & shot->green_mask) >> __builtin_ctzl(shot->green_mask));
            out[2] = uint8_t((pixel & shot->blue_mask) >> __builtin_ctzl(shot->blue_mask));
            out[3] = 255;
        }
    }
    XDestroyImage(shot);
    return image;
}

#endif

// PNG: signature, IHDR, one IDAT of stored (uncompressed) deflate blocks, IEND.
namespace {

// Standard table-driven CRC-32 as PNG chunks use it. The table is built once, and the inversion
// before and after lets a running CRC be passed back in.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    // Big-endian, as PNG and zlib store their integers.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// The length counts the data only, while the CRC covers the four type bytes plus the data.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()));
}

}  // namespace

bool write_png(const std::string& path, const Image& image) {
    // Empty images are refused, so `raw` below always holds at least one row.
    if (image.width == 0 || image.height == 0) return false;
    std::vector<uint8_t> raw;
    const size_t row = size_t(image.width) * 4;
    raw.reserve((row + 1) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        // Each row starts with its filter-type byte, here 0, so the row bytes follow unchanged:
        // width*4 + 1 bytes per row.
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), image.rgba.begin() + y * row, image.rgba.begin() + (y + 1) * row);
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    // Adler-32 of the uncompressed data, which zlib appends after the deflate blocks. Both sums
    // stay below the modulus of 65521.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // The data is cut into stored blocks of at most 65535 bytes, each with a final-block flag, LEN
    // and its ones' complement. Example: 200x100 gives 100*801 = 80100 bytes, so blocks of 65535
    // and 14565, the second marked last.
    for (size_t offset = 0; offset < raw.size() || offset == 0;) {
        const size_t size = std::min<size_t>(65535, raw.size() - offset);
        const bool last = offset + size == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(uint8_t(size));
        zlib.push_back(uint8_t(size >> 8));
        zlib.push_back(uint8_t(~size));
        zlib.push_back(uint8_t(~size >> 8));
        zlib.insert(zlib.end(), raw.begin() + offset, raw.begin() + offset + size);
        offset += size;
        if (last) break;
    }
    put32(zlib, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    put32(header, image.width);
    put32(header, image.height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", {});
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // Both a short write and a failed close count as failure.
    return std::fclose(file) == 0 && written;
}

}  // namespace host
