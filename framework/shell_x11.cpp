// The Linux window shell: an X11 child window of the host's window with a GLX context, on one
// display connection of our own that every editor window of this module shares until the entry's
// deinit (a connection per window costs Mesa memory on every open and close). Frames come from the
// host's timer-support; the connection's fd goes to the host's posix-fd-support so that input is
// read as it arrives. Without a host timer a small thread asks for main-thread callbacks and the
// frames run there.
//
// Xlib's error handler is process-wide and its default ends the process. Every sequence of our
// requests therefore runs inside an ErrorTrap, which ends with XSync, so every error on our
// connection arrives while our handler is installed; errors of other connections go on to the
// handler that was installed before, which is put back at the end.
//
// When the connection fails (the X server ended, XWayland restarted), Xlib calls the process-wide
// IO error handler and then the connection's exit handler, and both defaults end the process.
// Our connection has an exit handler that returns (libX11 1.7 and later), and while our requests
// run (IoErrorScope, inside every ErrorTrap) a process-wide handler of ours is installed that
// returns for our connection and hands any other to the handler installed before. The connection
// is then marked lost: the windows close, nothing is asked of it again, and the audio goes on.
#ifndef _WIN32

#include "framework/shell.h"

#include "framework/log.h"
#include "framework/shell_gl.h"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fw {
namespace {

constexpr uint32_t kFramePeriodMs = 15;

// Key events are selected only while the window holds the keyboard focus: a key pressed while the
// host's window has the focus and the pointer rests on the editor then goes on to the host's
// window, as if the editor were not there.
constexpr long kWindowEvents = ExposureMask | StructureNotifyMask | PointerMotionMask |
                               ButtonPressMask | ButtonReleaseMask | FocusChangeMask |
                               EnterWindowMask | LeaveWindowMask | VisibilityChangeMask;
constexpr long kKeyEvents = KeyPressMask | KeyReleaseMask;

class X11Shell;

struct Connection {
    Display* display = nullptr;
    // The connection failed: it is never used again, and a new one is opened for a new window.
    bool lost = false;
    std::vector<X11Shell*> windows;
};

Connection& connection() {
    static Connection instance;
    return instance;
}

void connection_failed(Display* display, void*) {
    if (display == connection().display) connection().lost = true;
}

class IoErrorScope {
public:
    IoErrorScope() {
        if (depth_++ > 0) return;
        previous_ = XSetIOErrorHandler(handler);
        if (previous_ == handler) previous_ = nullptr;
    }
    ~IoErrorScope() {
        if (--depth_ == 0) XSetIOErrorHandler(previous_);
    }
    IoErrorScope(const IoErrorScope&) = delete;
    IoErrorScope& operator=(const IoErrorScope&) = delete;

private:
    static int handler(Display* display) {
        if (display == connection().display) {
            connection_failed(display, nullptr);
            return 0;
        }
        // Without a handler of its own the other connection goes on to its exit handler, as it
        // would have.
        return previous_ != nullptr ? previous_(display) : 0;
    }

    static inline int depth_ = 0;
    static inline XIOErrorHandler previous_ = nullptr;
};

bool connection_lost() { return connection().lost; }

// Without a host timer the frames run in main-thread callbacks, which one thread of the module
// asks each host for every frame period. It calls the host holding no lock, since a host may take
// a lock of its own in request_callback and hold it around gui.destroy; a window that goes only
// marks its client finished and never waits for the thread, which may be inside such a call (and
// finishes it after the window went), but asks nothing more for it. The clients are shared, so
// the thread never reads one that is freed. The thread ends when it has no clients left and is
// joined before another starts and at the module's deinit, so no code of the module runs once
// the host may unload it.
class Ticker {
public:
    struct Client {
        explicit Client(const clap_host_t* h) : host(h) {}
        const clap_host_t* host;
        // A callback was asked for and has not yet come.
        std::atomic<bool> pending{false};
        bool finished = false;  // guarded by the ticker's mutex
    };

    static Ticker& instance() {
        static Ticker ticker;
        return ticker;
    }
    ~Ticker() { join(); }

    std::shared_ptr<Client> add(const clap_host_t* host) {
        auto client = std::make_shared<Client>(host);
        std::unique_lock lock(mutex_);
        if (!running_) {
            lock.unlock();
            // The thread that ran before has left its loop: joining it waits for no host call.
            if (thread_.joinable()) thread_.join();
            lock.lock();
            running_ = true;
            thread_ = std::thread([this] { run(); });
        }
        clients_.push_back(client);
        return client;
    }

    // Main thread. Returns at once, whatever the thread does.
    void remove(const std::shared_ptr<Client>& client) {
        std::lock_guard lock(mutex_);
        client->finished = true;
        clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
        wake_.notify_one();
    }

    // The module's deinit: every window is gone by then.
    void join() {
        {
            std::lock_guard lock(mutex_);
            for (const auto& client : clients_) client->finished = true;
            clients_.clear();
            wake_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        std::vector<std::shared_ptr<Client>> due;
        std::unique_lock lock(mutex_);
        while (!clients_.empty()) {
            wake_.wait_for(lock, std::chrono::milliseconds(kFramePeriodMs));
            due = clients_;
            for (const auto& client : due) {
                if (client->finished || client->pending.exchange(true)) continue;
                lock.unlock();
                client->host->request_callback(client->host);
                lock.lock();
            }
            due.clear();
        }
        running_ = false;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Client>> clients_;
    std::thread thread_;
    bool running_ = false;
};

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        if (trapped_ != nullptr) return;  // an outer trap already catches everything
        outermost_ = true;
        trapped_ = display;
        first_error_ = 0;
        previous_ = XSetErrorHandler(handler);
        if (previous_ == handler) previous_ = nullptr;
    }
    ~ErrorTrap() { finish(); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server's answers and returns the first error code since the trap was set
    // (0 for none). An inner trap answers 0 and leaves the error to the outermost one.
    int finish() {
        if (!outermost_) return 0;
        outermost_ = false;
        if (!connection_lost()) XSync(display_, False);
        XSetErrorHandler(previous_);
        trapped_ = nullptr;
        return first_error_;
    }

private:
    static int handler(Display* display, XErrorEvent* error) {
        if (display == trapped_) {
            if (first_error_ == 0) first_error_ = error->error_code;
            return 0;
        }
        return previous_ != nullptr ? previous_(display, error) : 0;
    }

    IoErrorScope io_errors_;
    Display* display_;
    bool outermost_ = false;
    static inline Display* trapped_ = nullptr;
    static inline int first_error_ = 0;
    static inline XErrorHandler previous_ = nullptr;
};

std::string error_text(Display* display, int code) {
    char text[160] = {};
    XGetErrorText(display, code, text, sizeof(text) - 1);
    return text;
}

// Xlib asks nothing of a failed connection any more; closing it frees what it holds.
void close_failed_connection() {
    Connection& c = connection();
    if (c.display == nullptr || !c.lost || !c.windows.empty()) return;
    const IoErrorScope io_errors;
    XCloseDisplay(c.display);
    c.display = nullptr;
    c.lost = false;
}

Display* shared_display() {
    Connection& c = connection();
    close_failed_connection();
    if (c.display != nullptr) {
        if (!c.lost) return c.display;
        FW_LOG_WARNING("the X connection failed: the editor window cannot open");
        return nullptr;
    }
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        FW_LOG_WARNING("no X display (DISPLAY is not set): the editor window cannot open");
        return nullptr;
    }
    c.display = XOpenDisplay(nullptr);
    if (c.display == nullptr) {
        FW_LOG_WARNING(std::string("cannot connect to the X display ") + name +
                       ": the editor window cannot open");
        return nullptr;
    }
    XSetIOErrorExitHandler(c.display, connection_failed, nullptr);
    // Key repeats as presses without releases, for this connection only.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(c.display, True, &supported);
    return c.display;
}

// glibc cannot hand an unloaded library's static thread-local storage out again, and the GL
// libraries carry such storage (the GL dispatch, the GLX vendor library, Mesa's driver): were they
// unloaded with the module, a host that loads and unloads it a few hundred times would find no
// room for them any more, and the editor would no longer open. Once loaded they stay for the life
// of the process.
void keep_gl_libraries_loaded() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::string_view name = path.substr(path.find_last_of('/') + 1);
            if (name.starts_with("libGL.") || name.starts_with("libGLX") ||
                name.starts_with("libGLdispatch") || name.starts_with("libOpenGL") ||
                path.find("/dri/") != std::string_view::npos) {
                static_cast<std::vector<std::string>*>(found)->emplace_back(path);
            }
            return 0;
        },
        &paths);
    // The handles are dropped: these libraries are never closed.
    for (const std::string& path : paths) {
        dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

std::optional<GuiKey> key_of(KeySym keysym) {
    switch (keysym) {
        case XK_Tab: case XK_ISO_Left_Tab: case XK_KP_Tab: return GuiKey::Tab;
        case XK_Left: case XK_KP_Left: return GuiKey::Left;
        case XK_Right: case XK_KP_Right: return GuiKey::Right;
        case XK_Up: case XK_KP_Up: return GuiKey::Up;
        case XK_Down: case XK_KP_Down: return GuiKey::Down;
        case XK_Page_Up: case XK_KP_Page_Up: return GuiKey::PageUp;
        case XK_Page_Down: case XK_KP_Page_Down: return GuiKey::PageDown;
        case XK_Home: case XK_KP_Home: return GuiKey::Home;
        case XK_End: case XK_KP_End: return GuiKey::End;
        case XK_Insert: case XK_KP_Insert: return GuiKey::Insert;
        case XK_Delete: case XK_KP_Delete: return GuiKey::Delete;
        case XK_BackSpace: return GuiKey::Backspace;
        case XK_space: return GuiKey::Space;
        case XK_Return: return GuiKey::Enter;
        case XK_Escape: return GuiKey::Escape;
        case XK_KP_Enter: return GuiKey::KeypadEnter;
        case XK_a: case XK_A: return GuiKey::A;
        case XK_c: case XK_C: return GuiKey::C;
        case XK_v: case XK_V: return GuiKey::V;
        case XK_x: case XK_X: return GuiKey::X;
        case XK_y: case XK_Y: return GuiKey::Y;
        case XK_z: case XK_Z: return GuiKey::Z;
        default: return std::nullopt;
    }
}

uint8_t modifier_bit(KeySym keysym) {
    switch (keysym) {
        case XK_Shift_L: case XK_Shift_R: return gui_mods::kShift;
        case XK_Control_L: case XK_Control_R: return gui_mods::kCtrl;
        case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return gui_mods::kAlt;
        case XK_Super_L: case XK_Super_R: return gui_mods::kSuper;
        default: return 0;
    }
}

uint8_t modifiers_of(unsigned state) {
    uint8_t mods = 0;
    if (state & ShiftMask) mods |= gui_mods::kShift;
    if (state & ControlMask) mods |= gui_mods::kCtrl;
    if (state & Mod1Mask) mods |= gui_mods::kAlt;
    if (state & Mod4Mask) mods |= gui_mods::kSuper;
    return mods;
}

// The character a key press types: Latin-1 keysyms are their own code points, and keysyms of the
// 0x01000000 range carry one directly.
uint32_t codepoint_of(KeySym keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
        return uint32_t(keysym);
    }
    if ((keysym & 0xff000000) == 0x01000000) return uint32_t(keysym & 0x00ffffff);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return uint32_t('0' + (keysym - XK_KP_0));
    switch (keysym) {
        case XK_KP_Decimal: return '.';
        case XK_KP_Add: return '+';
        case XK_KP_Subtract: return '-';
        case XK_KP_Multiply: return '*';
        case XK_KP_Divide: return '/';
        default: return 0;
    }
}

class X11Shell final : public WindowShell {
public:
    static std::unique_ptr<WindowShell> create(const ShellRequest& request);
    ~X11Shell() override;

    void make_current() override;
    void restore_current() override;
    void init_renderer() override {
        // Without its own context current nothing is drawn: the window is gone.
        if (!current_) {
            alive_ = false;
            return;
        }
        renderer_.init();
        renderer_.keep_in_back_buffer(copy_sub_buffer_ != nullptr);
    }
    FramePlanner::Drawn render(const FramePlan& plan) override;
    void frame_unchanged() override { gl::report_unchanged(host_, capture_); }
    // The GL objects are deleted in our own context; where it cannot be made current they go
    // with it, and whatever context is current (the host's) is left alone.
    void shutdown_renderer() override {
        if (current_) {
            renderer_.shutdown();
        } else {
            renderer_.abandon();
        }
    }
    void resize(WindowSize physical) override;
    void set_visible(bool visible) override;
    SurfaceState surface() override;
    bool alive() const override { return alive_; }
    void want_keyboard(bool wanted) override;
    void detach() override { unregister_from_host(); }

    void on_timer(clap_id id) override {
        if (timer_registered_ && id == timer_id_) tick();
    }
    void on_fd(int fd, clap_posix_fd_flags_t) override {
        if (fd == ConnectionNumber(display_) && !connection_lost()) {
            {
                ErrorTrap trap(display_);
                drain_events(display_);
            }
            after_connection_failure();
        }
    }
    void on_main_thread() override {
        if (ticker_ && ticker_->pending.exchange(false)) tick();
    }

    Window window() const { return window_; }
    void handle(const XEvent& event);
    // Reads every event Xlib holds (events it already read do not make the fd readable again)
    // and hands each to the window it belongs to.
    static void drain_events(Display* display);
    // Once the connection failed: every window of it is gone for the editor, and gives back what
    // it registered with the host.
    static void after_connection_failure();

private:
    explicit X11Shell(const ShellRequest& request, Display* display)
        : display_(display), parent_(Window(request.parent.handle)), input_(*request.input),
          frame_(request.frame), host_(request.context->host()), gui_context_(request.context) {}

    bool build(const ShellRequest& request);
    void destroy_window();
    void register_with_host();
    void unregister_from_host();
    void tick();
    void modifiers_from(unsigned state, KeySym changed = NoSymbol, bool pressed = false);
    void key_event(const XKeyEvent& event, bool pressed);
    void take_keyboard();
    void give_keyboard_back();
    void select_keys(bool selected);

    Display* display_;
    Window parent_;
    Window window_ = 0;
    Colormap colormap_ = 0;
    GLXContext context_ = nullptr;
    GuiInput& input_;
    std::function<void()> frame_;
    const clap_host_t* host_;
    // Loses its host when the host destroys the plug-in, possibly from inside our registration.
    const GuiContext* gui_context_;
    const HostFrameCapture* capture_ = nullptr;
    gl::Renderer renderer_;
    using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
    CopySubBuffer copy_sub_buffer_ = nullptr;
    bool alive_ = true;
    bool exposed_ = false;
    // Other windows cover the whole window (the last VisibilityNotify said so).
    bool obscured_ = false;
    bool reported_error_ = false;
    uint8_t mods_ = 0;
    std::bitset<256> keys_down_;

    // The keyboard focus: whether the window has it, and whether we took it (and from whom).
    KeyboardFocusRule focus_rule_;
    bool has_focus_ = false;
    bool took_focus_ = false;
    bool keys_selected_ = false;
    Window previous_focus_ = None;
    int previous_revert_ = RevertToParent;

    Display* saved_display_ = nullptr;
    GLXDrawable saved_draw_ = 0;
    GLXDrawable saved_read_ = 0;
    GLXContext saved_context_ = nullptr;
    // Between make_current and restore_current: whether make_current switched contexts, and
    // whether ours is the current one.
    bool switched_ = false;
    bool current_ = false;

    const clap_host_timer_support_t* host_timer_ = nullptr;
    const clap_host_posix_fd_support_t* host_fd_ = nullptr;
    clap_id timer_id_ = CLAP_INVALID_ID;
    bool timer_registered_ = false;
    bool fd_registered_ = false;

    // Without a host timer: the frames come in main-thread callbacks that the ticker asks for.
    std::shared_ptr<Ticker::Client> ticker_;
};

std::unique_ptr<WindowShell> X11Shell::create(const ShellRequest& request) {
    if (request.parent.api != WindowApi::X11 || request.parent.handle == 0 ||
        request.input == nullptr || request.context == nullptr) {
        return nullptr;
    }
    const IoErrorScope io_errors;
    Display* display = shared_display();
    if (display == nullptr) return nullptr;
    int error_base = 0, event_base = 0;
    if (!glXQueryExtension(display, &error_base, &event_base)) {
        FW_LOG_WARNING("the X display has no GLX: the editor window cannot open");
        return nullptr;
    }
    std::unique_ptr<X11Shell> shell(new X11Shell(request, display));
    if (!shell->build(request) || connection_lost()) return nullptr;
    // The GLX vendor library and the driver are loaded now.
    keep_gl_libraries_loaded();
    connection().windows.push_back(shell.get());
    shell->register_with_host();
    return shell;
}

bool X11Shell::build(const ShellRequest& request) {
    ErrorTrap trap(display_);
    XWindowAttributes parent_attributes{};
    const bool parent_exists = XGetWindowAttributes(display_, parent_, &parent_attributes) != 0;
    if (const int error = trap.finish(); error != 0 || !parent_exists) {
        FW_LOG_WARNING("the host's parent window does not exist: the editor window cannot open");
        return false;
    }
    const int screen = XScreenNumberOfScreen(parent_attributes.screen);
    const int attributes[] = {GLX_X_RENDERABLE, True,          GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE,  GLX_RGBA_BIT,  GLX_DOUBLEBUFFER,  True,
                              GLX_RED_SIZE,     8,             GLX_GREEN_SIZE,    8,
                              GLX_BLUE_SIZE,    8,             None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display_, screen, attributes, &count);
    if (configs == nullptr || count == 0) {
        if (configs != nullptr) XFree(configs);
        FW_LOG_WARNING("no double-buffered RGB GLX configuration: the editor window cannot open");
        return false;
    }
    const GLXFBConfig config = configs[0];
    XFree(configs);
    XVisualInfo* visual = glXGetVisualFromFBConfig(display_, config);
    if (visual == nullptr) {
        FW_LOG_WARNING("the GLX configuration has no X visual: the editor window cannot open");
        return false;
    }

    ErrorTrap create_trap(display_);
    // A GLX window needs a colormap of its visual, even at the parent's depth, or the server
    // answers BadMatch.
    colormap_ = XCreateColormap(display_, RootWindow(display_, screen), visual->visual, AllocNone);
    XSetWindowAttributes window_attributes{};
    window_attributes.colormap = colormap_;
    window_attributes.border_pixel = 0;
    window_attributes.event_mask = kWindowEvents;
    window_ = XCreateWindow(display_, parent_, 0, 0, std::max(1u, request.physical.width),
                            std::max(1u, request.physical.height), 0, visual->depth, InputOutput,
                            visual->visual, CWColormap | CWBorderPixel | CWEventMask,
                            &window_attributes);
    XFree(visual);
    context_ = glXCreateNewContext(display_, config, GLX_RGBA_TYPE, nullptr, True);
    XMapWindow(display_, window_);
    if (const int error = create_trap.finish(); error != 0 || context_ == nullptr) {
        FW_LOG_WARNING(error != 0 ? "X error while creating the editor window: " +
                                        error_text(display_, error)
                                  : std::string("cannot create a GLX context for the editor"));
        destroy_window();
        return false;
    }

    // Never wait for vertical sync on the host's main thread, where a swap control exists.
    const char* extensions = glXQueryExtensionsString(display_, screen);
    make_current();
    if (extensions != nullptr && std::strstr(extensions, "GLX_EXT_swap_control") != nullptr) {
        using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
        if (auto set_interval = reinterpret_cast<SwapIntervalExt>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")))) {
            set_interval(display_, window_, 0);
        }
    } else if (extensions != nullptr &&
               std::strstr(extensions, "GLX_MESA_swap_control") != nullptr) {
        using SwapIntervalMesa = int (*)(unsigned);
        if (auto set_interval = reinterpret_cast<SwapIntervalMesa>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")))) {
            set_interval(0);
        }
    }
    // Copies of the changed rectangles instead of swaps: the back buffer then keeps the picture.
    if (extensions != nullptr && std::strstr(extensions, "GLX_MESA_copy_sub_buffer") != nullptr) {
        copy_sub_buffer_ = reinterpret_cast<CopySubBuffer>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    }
    restore_current();
    capture_ = gl::find_frame_capture(host_);
    return true;
}

void X11Shell::destroy_window() {
    if (connection_lost()) {
        // The server took the window, colormap and context with the connection. The context's
        // client side (the renderer's memory, megabytes of it) is still ours: destroying it asks
        // nothing of the server that Xlib would still send.
        if (context_ != nullptr) {
            if (glXGetCurrentContext() == context_) {
                glXMakeContextCurrent(display_, None, None, nullptr);
            }
            glXDestroyContext(display_, context_);
        }
        context_ = nullptr;
        window_ = 0;
        colormap_ = 0;
        return;
    }
    ErrorTrap trap(display_);
    if (context_ != nullptr) {
        if (glXGetCurrentContext() == context_) glXMakeContextCurrent(display_, None, None, nullptr);
        glXDestroyContext(display_, context_);
        context_ = nullptr;
    }
    if (window_ != 0) {
        XDestroyWindow(display_, window_);
        window_ = 0;
    }
    if (colormap_ != 0) {
        XFreeColormap(display_, colormap_);
        colormap_ = 0;
    }
}

X11Shell::~X11Shell() {
    unregister_from_host();
    auto& windows = connection().windows;
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    {
        ErrorTrap trap(display_);
        // Give the keyboard back to the host's window rather than leave it nowhere.
        if (alive_) give_keyboard_back();
        destroy_window();
    }
    // A failed connection goes with its last window, with what Xlib and GLX hold for it.
    if (connection_lost() && windows.empty()) close_failed_connection();
}

void X11Shell::select_keys(bool selected) {
    if (selected == keys_selected_ || !alive_) return;
    keys_selected_ = selected;
    XSelectInput(display_, window_, kWindowEvents | (selected ? kKeyEvents : 0));
}

void X11Shell::take_keyboard() {
    ErrorTrap trap(display_);
    Window focus = None;
    int revert = RevertToParent;
    XGetInputFocus(display_, &focus, &revert);
    if (focus != window_) {
        previous_focus_ = focus;
        previous_revert_ = revert;
    }
    select_keys(true);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    has_focus_ = took_focus_ = true;
}

void X11Shell::give_keyboard_back() {
    took_focus_ = false;
    has_focus_ = false;
    ErrorTrap trap(display_);
    select_keys(false);
    Window focus = None;
    int revert = RevertToParent;
    XGetInputFocus(display_, &focus, &revert);
    if (focus != window_) return;
    // To the window that had it, while it is still there; else to the host's window.
    Window target = parent_;
    int target_revert = RevertToParent;
    if (previous_focus_ == PointerRoot) {
        target = PointerRoot;
        target_revert = RevertToPointerRoot;
    } else if (previous_focus_ != None) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, previous_focus_, &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            target = previous_focus_;
            target_revert = previous_revert_;
        }
    }
    XSetInputFocus(display_, target, target_revert, CurrentTime);
}

void X11Shell::want_keyboard(bool wanted) {
    const auto action = focus_rule_.after_frame(wanted, has_focus_, took_focus_);
    if (!alive_) return;
    if (action == KeyboardFocusRule::Action::Take) take_keyboard();
    if (action == KeyboardFocusRule::Action::GiveBack) give_keyboard_back();
}

void X11Shell::register_with_host() {
    // The host may destroy the plug-in inside any of its calls (this window's set-up asks it for
    // the frame capture first): it is asked nothing more then, and what it handed out is given
    // back when the window closes.
    const auto destroyed = [this] { return gui_context_->host() == nullptr; };
    if (destroyed()) return;
    if (host_ != nullptr && host_->get_extension != nullptr) {
        host_timer_ = static_cast<const clap_host_timer_support_t*>(
            host_->get_extension(host_, CLAP_EXT_TIMER_SUPPORT));
        if (destroyed()) return;
        host_fd_ = static_cast<const clap_host_posix_fd_support_t*>(
            host_->get_extension(host_, CLAP_EXT_POSIX_FD_SUPPORT));
    }
    if (!destroyed() && host_timer_ != nullptr && host_timer_->register_timer != nullptr) {
        timer_registered_ = host_timer_->register_timer(host_, kFramePeriodMs, &timer_id_);
    }
    if (!destroyed() && host_fd_ != nullptr && host_fd_->register_fd != nullptr) {
        fd_registered_ = host_fd_->register_fd(host_, ConnectionNumber(display_),
                                               CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR);
    }
    if (timer_registered_ || destroyed() || host_ == nullptr || host_->request_callback == nullptr) {
        return;
    }
    ticker_ = Ticker::instance().add(host_);
}

void X11Shell::unregister_from_host() {
    if (ticker_) Ticker::instance().remove(std::exchange(ticker_, nullptr));
    if (timer_registered_ && host_timer_->unregister_timer != nullptr) {
        host_timer_->unregister_timer(host_, timer_id_);
    }
    timer_registered_ = false;
    if (fd_registered_ && host_fd_->unregister_fd != nullptr) {
        host_fd_->unregister_fd(host_, ConnectionNumber(display_));
    }
    fd_registered_ = false;
}

void X11Shell::tick() {
    if (connection_lost()) return;
    {
        ErrorTrap trap(display_);
        drain_events(display_);
        if (alive_ && !connection_lost()) frame_();
        if (const int error = trap.finish(); error != 0 && !reported_error_) {
            reported_error_ = true;
            FW_LOG_WARNING("X error in an editor frame: " + error_text(display_, error));
        }
    }
    after_connection_failure();
}

void X11Shell::after_connection_failure() {
    if (!connection_lost()) return;
    bool any = false;
    for (X11Shell* shell : connection().windows) {
        if (shell->alive_) any = true;
        shell->alive_ = false;
        shell->unregister_from_host();
    }
    if (any) FW_LOG_WARNING("the connection to the X server failed: the editor window closes");
}

void X11Shell::make_current() {
    saved_display_ = glXGetCurrentDisplay();
    saved_draw_ = glXGetCurrentDrawable();
    saved_read_ = glXGetCurrentReadDrawable();
    saved_context_ = glXGetCurrentContext();
    switched_ = false;
    current_ = false;
    // A window that went away cannot be drawn to, nor a connection that failed.
    if (!alive_ || connection_lost()) return;
    {
        ErrorTrap trap(display_);
        glXMakeContextCurrent(display_, window_, window_, context_);
    }
    switched_ = true;
    // A window destroyed before its DestroyNotify came leaves the context that was current
    // current: the window is gone.
    current_ = glXGetCurrentContext() == context_;
    if (!current_) alive_ = false;
}

void X11Shell::restore_current() {
    current_ = false;
    if (!std::exchange(switched_, false)) {
        saved_context_ = nullptr;
        return;
    }
    ErrorTrap trap(display_);
    // A context of a connection that failed is not made current again.
    if (saved_context_ != nullptr && saved_display_ != nullptr &&
        !(connection_lost() && saved_display_ == display_)) {
        glXMakeContextCurrent(saved_display_, saved_draw_, saved_read_, saved_context_);
    } else if (glXGetCurrentContext() != nullptr) {
        glXMakeContextCurrent(display_, None, None, nullptr);
    }
    saved_context_ = nullptr;
}

FramePlanner::Drawn X11Shell::render(const FramePlan& plan) {
    if (!alive_ || !current_) return {};
    const IoErrorScope io_errors;
    const FramePlanner::Drawn drawn = renderer_.render(plan, host_, capture_);
    ErrorTrap trap(display_);
    if (copy_sub_buffer_ == nullptr || plan.swap) {
        glXSwapBuffers(display_, window_);
        return drawn;
    }
    const PixelRect whole{0, 0, plan.width, plan.height};
    for (const PixelRect& r : plan.draw == FramePlan::Draw::Parts ? plan.rects
                                                                  : std::span(&whole, 1)) {
        copy_sub_buffer_(display_, window_, r.x0, plan.height - r.y1, r.x1 - r.x0, r.y1 - r.y0);
    }
    return drawn;
}

void X11Shell::resize(WindowSize physical) {
    if (!alive_) return;
    ErrorTrap trap(display_);
    XResizeWindow(display_, window_, std::max(1u, physical.width), std::max(1u, physical.height));
}

void X11Shell::set_visible(bool visible) {
    if (!alive_) return;
    ErrorTrap trap(display_);
    if (visible) {
        XMapWindow(display_, window_);
    } else {
        XUnmapWindow(display_, window_);
    }
}

SurfaceState X11Shell::surface() {
    SurfaceState state;
    state.lost = std::exchange(exposed_, false);
    if (!alive_ || obscured_) {
        state.seen = false;
        return state;
    }
    // The server sends no event when a window that ours lies in is unmapped (a host's window
    // minimised, closed or on another workspace), so the server is asked once a frame.
    ErrorTrap trap(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window_, &attributes) == 0) return state;
    state.seen = attributes.map_state == IsViewable;
    state.size = WindowSize{uint32_t(std::max(0, attributes.width)),
                            uint32_t(std::max(0, attributes.height))};
    return state;
}

void X11Shell::drain_events(Display* display) {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        for (X11Shell* shell : connection().windows) {
            if (shell->window_ == event.xany.window) {
                shell->handle(event);
                break;
            }
        }
    }
}

void X11Shell::modifiers_from(unsigned state, KeySym changed, bool pressed) {
    uint8_t mods = modifiers_of(state);
    if (const uint8_t bit = modifier_bit(changed)) mods = pressed ? (mods | bit) : (mods & ~bit);
    if (mods != mods_) {
        mods_ = mods;
        input_.modifiers(mods);
    }
}

void X11Shell::key_event(const XKeyEvent& event, bool pressed) {
    XKeyEvent copy = event;
    const KeySym base = XLookupKeysym(&copy, 0);
    char text[8] = {};
    KeySym typed = NoSymbol;
    XLookupString(&copy, text, sizeof(text), &typed, nullptr);
    modifiers_from(event.state, base, pressed);

    const unsigned code = event.keycode & 0xff;
    const bool repeat = pressed && keys_down_[code];
    keys_down_[code] = pressed;
    if (const auto key = key_of(base)) input_.key(*key, pressed, repeat);
    if (pressed && (event.state & (ControlMask | Mod4Mask)) == 0) {
        if (const uint32_t codepoint = codepoint_of(typed)) input_.text(codepoint);
    }
}

void X11Shell::handle(const XEvent& event) {
    switch (event.type) {
        case DestroyNotify:
            if (event.xdestroywindow.window == window_) alive_ = false;
            break;
        case VisibilityNotify:
            obscured_ = event.xvisibility.state == VisibilityFullyObscured;
            break;
        case Expose:
            // Without a swap in every frame, what the server lost is drawn again only on request.
            exposed_ = true;
            break;
        case MotionNotify:
            modifiers_from(event.xmotion.state);
            input_.pointer_move(float(event.xmotion.x), float(event.xmotion.y));
            break;
        case EnterNotify:
            input_.pointer_move(float(event.xcrossing.x), float(event.xcrossing.y));
            break;
        case LeaveNotify:
            if (event.xcrossing.mode == NotifyNormal) input_.pointer_leave();
            break;
        case ButtonPress:
        case ButtonRelease: {
            const bool pressed = event.type == ButtonPress;
            const XButtonEvent& button = event.xbutton;
            modifiers_from(button.state);
            input_.pointer_move(float(button.x), float(button.y));
            // The frame after it decides whether the page takes the keyboard.
            // Buttons 4 to 7 are the wheel's turns, no clicks.
            if (pressed && (button.button < 4 || button.button > 7)) focus_rule_.pressed();
            switch (button.button) {
                case Button1: input_.button(0, pressed); break;
                case Button2: input_.button(2, pressed); break;
                case Button3: input_.button(1, pressed); break;
                case 4: if (pressed) input_.wheel(0.0f, 1.0f); break;
                case 5: if (pressed) input_.wheel(0.0f, -1.0f); break;
                case 6: if (pressed) input_.wheel(-1.0f, 0.0f); break;
                case 7: if (pressed) input_.wheel(1.0f, 0.0f); break;
                case 8: input_.button(3, pressed); break;
                case 9: input_.button(4, pressed); break;
                default: break;
            }
            break;
        }
        case KeyPress:
        case KeyRelease:
            key_event(event.xkey, event.type == KeyPress);
            break;
        case FocusIn:
        case FocusOut:
            if (event.xfocus.detail != NotifyPointer) {
                const bool gained = event.type == FocusIn;
                if (!gained) {
                    keys_down_.reset();
                    // A grab (a menu of the host) gives the focus back when it ends.
                    if (event.xfocus.mode != NotifyGrab) took_focus_ = false;
                }
                has_focus_ = gained;
                select_keys(gained);
                input_.focus(gained);
            }
            break;
        default:
            break;
    }
}

}  // namespace

std::unique_ptr<WindowShell> create_platform_shell(const ShellRequest& request) {
    return X11Shell::create(request);
}

void shell_module_init() { keep_gl_libraries_loaded(); }

void shell_module_deinit() {
    Ticker::instance().join();
    Connection& c = connection();
    if (c.display != nullptr && c.windows.empty()) {
        const IoErrorScope io_errors;
        XCloseDisplay(c.display);
        c.display = nullptr;
    }
}

}  // namespace fw

#endif  // _WIN32
