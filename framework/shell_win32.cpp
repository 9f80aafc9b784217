// The Windows window shell: a WS_CHILD window of the host's window with a WGL context, its frames
// driven by a 15 ms window timer and its input translated from the window's own messages (ImGui's
// Win32 backend would read the system cursor instead of the messages' positions). The window class
// is registered once per loaded module under a name made from the module's base address and
// unregistered at the entry's deinit: a reloaded module lands at the same address, and a class
// left behind would make the next registration fail.
#ifdef _WIN32

#include "framework/shell.h"

#include "framework/log.h"
#include "framework/outer_call.h"
#include "framework/shell_gl.h"

#include <windows.h>
#include <windowsx.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace fw {
namespace {

constexpr UINT kFramePeriodMs = 15;
constexpr UINT_PTR kFrameTimer = 1;

HINSTANCE module_handle() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&module_handle), &module);
    return module;
}

struct WindowClass {
    wchar_t name[64] = {};
    ATOM atom = 0;
};

WindowClass& window_class() {
    static WindowClass instance;
    return instance;
}

std::optional<GuiKey> key_of(WPARAM key) {
    switch (key) {
        case VK_TAB: return GuiKey::Tab;
        case VK_LEFT: return GuiKey::Left;
        case VK_RIGHT: return GuiKey::Right;
        case VK_UP: return GuiKey::Up;
        case VK_DOWN: return GuiKey::Down;
        case VK_PRIOR: return GuiKey::PageUp;
        case VK_NEXT: return GuiKey::PageDown;
        case VK_HOME: return GuiKey::Home;
        case VK_END: return GuiKey::End;
        case VK_INSERT: return GuiKey::Insert;
        case VK_DELETE: return GuiKey::Delete;
        case VK_BACK: return GuiKey::Backspace;
        case VK_SPACE: return GuiKey::Space;
        case VK_RETURN: return GuiKey::Enter;
        case VK_ESCAPE: return GuiKey::Escape;
        case 'A': return GuiKey::A;
        case 'C': return GuiKey::C;
        case 'V': return GuiKey::V;
        case 'X': return GuiKey::X;
        case 'Y': return GuiKey::Y;
        case 'Z': return GuiKey::Z;
        default: return std::nullopt;
    }
}

uint8_t current_modifiers() {
    uint8_t mods = 0;
    if (GetKeyState(VK_CONTROL) & 0x8000) mods |= gui_mods::kCtrl;
    if (GetKeyState(VK_SHIFT) & 0x8000) mods |= gui_mods::kShift;
    if (GetKeyState(VK_MENU) & 0x8000) mods |= gui_mods::kAlt;
    if ((GetKeyState(VK_LWIN) | GetKeyState(VK_RWIN)) & 0x8000) mods |= gui_mods::kSuper;
    return mods;
}

class Win32Shell final : public WindowShell {
public:
    static std::unique_ptr<WindowShell> create(const ShellRequest& request);
    ~Win32Shell() override;

    void make_current() override;
    void restore_current() override;
    void init_renderer() override {
        // Without its own context current nothing is drawn: the window is gone.
        if (!current_) {
            context_lost_ = true;
            return;
        }
        renderer_.init();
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
    void set_visible(bool visible) override {
        if (window_ != nullptr) ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
    }
    SurfaceState surface() override;
    bool alive() const override { return window_ != nullptr && !context_lost_; }
    void want_keyboard(bool wanted) override;
    void detach() override {
        if (window_ != nullptr) KillTimer(window_, kFrameTimer);
    }

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    explicit Win32Shell(const ShellRequest& request)
        : input_(*request.input), frame_(request.frame), host_(request.context->host()) {}

    bool build(HWND parent, WindowSize physical);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void update_modifiers();
    void mouse_button(int button, bool down, LPARAM lparam);
    void give_keyboard_back();

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    GuiInput& input_;
    std::function<void()> frame_;
    const clap_host_t* host_;
    const HostFrameCapture* capture_ = nullptr;
    gl::Renderer renderer_;
    uint8_t mods_ = 0;
    bool tracking_leave_ = false;
    int buttons_held_ = 0;
    bool in_frame_ = false;
    bool exposed_ = false;

    // The keyboard focus: whether the window has it, and whether we took it (and from which
    // window).
    KeyboardFocusRule focus_rule_;
    bool has_focus_ = false;
    bool took_focus_ = false;
    HWND previous_focus_ = nullptr;

    HDC saved_dc_ = nullptr;
    HGLRC saved_context_ = nullptr;
    // Between make_current and restore_current: whether ours is the current context.
    bool current_ = false;
    // The context could not be made current when the window was set up.
    bool context_lost_ = false;
};

std::unique_ptr<WindowShell> Win32Shell::create(const ShellRequest& request) {
    if (request.parent.api != WindowApi::Win32 || request.parent.handle == 0 ||
        request.input == nullptr || request.context == nullptr) {
        return nullptr;
    }
    if (window_class().atom == 0) {
        FW_LOG_WARNING("the editor's window class is not registered: the window cannot open");
        return nullptr;
    }
    HWND parent = reinterpret_cast<HWND>(request.parent.handle);
    if (!IsWindow(parent)) {
        FW_LOG_WARNING("the host's parent window does not exist: the editor window cannot open");
        return nullptr;
    }
    std::unique_ptr<Win32Shell> shell(new Win32Shell(request));
    if (!shell->build(parent, request.physical)) return nullptr;
    return shell;
}

bool Win32Shell::build(HWND parent, WindowSize physical) {
    window_ = CreateWindowExW(0, window_class().name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS |
                                  WS_CLIPCHILDREN,
                              0, 0, int(std::max(1u, physical.width)),
                              int(std::max(1u, physical.height)), parent, nullptr, module_handle(),
                              this);
    if (window_ == nullptr) {
        FW_LOG_WARNING("cannot create the editor window (error " +
                       std::to_string(GetLastError()) + ")");
        return false;
    }
    dc_ = GetDC(window_);
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(format);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.iLayerType = PFD_MAIN_PLANE;
    const int chosen = ChoosePixelFormat(dc_, &format);
    if (chosen == 0 || !SetPixelFormat(dc_, chosen, &format) ||
        (context_ = wglCreateContext(dc_)) == nullptr) {
        FW_LOG_WARNING("cannot create an OpenGL context for the editor window");
        return false;
    }
    capture_ = gl::find_frame_capture(host_);
    SetTimer(window_, kFrameTimer, kFramePeriodMs, nullptr);
    return true;
}

Win32Shell::~Win32Shell() {
    if (context_ != nullptr) {
        if (wglGetCurrentContext() == context_) wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context_);
    }
    if (window_ != nullptr) {
        KillTimer(window_, kFrameTimer);
        give_keyboard_back();
        if (dc_ != nullptr) ReleaseDC(window_, dc_);
        // The window procedure must not reach this object any more.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

void Win32Shell::give_keyboard_back() {
    took_focus_ = false;
    if (window_ == nullptr || GetFocus() != window_) return;
    // To the window that had it, while it is still there; else to the host's window.
    HWND target = GetParent(window_);
    if (previous_focus_ != nullptr && previous_focus_ != window_ && IsWindow(previous_focus_) &&
        IsWindowVisible(previous_focus_)) {
        target = previous_focus_;
    }
    SetFocus(target);
}

void Win32Shell::want_keyboard(bool wanted) {
    const auto action = focus_rule_.after_frame(wanted, has_focus_, took_focus_);
    if (window_ == nullptr) return;
    if (action == KeyboardFocusRule::Action::Take) {
        const HWND previous = SetFocus(window_);
        if (previous != window_) previous_focus_ = previous;
        took_focus_ = GetFocus() == window_;
    } else if (action == KeyboardFocusRule::Action::GiveBack) {
        give_keyboard_back();
    }
}

void Win32Shell::make_current() {
    saved_dc_ = wglGetCurrentDC();
    saved_context_ = wglGetCurrentContext();
    // A window that went away took its device context along: it cannot be drawn to.
    current_ = window_ != nullptr && context_ != nullptr && wglMakeCurrent(dc_, context_) &&
               wglGetCurrentContext() == context_;
}

void Win32Shell::restore_current() {
    current_ = false;
    if (saved_context_ != nullptr) {
        wglMakeCurrent(saved_dc_, saved_context_);
    } else {
        wglMakeCurrent(nullptr, nullptr);
    }
    saved_context_ = nullptr;
    saved_dc_ = nullptr;
}

FramePlanner::Drawn Win32Shell::render(const FramePlan& plan) {
    if (window_ == nullptr || !current_) return {};
    const FramePlanner::Drawn drawn = renderer_.render(plan, host_, capture_);
    SwapBuffers(dc_);
    return drawn;
}

SurfaceState Win32Shell::surface() {
    SurfaceState state;
    state.lost = std::exchange(exposed_, false);
    // IsWindowVisible asks the window and every window it lies in; a minimised top-level window
    // keeps its children visible. Windows composes its windows off screen and tells none that
    // others cover it, so a covered window counts as seen.
    const HWND top = window_ != nullptr ? GetAncestor(window_, GA_ROOT) : nullptr;
    state.seen =
        window_ != nullptr && IsWindowVisible(window_) && (top == nullptr || !IsIconic(top));
    RECT client{};
    if (state.seen && GetClientRect(window_, &client)) {
        state.size = WindowSize{uint32_t(std::max(0L, client.right - client.left)),
                                uint32_t(std::max(0L, client.bottom - client.top))};
    }
    return state;
}

void Win32Shell::resize(WindowSize physical) {
    if (window_ == nullptr) return;
    SetWindowPos(window_, nullptr, 0, 0, int(std::max(1u, physical.width)),
                 int(std::max(1u, physical.height)), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK Win32Shell::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* shell = static_cast<Win32Shell*>(create->lpCreateParams);
        // Messages arrive before CreateWindowEx returns the handle.
        shell->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shell));
    }
    auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (shell == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    // A frame's host callbacks may close the editor: the shell goes when this call returns.
    const OuterCall call;
    return shell->handle(message, wparam, lparam);
}

void Win32Shell::update_modifiers() {
    const uint8_t mods = current_modifiers();
    if (mods != mods_) {
        mods_ = mods;
        input_.modifiers(mods);
    }
}

void Win32Shell::mouse_button(int button, bool down, LPARAM lparam) {
    update_modifiers();
    input_.pointer_move(float(GET_X_LPARAM(lparam)), float(GET_Y_LPARAM(lparam)));
    input_.button(button, down);
    if (down) {
        // The frame after it decides whether the page takes the keyboard.
        focus_rule_.pressed();
        if (buttons_held_++ == 0) SetCapture(window_);
    } else if (buttons_held_ > 0 && --buttons_held_ == 0 && GetCapture() == window_) {
        ReleaseCapture();
    }
}

LRESULT Win32Shell::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_TIMER:
            if (wparam == kFrameTimer && !in_frame_) {
                // A modal loop inside the frame (none should exist) must not nest frames.
                in_frame_ = true;
                frame_();
                in_frame_ = false;
            }
            return 0;
        case WM_MOUSEMOVE:
            update_modifiers();
            if (!tracking_leave_) {
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window_, 0};
                tracking_leave_ = TrackMouseEvent(&track) != FALSE;
            }
            input_.pointer_move(float(GET_X_LPARAM(lparam)), float(GET_Y_LPARAM(lparam)));
            return 0;
        case WM_MOUSELEAVE:
            tracking_leave_ = false;
            input_.pointer_leave();
            return 0;
        case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: mouse_button(0, true, lparam); return 0;
        case WM_LBUTTONUP: mouse_button(0, false, lparam); return 0;
        case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: mouse_button(1, true, lparam); return 0;
        case WM_RBUTTONUP: mouse_button(1, false, lparam); return 0;
        case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: mouse_button(2, true, lparam); return 0;
        case WM_MBUTTONUP: mouse_button(2, false, lparam); return 0;
        case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK:
            mouse_button(GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? 3 : 4, true, lparam);
            return TRUE;
        case WM_XBUTTONUP:
            mouse_button(GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? 3 : 4, false, lparam);
            return TRUE;
        case WM_MOUSEWHEEL:
            input_.wheel(0.0f, float(GET_WHEEL_DELTA_WPARAM(wparam)) / float(WHEEL_DELTA));
            return 0;
        case WM_MOUSEHWHEEL:
            input_.wheel(float(GET_WHEEL_DELTA_WPARAM(wparam)) / float(WHEEL_DELTA), 0.0f);
            return 0;
        case WM_KEYDOWN: case WM_SYSKEYDOWN:
        case WM_KEYUP: case WM_SYSKEYUP: {
            const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
            update_modifiers();
            std::optional<GuiKey> key = key_of(wparam);
            // The keypad's Enter is the extended Return key.
            if (wparam == VK_RETURN && (HIWORD(lparam) & KF_EXTENDED)) key = GuiKey::KeypadEnter;
            const bool repeat = down && (HIWORD(lparam) & KF_REPEAT) != 0;
            if (key) input_.key(*key, down, repeat);
            if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) break;  // Alt+F4 and the like
            return 0;
        }
        case WM_CHAR:
            // UTF-16 code units; ImGui joins surrogate pairs itself.
            if (wparam >= 0x20 && wparam != 0x7f) input_.text(uint32_t(wparam));
            return 0;
        case WM_GETDLGCODE:
            // Arrows, Tab and Enter belong to the editor, not to a host's dialog navigation.
            return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            has_focus_ = true;
            input_.focus(true);
            return 0;
        case WM_KILLFOCUS:
            has_focus_ = false;
            took_focus_ = false;
            input_.focus(false);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            // Frames swap only when they change: the next one draws what was lost.
            PAINTSTRUCT paint;
            BeginPaint(window_, &paint);
            EndPaint(window_, &paint);
            exposed_ = true;
            return 0;
        }
        case WM_DESTROY:
            // The host destroyed its window, and ours with it.
            KillTimer(window_, kFrameTimer);
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            if (dc_ != nullptr) ReleaseDC(window_, dc_);
            dc_ = nullptr;
            window_ = nullptr;
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace

std::unique_ptr<WindowShell> create_platform_shell(const ShellRequest& request) {
    return Win32Shell::create(request);
}

void shell_module_init() {
    WindowClass& c = window_class();
    if (c.atom != 0) return;
    const HINSTANCE module = module_handle();
    std::swprintf(c.name, sizeof(c.name) / sizeof(c.name[0]), L"ClapFwEditor%p",
                  static_cast<void*>(module));
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.style = CS_OWNDC | CS_DBLCLKS;
    description.lpfnWndProc = Win32Shell::window_proc;
    description.hInstance = module;
    description.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    description.lpszClassName = c.name;
    c.atom = RegisterClassExW(&description);
    if (c.atom == 0) {
        FW_LOG_WARNING("cannot register the editor's window class (error " +
                       std::to_string(GetLastError()) + ")");
    }
}

void shell_module_deinit() {
    WindowClass& c = window_class();
    if (c.atom == 0) return;
    UnregisterClassW(c.name, module_handle());
    c.atom = 0;
}

}  // namespace fw

#endif  // _WIN32
