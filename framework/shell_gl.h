#pragma once
// The OpenGL part that both window shells share: ImGui's OpenGL 2 renderer (fixed-function GL 1.1
// calls, no function loader to set up per context) and the frame read-back for a capturing host.
// Every call needs the window's GL context current. Main thread only.

#include "framework/shell.h"

namespace fw::gl {

const HostFrameCapture* find_frame_capture(const clap_host_t* host);

void init_renderer();
// Clears, draws the frame into the back buffer and hands its pixels to a capturing host; the
// shell swaps afterwards.
void render(ImDrawData* data, const clap_host_t* host, const HostFrameCapture* capture);
// Tells a capturing host of a frame that drew nothing.
void report_unchanged(const clap_host_t* host, const HostFrameCapture* capture);
void shutdown_renderer();

}  // namespace fw::gl
