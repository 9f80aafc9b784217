/*
 * Keeps ImGui's failed-check handler in an atomic, settable from any thread; each failure goes to
 * it, or is ignored while none is set.
 */
#include "framework/imgui/config.h"

#include <atomic>

namespace fw {
namespace {
std::atomic<ImGuiAssertHandler> g_handler{nullptr};
}

void set_imgui_assert_handler(ImGuiAssertHandler handler) { g_handler.store(handler); }

void imgui_assert_failed(const char* expr, const char* file, int line) {
  if (ImGuiAssertHandler handler = g_handler.load()) handler(expr, file, line);
}
}  // namespace fw
