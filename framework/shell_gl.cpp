#include "framework/shell_gl.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>

#include "imgui.h"
#include "imgui_impl_opengl2.h"

#include <cstring>
#include <vector>

namespace fw::gl {

const HostFrameCapture* find_frame_capture(const clap_host_t* host) {
    if (host == nullptr || host->get_extension == nullptr) return nullptr;
    const auto* capture =
        static_cast<const HostFrameCapture*>(host->get_extension(host, kFrameCaptureExtension));
    return capture != nullptr && capture->frame != nullptr ? capture : nullptr;
}

void init_renderer() {
    ImGui_ImplOpenGL2_Init();
    // Uploads the font atlas now: ImGui::NewFrame refuses an atlas that no renderer has built.
    ImGui_ImplOpenGL2_NewFrame();
    // The texture holds the atlas now; its CPU copies (alpha and RGBA) are megabytes per window.
    ImGui::GetIO().Fonts->ClearTexData();
}

void render(ImDrawData* data, const clap_host_t* host, const HostFrameCapture* capture) {
    // The size ImGui's renderer takes its viewport as.
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 scale = data != nullptr ? data->FramebufferScale : io.DisplayFramebufferScale;
    const int width = int(io.DisplaySize.x * scale.x);
    const int height = int(io.DisplaySize.y * scale.y);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (data != nullptr) ImGui_ImplOpenGL2_RenderDrawData(data);
    if (capture == nullptr || width <= 0 || height <= 0) return;

    // Read before the swap: under wine a child window's front buffer never shows what it drew.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const size_t row = size_t(width) * 4;
    std::vector<uint8_t> swap(row);
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* top = pixels.data() + size_t(y) * row;
        uint8_t* bottom = pixels.data() + size_t(height - 1 - y) * row;
        std::memcpy(swap.data(), top, row);
        std::memcpy(top, bottom, row);
        std::memcpy(bottom, swap.data(), row);
    }
    capture->frame(host, uint32_t(width), uint32_t(height), pixels.data());
}

void report_unchanged(const clap_host_t* host, const HostFrameCapture* capture) {
    if (capture != nullptr && capture->unchanged != nullptr) capture->unchanged(host);
}

void shutdown_renderer() { ImGui_ImplOpenGL2_Shutdown(); }

}  // namespace fw::gl
