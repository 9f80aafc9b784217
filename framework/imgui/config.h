// Dear ImGui build configuration, the same for every target that compiles or includes ImGui
// (passed as IMGUI_USER_CONFIG). ImGui runs inside a host's process: a failed ImGui check must
// never abort it, so it goes to a handler that the plug-in points at its log and tests at a failure.
#pragma once

namespace fw {
using ImGuiAssertHandler = void (*)(const char* expr, const char* file, int line);
// Any thread; the default handler ignores the failure.
void set_imgui_assert_handler(ImGuiAssertHandler handler);
void imgui_assert_failed(const char* expr, const char* file, int line);
}  // namespace fw

#define IM_ASSERT(expr) ((expr) ? (void)0 : ::fw::imgui_assert_failed(#expr, __FILE__, __LINE__))
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_DEMO_WINDOWS
#define IMGUI_DISABLE_METRICS_WINDOW
// No clipboard or IME calls into the host's process on Windows, and no ImGui file access at all.
#define IMGUI_DISABLE_WIN32_FUNCTIONS
#define IMGUI_DISABLE_FILE_FUNCTIONS
