#pragma once
// Whether an editor frame is drawn, and where: one planner per open window answers, for every
// frame, "the same" (nothing to draw), "these rectangles" (each drawn alone, clipped to itself,
// into the picture the window keeps) or "whole". It keeps what it needs to answer: the draw data
// of the frame on show, whether the window still shows it, and whether the window system has
// given the GL surface the frame's size. No GL here; main thread only.
//
// Under a software renderer a drawn frame costs milliseconds of CPU, a whole one at a large size
// a hundred or more; so nothing is drawn while nobody sees the window, and a whole frame only
// where the picture on show is unknown: a new window, one seen again, a picture the window system
// lost, a renderer that keeps no picture to draw parts into, most of the window changed, or a
// surface that has not taken the frame's size.
//
// The window system gives a GL surface a new size at a swap (Mesa asks the window's size again
// after each one; wine may take a swap or two more to hand the context a surface of the new
// size): a frame drawn after a resize, before the swap that follows it, lands in the surface of
// the old size. So a new window, and one whose size changed, is drawn whole and swapped until a
// frame drawn so has found the framebuffer at the frame's size, with the window at that size.

#include "framework/frame_damage.h"
#include "framework/gui.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct ImDrawData;

namespace fw {

// What the window system says of the window, asked once before each frame is drawn.
struct SurfaceState {
    // Whether anyone can see the window: false while it is hidden, unmapped or minimised (it or a
    // window it lies in), or covered whole by other windows (where the window system says so).
    bool seen = true;
    // Whether the window system asked for the window to be drawn again since the last frame
    // (an expose or paint message): what it showed is gone.
    bool lost = false;
    // The window's size in device pixels as the window system has it now; none when unknown.
    std::optional<WindowSize> size;
};

struct FramePlan {
    enum class Draw : uint8_t { Same, Parts, Whole };
    Draw draw = Draw::Same;
    // The frame, and the framebuffer size its renderer takes (the display size times the
    // framebuffer scale, truncated).
    ImDrawData* data = nullptr;
    int width = 0, height = 0;
    // Whole: shown by a swap, so that the window system gives the surface the frame's size; the
    // buffer drawn into holds nothing certain afterwards.
    bool swap = false;
    // Parts: the rectangles where the frame differs from the picture on show (device pixels, rows
    // from the top), and for each the draw data that draws exactly the frame's pixels there.
    std::span<const PixelRect> rects;
    std::span<ImDrawData* const> passes;
};

class FramePlanner {
public:
    FramePlanner();
    ~FramePlanner();
    FramePlanner(const FramePlanner&) = delete;
    FramePlanner& operator=(const FramePlanner&) = delete;

    // The plan for a frame that `data` draws, with the window as `surface` says. Valid until the
    // next call.
    FramePlan plan(ImDrawData* data, const SurfaceState& surface);
    // What drawing a frame planned as Parts or Whole found.
    struct Drawn {
        // The renderer keeps the picture it shows, so that a later frame can be drawn in parts
        // into it.
        bool kept = false;
        // A whole frame filled the framebuffer: it had the frame's size.
        bool filled = true;
    };
    void drawn(const Drawn& drawn);

private:
    class ShownBytes;

    std::unique_ptr<ShownBytes> shown_;
    FrameDamage damage_;
    // The window shows the frame planned last, and the renderer keeps that picture.
    bool kept_ = false;
    // The framebuffer size of the frame planned last.
    int width_ = 0, height_ = 0;
    // Whether frames of this size fill the surface; until then, whether the window had this size
    // when the last frame was planned, and how many frames were swapped waiting for it.
    bool settled_ = false;
    bool window_at_size_ = false;
    int settling_frames_ = 0;
    std::vector<PixelRect> rects_;
    std::vector<ImDrawData*> passes_;
};

}  // namespace fw
