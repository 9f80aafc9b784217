#pragma once
// The OpenGL part that both window shells share: ImGui's OpenGL 2 renderer (fixed-function GL 1.1
// calls, no function loader to set up per context) and the frame read-back for a capturing host.
// Every call needs the window's GL context current. Main thread only.
//
// Under a software renderer a frame's cost is its pixels, so a frame is drawn only where it
// differs from the picture on show: the picture is kept in a texture of the window's size; each
// damaged rectangle (FrameDamage) is cleared and drawn into the back buffer from the triangles
// that touch it and copied into the texture, and the texture is then drawn whole into the back
// buffer, which is swapped. Outside the rectangles the texture holds what a whole frame would
// draw, so every picture is the one a whole redraw gives.

#include "framework/frame_damage.h"
#include "framework/shell.h"

#include <cstdint>
#include <vector>

namespace fw::gl {

const HostFrameCapture* find_frame_capture(const clap_host_t* host);

class Renderer {
public:
    void init();
    // The next frame is drawn whole: the window system lost the picture, or its surface may
    // have a new size.
    void redraw_whole() { whole_ = true; }
    // Draws the frame into the back buffer (whole, or where it changed) and hands its pixels to
    // a capturing host; the shell swaps afterwards.
    void render(ImDrawData* data, const clap_host_t* host, const HostFrameCapture* capture);
    void shutdown();

private:
    bool draw_changed(int width, int height);
    void keep_whole(int width, int height);

    FrameDamage damage_;
    std::vector<PixelRect> rects_;
    unsigned texture_ = 0;  // the picture on show
    int texture_width_ = 0, texture_height_ = 0;
    bool kept_ = false;  // whether the texture holds the picture on show
    bool can_keep_ = false;
    bool whole_ = true;
    std::vector<uint8_t> pixels_;  // a capturing host's read-back
};

// Tells a capturing host of a frame that drew nothing.
void report_unchanged(const clap_host_t* host, const HostFrameCapture* capture);

}  // namespace fw::gl
