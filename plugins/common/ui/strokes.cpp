#include "plugins/common/ui/strokes.h"

#include <algorithm>
#include <cmath>

namespace ui {

float pixel_scale() {
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    return scale > 0.0f ? scale : 1.0f;
}

float snap_to_pixel(float v) {
    const float scale = pixel_scale();
    return std::round(v * scale) / scale;
}

float stroke_width(float px) {
    const float scale = pixel_scale();
    return std::max(1.0f, std::round(px * scale)) / scale;
}

// Filled rectangles without rounding are two plain triangles with no fringe: with their edges on
// device-pixel edges they cover exactly the pixels between them.
void horizontal_line(ImDrawList& painter, float x0, float x1, float y, ImU32 color) {
    const float top = snap_to_pixel(y);
    painter.AddRectFilled(ImVec2(snap_to_pixel(x0), top), ImVec2(snap_to_pixel(x1), top + stroke_width()),
                          color);
}

void vertical_line(ImDrawList& painter, float x, float y0, float y1, ImU32 color) {
    const float left = snap_to_pixel(x);
    painter.AddRectFilled(ImVec2(left, snap_to_pixel(y0)), ImVec2(left + stroke_width(), snap_to_pixel(y1)),
                          color);
}

void outline_rect(ImDrawList& painter, ImVec2 min, ImVec2 max, ImU32 color, float rounding,
                  float width) {
    const ImVec2 a(snap_to_pixel(min.x), snap_to_pixel(min.y));
    const ImVec2 b(snap_to_pixel(max.x), snap_to_pixel(max.y));
    const float w = stroke_width(width);
    if (b.x - a.x <= 2.0f * w || b.y - a.y <= 2.0f * w) {
        painter.AddRectFilled(a, b, color);
        return;
    }
    if (rounding <= 0.0f) {
        painter.AddRectFilled(a, ImVec2(b.x, a.y + w), color);
        painter.AddRectFilled(ImVec2(a.x, b.y - w), b, color);
        painter.AddRectFilled(ImVec2(a.x, a.y + w), ImVec2(a.x + w, b.y - w), color);
        painter.AddRectFilled(ImVec2(b.x - w, a.y + w), ImVec2(b.x, b.y - w), color);
        return;
    }
    // The stroke's middle runs half its width inside the edge; with a fringe of one device pixel,
    // ImGui's stroke then covers its straight parts fully and nothing beside them.
    const DevicePixelFringe fringe(painter);
    const float half = 0.5f * w;
    painter.PathRect(ImVec2(a.x + half, a.y + half), ImVec2(b.x - half, b.y - half),
                     std::max(rounding - half, 0.0f));
    painter.PathStroke(color, ImDrawFlags_Closed, w);
}

void fill_rect(ImDrawList& painter, ImVec2 min, ImVec2 max, ImU32 color, float rounding) {
    const DevicePixelFringe fringe(painter);
    painter.AddRectFilled(ImVec2(snap_to_pixel(min.x), snap_to_pixel(min.y)),
                          ImVec2(snap_to_pixel(max.x), snap_to_pixel(max.y)), color, rounding);
}

DevicePixelFringe::DevicePixelFringe(ImDrawList& painter) : painter_(painter), saved_(painter._FringeScale) {
    painter_._FringeScale = 1.0f / pixel_scale();
}

DevicePixelFringe::~DevicePixelFringe() { painter_._FringeScale = saved_; }

}  // namespace ui
