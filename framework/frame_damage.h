#pragma once
// What changed between two frames of ImGui draw data, as the pixels ImGui's OpenGL 2 renderer
// would draw: every frame's triangles (with their clip rectangle and texture, in drawing order)
// are matched in order against the previous frame's, and the device pixels that an unmatched
// triangle of either frame may touch are the damage. Outside it both frames blend the same
// triangles in the same order onto the same clear colour, so the pixels are the same.
//
// A damaged rectangle is then drawn from the triangles that touch it alone, each command clipped
// to the rectangle: the pass draws, inside the rectangle, exactly what the whole frame draws there.
// No GL here; main thread only.

#include "imgui.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace fw {

// Device pixels, rows counted from the top; x1 and y1 are past the end.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int64_t area() const { return empty() ? 0 : int64_t(x1 - x0) * int64_t(y1 - y0); }
    bool operator==(const PixelRect&) const = default;
};
PixelRect intersect(const PixelRect& a, const PixelRect& b);

// The scissor box the OpenGL 2 renderer sets for a command's clip rectangle (its own float
// arithmetic, truncated as it truncates), for a framebuffer `fb_height` rows high.
PixelRect scissor_of(const ImVec4& clip, ImVec2 display_pos, ImVec2 scale, int fb_height);
// A clip rectangle for which the renderer sets exactly `rect` as its scissor box; false when
// no float gives it.
bool clip_for(const PixelRect& rect, ImVec2 display_pos, ImVec2 scale, int fb_height,
              ImVec4& clip);

class FrameDamage {
public:
    FrameDamage();
    ~FrameDamage();
    FrameDamage(const FrameDamage&) = delete;
    FrameDamage& operator=(const FrameDamage&) = delete;

    // Takes a frame of `width` x `height` device pixels and compares it with the frame taken
    // before. True, with `rects` (a few, not overlapping) covering every pixel where the two may
    // differ, when only a part is worth drawing; false when the whole must be drawn (no frame
    // before, another size, scale or origin, a draw callback, or most of the window damaged).
    bool take(const ImDrawData& data, int width, int height, std::vector<PixelRect>& rects);
    // The next frame is compared with nothing.
    void forget() { kept_ = false; }

    // The draw data of each damaged rectangle of the frame taken last: its triangles that touch
    // the rectangle, each command clipped to it. Valid until the next call; false when a pass
    // cannot say one (too many vertices for 16-bit indices, a scissor no float gives).
    bool passes(std::span<const PixelRect> rects, std::vector<ImDrawData*>& passes);

private:
    struct Triangle;
    struct Command;
    struct Pass;
    void flatten(const ImDrawData& data, int width, int height);
    bool fill(Pass& pass, const PixelRect& rect);

    std::vector<Triangle> triangles_, previous_;
    std::vector<PixelRect> bounds_, previous_bounds_;
    std::vector<Command> commands_;
    std::vector<uint32_t> table_, chain_;
    std::vector<uint8_t> tiles_;
    std::vector<PixelRect> damaged_;
    int width_ = 0, height_ = 0;
    ImVec2 display_pos_, display_size_, scale_;
    bool kept_ = false;

    std::vector<std::unique_ptr<Pass>> passes_;
};

}  // namespace fw
