#include "framework/shell_gl.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>

#include "imgui.h"
#include "imgui_impl_opengl2.h"

#include <cstring>
#include <utility>
#include <vector>

namespace fw::gl {

const HostFrameCapture* find_frame_capture(const clap_host_t* host) {
    if (host == nullptr || host->get_extension == nullptr) return nullptr;
    const auto* capture =
        static_cast<const HostFrameCapture*>(host->get_extension(host, kFrameCaptureExtension));
    return capture != nullptr && capture->frame != nullptr ? capture : nullptr;
}

namespace {

// Draws a texture of the framebuffer's size over the whole framebuffer, texel for pixel.
void draw_texture(unsigned texture, int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, double(width), 0.0, double(height), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2i(0, 0);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2i(width, 0);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2i(width, height);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2i(0, height);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
}

// The back buffer's pixels, rows from the top.
void read_back(int width, int height, std::vector<uint8_t>& pixels) {
    pixels.resize(size_t(width) * size_t(height) * 4);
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
}

// Whether the back buffer is `width` x `height` pixels: its pixel at the frame's top-right corner
// is there, and those just past it are not. A pixel outside the framebuffer is left as it was by
// glReadPixels (Mesa clips the read), so it keeps what each of two reads put there before.
bool back_buffer_is(int width, int height) {
    uint32_t first[4] = {0x01020304u, 0x01020304u, 0x01020304u, 0x01020304u};
    uint32_t second[4] = {0xfcfdfeffu, 0xfcfdfeffu, 0xfcfdfeffu, 0xfcfdfeffu};
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(width - 1, height - 1, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, first);
    glReadPixels(width - 1, height - 1, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, second);
    // Rows from the bottom: the corner, the pixel right of it, the two above.
    return first[0] == second[0] && first[1] != second[1] && first[2] != second[2] &&
           first[3] != second[3];
}

// Copies a rectangle of the back buffer (rows from the top) into the same place of a texture.
void copy_to_texture(unsigned texture, const PixelRect& r, int height) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, height - r.y1, r.x0, height - r.y1, r.x1 - r.x0,
                        r.y1 - r.y0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

void Renderer::init() {
    ImGui_ImplOpenGL2_Init();
    ready_ = true;
    // Uploads the font atlas now: ImGui::NewFrame refuses an atlas that no renderer has built.
    ImGui_ImplOpenGL2_NewFrame();
    // The texture holds the atlas now; its CPU copies (alpha and RGBA) are megabytes per window.
    ImGui::GetIO().Fonts->ClearTexData();
    // A texture of the window's size needs sizes that are no powers of two.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    can_keep_ = (version != nullptr && version[0] >= '2' && version[0] <= '9') ||
                (extensions != nullptr &&
                 std::strstr(extensions, "GL_ARB_texture_non_power_of_two") != nullptr);
}

bool Renderer::keep_whole(int width, int height) {
    if (!can_keep_) return false;
    if (texture_ == 0 || width != texture_width_ || height != texture_height_) {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        if (width > largest || height > largest) return false;
        if (texture_ == 0) glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        while (glGetError() != GL_NO_ERROR) {}
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &texture_);
            texture_ = 0;
            return false;
        }
        texture_width_ = width;
        texture_height_ = height;
    }
    copy_to_texture(texture_, PixelRect{0, 0, width, height}, height);
    return true;
}

FramePlanner::Drawn Renderer::render(const FramePlan& plan, const clap_host_t* host,
                                     const HostFrameCapture* capture) {
    const int width = plan.width, height = plan.height;
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glReadBuffer(GL_BACK);

    FramePlanner::Drawn drawn;
    if (plan.draw == FramePlan::Draw::Parts) {
        for (size_t i = 0; i < plan.rects.size(); ++i) {
            const PixelRect& rect = plan.rects[i];
            glEnable(GL_SCISSOR_TEST);
            glScissor(rect.x0, height - rect.y1, rect.x1 - rect.x0, rect.y1 - rect.y0);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
            ImGui_ImplOpenGL2_RenderDrawData(plan.passes[i]);
            if (!back_kept_) copy_to_texture(texture_, rect, height);
        }
        if (!back_kept_) draw_texture(texture_, width, height);
        drawn.kept = true;
    } else {
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL2_RenderDrawData(plan.data);
        if (width > 0 && height > 0) {
            if (plan.swap) drawn.filled = back_buffer_is(width, height);
            // A swapped back buffer holds nothing certain afterwards.
            drawn.kept = back_kept_ ? !plan.swap : keep_whole(width, height);
        }
    }
    if (capture == nullptr || width <= 0 || height <= 0) return drawn;
    // Read before the swap: under wine a child window's front buffer never shows what it drew.
    read_back(width, height, pixels_);
    capture->frame(host, uint32_t(width), uint32_t(height), pixels_.data());
    if (plan.draw == FramePlan::Draw::Parts && capture->whole != nullptr) {
        // The same frame drawn whole, for a host that checks the two are the same; it is what
        // the swap shows.
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL2_RenderDrawData(plan.data);
        read_back(width, height, pixels_);
        capture->whole(host, uint32_t(width), uint32_t(height), pixels_.data());
    }
    return drawn;
}

void report_unchanged(const clap_host_t* host, const HostFrameCapture* capture) {
    if (capture != nullptr && capture->unchanged != nullptr) capture->unchanged(host);
}

void Renderer::forget_objects() {
    texture_ = 0;
    texture_width_ = texture_height_ = 0;
}

void Renderer::shutdown() {
    if (!std::exchange(ready_, false)) return;
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    forget_objects();
    ImGui_ImplOpenGL2_Shutdown();
}

void Renderer::abandon() {
    if (!std::exchange(ready_, false)) return;
    forget_objects();
    // The backend's shutdown deletes its font texture in whatever context is current. Its data
    // (created with IM_NEW, trivially destructible) is released as IM_DELETE would, without it.
    ImGuiIO& io = ImGui::GetIO();
    void* backend = io.BackendRendererUserData;
    io.BackendRendererUserData = nullptr;
    io.BackendRendererName = nullptr;
    io.Fonts->SetTexID(nullptr);
    ImGui::MemFree(backend);
}

}  // namespace fw::gl
