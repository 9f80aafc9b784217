#pragma once
// The rotary knob: edits one float in place by vertical drag (180 px cover the range, 1800 with
// Shift), by the arrow keys while it has keyboard focus (1 unit, 0.1 with Shift) and back to its
// default on a double-click. It reports nothing: the owner of the value compares it with the
// previous frame. Main thread, inside a frame of the editor's ImGui context.

#include "plugins/common/ui/mesh.h"

#include <imgui.h>

#include <array>

namespace ui {

struct KnobRange {
    float min;
    float max;  // greater than min
};

inline constexpr size_t KNOB_ARC_POINTS = 65;
using KnobFaceMesh = Mesh<50, 144>;

// What the knob's square did in this frame.
struct KnobResponse {
    ImGuiID id = 0;
    bool hovered = false;
    bool active = false;   // being dragged
    bool focused = false;  // has keyboard focus
    ImVec2 min{}, max{};
};
// The knob in a size × size square at the cursor. ImGui keys a widget's interaction state by an
// id, so the knob takes one, unique in the current ID scope.
KnobResponse knob(const char* id, float& value, KnobRange range, float default_value, float size,
                  ImU32 color);

// The knob, its label below (12 px, or 14 px for a knob wider than 100) and a drag field for the
// same value with the unit as suffix. Returns the knob's response.
KnobResponse labeled_knob(const char* label, float& value, KnobRange range, float default_value,
                          const char* unit, float size, ImU32 color);

// The text cursor of a field being typed into: TEXT_CURSOR_WIDTH logical pixels wide in
// ThemeColors::text_cursor, shown for the first half of every TEXT_CURSOR_PERIOD seconds since
// the last input.
inline constexpr float TEXT_CURSOR_WIDTH = 2.0f;
inline constexpr float TEXT_CURSOR_PERIOD = 1.0f;
bool text_cursor_shown(float seconds_since_input);

// 65 points from `start` over `sweep` × fraction, at radius r - 1.5 around the centre.
std::array<ImVec2, KNOB_ARC_POINTS> knob_arc_points(float start, float sweep, float fraction,
                                                    ImVec2 centre, float r);
// A disc shaded from `top` at its top edge to `bottom` at its bottom edge.
KnobFaceMesh knob_face_mesh(ImVec2 centre, float radius, ImU32 top, ImU32 bottom);
void knob_face(ImDrawList& painter, ImVec2 centre, float radius, ImU32 top, ImU32 bottom);

// Input of the current frame of `context`, which must be the current context.
float pointer_delta_y(const ImGuiContext& context);  // logical pixels, positive downwards
bool shift_held(const ImGuiContext& context);
bool arrow_up_or_right_pressed(const ImGuiContext& context);    // auto-repeat included
bool arrow_down_or_left_pressed(const ImGuiContext& context);   // auto-repeat included

}  // namespace ui
