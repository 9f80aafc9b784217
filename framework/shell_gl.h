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
// draw, so every picture is the one a whole redraw gives. Where the window system can copy
// rectangles of the back buffer to the window (GLX_MESA_copy_sub_buffer), the back buffer is
// not swapped and so keeps the picture itself: the changed rectangles are drawn into it and
// copied to the window alone. Frames drawn whole on request (after an open, a resize, a show or a
// lost picture) are still swapped, since the window system takes a new size only at a swap.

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
    // In place of shutdown, for a context that can no longer be made current (its window or its
    // connection is gone): no GL call is made, and the GL objects go with the context.
    void abandon();

    // For a shell that shows the back buffer by copying rectangles of it to the window (and so
    // keeps it whole from frame to frame): the frame is drawn into it where it changed, and no
    // texture is kept.
    void keep_in_back_buffer(bool kept) { back_kept_ = kept; }
    // The rectangles the last render drew, which a shell that copies them shows; the
    // framebuffer's height, to turn them into GL's rows.
    const std::vector<PixelRect>& shown() const { return shown_; }
    int height() const { return height_; }
    // Whether the last render is to be shown by a swap: always without keep_in_back_buffer, and
    // with it for a frame drawn whole on request.
    bool swap() const { return swap_; }

private:
    bool draw_changed(int width, int height);
    void forget_objects();
    void keep_whole(int width, int height);

    bool ready_ = false;  // between init and shutdown
    FrameDamage damage_;
    std::vector<PixelRect> rects_;
    unsigned texture_ = 0;  // the picture on show
    int texture_width_ = 0, texture_height_ = 0;
    bool kept_ = false;  // whether the texture holds the picture on show
    bool can_keep_ = false;
    bool whole_ = true;
    std::vector<uint8_t> pixels_;  // a capturing host's read-back
    std::vector<PixelRect> shown_;
    int height_ = 0;
    bool swap_ = true;
    bool back_kept_ = false;
    bool back_valid_ = false;  // the back buffer holds the picture on show
    int back_width_ = 0, back_height_ = 0;
};

// Tells a capturing host of a frame that drew nothing.
void report_unchanged(const clap_host_t* host, const HostFrameCapture* capture);

}  // namespace fw::gl
