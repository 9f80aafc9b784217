#pragma once
// The OpenGL part that both window shells share: ImGui's OpenGL 2 renderer (fixed-function GL 1.1
// calls, no function loader to set up per context) and the frame read-back for a capturing host.
// Every call needs the window's GL context current. Main thread only.
//
// A frame is drawn as its FramePlan says. Drawn whole, it is cleared and drawn into the back
// buffer; drawn in parts, each rectangle is cleared and drawn alone from its pass, into the
// picture on show: kept in a texture of the window's size (each rectangle copied into it, and the
// texture then drawn whole into the back buffer, which is swapped), or, where the window system
// can copy rectangles of the back buffer to the window (GLX_MESA_copy_sub_buffer), in the back
// buffer itself, which is then never swapped but for frames planned to be, and whose changed
// rectangles alone are copied to the window. Outside the rectangles the picture holds what a
// whole frame draws, so every picture is the one a whole redraw gives.

#include "framework/frame_plan.h"
#include "framework/shell.h"

#include <cstdint>
#include <vector>

namespace fw::gl {

const HostFrameCapture* find_frame_capture(const clap_host_t* host);

class Renderer {
public:
    void init();
    // Draws a frame planned as Parts or Whole into the back buffer and hands its pixels to a
    // capturing host; the shell shows it afterwards.
    FramePlanner::Drawn render(const FramePlan& plan, const clap_host_t* host,
                               const HostFrameCapture* capture);
    void shutdown();
    // In place of shutdown, for a context that can no longer be made current (its window or its
    // connection is gone): no GL call is made, and the GL objects go with the context.
    void abandon();

    // For a shell that shows the back buffer by copying rectangles of it to the window (and so
    // keeps it whole from frame to frame): parts are drawn into it, and no texture is kept.
    void keep_in_back_buffer(bool kept) { back_kept_ = kept; }

private:
    bool keep_whole(int width, int height);
    void forget_objects();

    bool ready_ = false;  // between init and shutdown
    unsigned texture_ = 0;  // the picture on show
    int texture_width_ = 0, texture_height_ = 0;
    bool can_keep_ = false;
    bool back_kept_ = false;
    std::vector<uint8_t> pixels_;  // a capturing host's read-back
};

// Tells a capturing host of a frame that drew nothing.
void report_unchanged(const clap_host_t* host, const HostFrameCapture* capture);

}  // namespace fw::gl
