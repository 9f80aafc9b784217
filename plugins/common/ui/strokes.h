#pragma once
// Lines and outlines 1 px wide that cover whole device pixels in their own colour. ImGui strokes
// along the middle of a line and fades a fringe of one logical pixel on either side, so a 1 px
// line off a pixel centre, and any 1 px line at a scale above 1, spreads over two to four rows at
// part contrast. These put the stroke's edges on device-pixel edges instead: one row or column
// at scale 1, two at scale 2, whole pixels at every scale. Main thread, inside a frame of the
// editor's ImGui context.

#include <imgui.h>

namespace ui {

// Device pixels per logical pixel in the current context (1 when the host gave no scale).
float pixel_scale();
// The device-pixel edge nearest to a logical coordinate.
float snap_to_pixel(float v);
// The width of a stroke of `px` logical pixels, in logical pixels: the whole number of device
// pixels nearest to it, at least one.
float stroke_width(float px = 1.0f);

// A 1 px line along the row of pixels that starts at y, from x0 to x1; and along the column that
// starts at x, from y0 to y1 (as ImGui's AddLine places a line given whole-pixel coordinates).
void horizontal_line(ImDrawList& painter, float x0, float x1, float y, ImU32 color);
void vertical_line(ImDrawList& painter, float x, float y0, float y1, ImU32 color);

// An outline of `width` logical pixels (1 unless given) just inside the rectangle's edge, with
// square or rounded corners.
void outline_rect(ImDrawList& painter, ImVec2 min, ImVec2 max, ImU32 color, float rounding = 0.0f,
                  float width = 1.0f);
// A fill whose edges lie on device-pixel edges, so that an outline over it leaves no faint rim of
// the fill outside.
void fill_rect(ImDrawList& painter, ImVec2 min, ImVec2 max, ImU32 color, float rounding = 0.0f);

// While it lives, the painter fades the edges of what it draws over one device pixel instead of
// one logical pixel, so that ImGui's own filled frames end on pixel edges at every scale.
class DevicePixelFringe {
public:
    explicit DevicePixelFringe(ImDrawList& painter);
    ~DevicePixelFringe();
    DevicePixelFringe(const DevicePixelFringe&) = delete;
    DevicePixelFringe& operator=(const DevicePixelFringe&) = delete;

private:
    ImDrawList& painter_;
    float saved_;
};

}  // namespace ui
