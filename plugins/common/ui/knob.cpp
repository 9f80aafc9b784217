#include "plugins/common/ui/knob.h"

#include "plugins/common/ui/c_locale.h"
#include "plugins/common/ui/palette.h"
#include "plugins/common/ui/theme.h"
#include "plugins/common/ui/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace ui {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kArcStart = 3.0f * kPi / 4.0f;  // lower left; angles grow clockwise on screen
constexpr float kArcSweep = 3.0f * kPi / 2.0f;
constexpr float kDragPixelsPerRange = -180.0f;  // upwards raises the value
constexpr float kFineFactor = 0.1f;

constexpr ImU32 kShadow = IM_COL32(0, 0, 0, 140);
constexpr ImU32 kFaceTop = IM_COL32(78, 82, 90, 255);
constexpr ImU32 kFaceBottom = IM_COL32(28, 30, 34, 255);
constexpr ImU32 kFaceRim = IM_COL32(10, 11, 12, 255);
constexpr ImU32 kCapTop = IM_COL32(44, 47, 52, 255);
constexpr ImU32 kCapBottom = IM_COL32(33, 35, 40, 255);
constexpr ImU32 kCapRim = IM_COL32(255, 255, 255, 22);

ImVec2 offset(ImVec2 p, float dx, float dy) { return ImVec2(p.x + dx, p.y + dy); }

ImU32 gradient(ImU32 top, ImU32 bottom, float t) {
    auto channel = [&](int shift) {
        const float a = float((top >> shift) & 0xFF);
        const float b = float((bottom >> shift) & 0xFF);
        const float v = std::clamp(std::round(a + t * (b - a)), 0.0f, 255.0f);
        return ImU32(v) << shift;
    };
    return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) |
           (ImU32(255) << IM_COL32_A_SHIFT);
}

// The next item, `width` wide, centred on `centre` on whole pixels.
void centre_next(float centre, float width) {
    ImGui::SetCursorScreenPos(ImVec2(std::round(centre - width * 0.5f), ImGui::GetCursorScreenPos().y));
}

// ImGuiInputTextState::CursorAnim right after an input: ImGui counts its cursor's time from there.
constexpr float kCursorClockAtInput = -0.3f;

// The text of a field being typed into, where ImGui would draw it, then the unit after it and
// the text cursor. ImGui would draw its own cursor, a 1 px line blinking 0.8 s on and 0.4 s off,
// in the text's colour and with the text, so the field lets ImGui draw neither and draws both.
void paint_typed_text(const ImGuiInputTextState& state, ImRect rect, const char* unit) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const ImU32 color = ImGui::GetColorU32(ImGuiCol_Text);
    const ImVec2 at(rect.Min.x + ImGui::GetStyle().FramePadding.x - state.ScrollX,
                    rect.Min.y + ImGui::GetStyle().FramePadding.y);
    const char* text = state.TextA.Data;
    const char* text_end = text + std::max(0, state.CurLenA);
    const ImVec4 clip(rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    painter.AddText(font, size, at, color, text, text_end, 0.0f, &clip);
    const float typed = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text, text_end).x;
    painter.AddText(font, size, ImVec2(at.x + typed, at.y), color, unit, nullptr, 0.0f, &clip);

    if (!text_cursor_shown(state.CursorAnim - kCursorClockAtInput)) return;
    const int cursor = std::clamp(state.Stb.cursor, 0, std::max(0, state.CurLenW));
    const int bytes = ImTextCountUtf8BytesFromStr(state.TextW.Data, state.TextW.Data + cursor);
    const float x = std::floor(at.x + font->CalcTextSizeA(size, FLT_MAX, 0.0f, text, text + bytes).x);
    // Centred on the point between two characters, its edges on device pixels.
    const float width = stroke_width(TEXT_CURSOR_WIDTH);
    const float left = snap_to_pixel(x - 0.5f * width);
    painter.PushClipRect(rect.Min, rect.Max, true);
    painter.AddRectFilled(ImVec2(left, snap_to_pixel(at.y)), ImVec2(left + width, snap_to_pixel(at.y + size)),
                          ThemeColors::text_cursor);
    painter.PopClipRect();
}

// The value field under the knob: ImGui's drag field, its text drawn here. At rest it shows the
// value with its unit, centred; typed into, the typed text with the unit after it, in a field
// sized to hold them, so that the number stays where it stood; centred on `centre`.
void value_field(float& value, KnobRange range, const char* format, const char* unit, float centre) {
    // The field's text is written and read with the C locale's decimal point, whatever locale
    // the host process runs in.
    const CNumericLocale c_locale;
    const ImGuiID field = ImGui::GetID("##value");
    char text[64];
    std::snprintf(text, sizeof(text), format, double(value));
    const float padding = ImGui::GetStyle().FramePadding.x;
    float width = ImGui::CalcTextSize(text).x + 2.0f * padding;
    if (const ImGuiInputTextState* state = ImGui::TempInputIsActive(field) ? ImGui::GetInputTextState(field)
                                                                           : nullptr) {
        const char* typed = state->TextA.Data;
        width = ImGui::CalcTextSize(typed, typed + std::max(0, state->CurLenA)).x +
                ImGui::CalcTextSize(unit).x + 2.0f * padding;
    }
    centre_next(centre, width);
    ImGui::SetNextItemWidth(width);
    const bool typing = ImGui::TempInputIsActive(field);
    // A value field never holds thousands, so a typed comma is a decimal mark ("2,5" is 2.5),
    // which ImGui's number filter would otherwise drop ("2,5" would read 25).
    if (ImGui::GetCurrentContext()->ActiveId == field) {
        for (ImWchar& c : ImGui::GetIO().InputQueueCharacters) {
            if (c == ',') c = '.';
        }
    }
    {
        const NativeFrameScope frame;
        // Text being typed sits in the theme's sunken background.
        if (typing) ImGui::PushStyleColor(ImGuiCol_FrameBg, Palette::scope_bg);
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
        ImGui::DragFloat("##value", &value, 0.1f, range.min, range.max, format,
                         ImGuiSliderFlags_AlwaysClamp);
        ImGui::PopStyleColor(typing ? 2 : 1);
    }
    const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (const ImGuiInputTextState* state = ImGui::TempInputIsActive(field) ? ImGui::GetInputTextState(field)
                                                                           : nullptr) {
        paint_typed_text(*state, rect, unit);
        // The cursor shows where the keys go: the accent outline of an active frame is enough.
        frame_outline(rect.Min, rect.Max, false, true);
        return;
    }
    // As ImGui's drag field places its text, for the value it holds now.
    std::snprintf(text, sizeof(text), format, double(value));
    ImGui::RenderTextClipped(rect.Min, rect.Max, text, nullptr, nullptr, ImVec2(0.5f, 0.5f));
    // The window holds the keyboard for the field only while text is typed into it (the
    // keyboard layer sees to that): a drag on it leaves the host's keys working.
    frame_outline(rect.Min, rect.Max, ImGui::IsItemHovered(), ImGui::IsItemActive());
    focus_highlight();
}

}  // namespace

bool text_cursor_shown(float seconds_since_input) {
    if (!(seconds_since_input >= 0.0f)) return true;
    return std::fmod(seconds_since_input, TEXT_CURSOR_PERIOD) < 0.5f * TEXT_CURSOR_PERIOD;
}

float pointer_delta_y(const ImGuiContext& context) {
    IM_ASSERT(&context == ImGui::GetCurrentContext());
    return ImGui::GetIO().MouseDelta.y;
}

bool shift_held(const ImGuiContext& context) {
    IM_ASSERT(&context == ImGui::GetCurrentContext());
    return ImGui::GetIO().KeyShift;
}

bool arrow_up_or_right_pressed(const ImGuiContext& context) {
    IM_ASSERT(&context == ImGui::GetCurrentContext());
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow), true);
}

bool arrow_down_or_left_pressed(const ImGuiContext& context) {
    IM_ASSERT(&context == ImGui::GetCurrentContext());
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), true) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow), true);
}

std::array<ImVec2, KNOB_ARC_POINTS> knob_arc_points(float start, float sweep, float fraction,
                                                    ImVec2 centre, float r) {
    std::array<ImVec2, KNOB_ARC_POINTS> points;
    const float radius = r - 1.5f;
    const float last = float(KNOB_ARC_POINTS - 1);
    for (size_t i = 0; i < KNOB_ARC_POINTS; ++i) {
        const float angle = start + float(i) * (sweep * fraction) / last;
        points[i] = ImVec2(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
    }
    return points;
}

KnobFaceMesh knob_face_mesh(ImVec2 centre, float radius, ImU32 top, ImU32 bottom) {
    KnobFaceMesh mesh;
    mesh.positions[0] = centre;
    mesh.colors[0] = gradient(top, bottom, 0.5f);
    const float top_y = centre.y - radius;
    for (size_t k = 0; k <= 48; ++k) {
        const float angle = 2.0f * kPi * float(k) / 48.0f;
        const ImVec2 p(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
        mesh.positions[k + 1] = p;
        mesh.colors[k + 1] = gradient(top, bottom, (p.y - top_y) / (2.0f * radius));
    }
    for (size_t k = 1; k <= 48; ++k) {
        mesh.indices[(k - 1) * 3 + 0] = 0;
        mesh.indices[(k - 1) * 3 + 1] = ImDrawIdx(k);
        mesh.indices[(k - 1) * 3 + 2] = ImDrawIdx(k + 1);
    }
    return mesh;
}

void knob_face(ImDrawList& painter, ImVec2 centre, float radius, ImU32 top, ImU32 bottom) {
    paint(painter, knob_face_mesh(centre, radius, top, bottom));
}

KnobResponse knob(const char* id, float& value, KnobRange range, float default_value, float size,
                  ImU32 color) {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    {
        const TabStop tab_stop;
        ImGui::InvisibleButton(id, ImVec2(size, size));
    }
    KnobResponse response;
    response.id = ImGui::GetItemID();
    response.hovered = ImGui::IsItemHovered();
    response.active = ImGui::IsItemActive();
    response.min = ImGui::GetItemRectMin();
    response.max = ImGui::GetItemRectMax();
    const ImVec2 c((response.min.x + response.max.x) * 0.5f, (response.min.y + response.max.y) * 0.5f);

    // A press on the knob gives it the keyboard, as ImGui does for any widget it activates.
    const bool pressed = ImGui::IsItemActivated();
    if (pressed) ImGui::SetFocusID(response.id, ImGui::GetCurrentWindow());

    const bool fine = shift_held(context);
    // A drag begins once the pointer has left the press point by ImGui's drag threshold, so the
    // small movement inside a click changes nothing. Once begun, it counts from the press: the
    // pixels inside the threshold and the movement that arrives with the release are part of
    // the travel. ImGui's storage keeps the height up to which the travel has been applied.
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const ImGuiID applied_key = ImHashStr("drag-applied-y", 0, response.id);
    if (pressed) storage.SetFloat(applied_key, io.MouseClickedPos[ImGuiMouseButton_Left].y);
    const bool dragging = response.active && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    const bool released_after_drag =
        !response.active && context.ActiveIdPreviousFrame == response.id &&
        io.MouseReleased[ImGuiMouseButton_Left] &&
        io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] >= io.MouseDragThreshold * io.MouseDragThreshold;
    if (dragging || released_after_drag) {
        const float y = io.MousePos.y;
        const float travel = y - storage.GetFloat(applied_key, y - pointer_delta_y(context));
        storage.SetFloat(applied_key, y);
        float delta = travel * (range.max - range.min) / kDragPixelsPerRange;
        if (fine) delta *= kFineFactor;
        value = std::clamp(value + delta, range.min, range.max);
    }
    // After the drag, so that a double-click wins in its frame.
    if (pressed && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) value = default_value;

    response.focused = ImGui::IsItemFocused();
    if (response.focused) {
        // A focused knob takes the arrows: the editor's window holds the keyboard meanwhile.
        ImGui::CaptureKeyboardFromApp(true);
        const float step = fine ? 0.1f : 1.0f;  // in the parameter's own units
        if (arrow_up_or_right_pressed(context)) value = std::min(value + step, range.max);
        if (arrow_down_or_left_pressed(context)) value = std::max(value - step, range.min);
    }

    const float t = std::clamp((value - range.min) / (range.max - range.min), 0.0f, 1.0f);
    const float r = 0.46f * size;
    const float face = r - 7.0f;
    const float cap = 0.74f * face;
    ImDrawList& painter = *ImGui::GetWindowDrawList();

    const auto track = knob_arc_points(kArcStart, kArcSweep, 1.0f, c, r);
    painter.AddPolyline(track.data(), int(track.size()), Palette::text_faint, ImDrawFlags_None, 2.5f);
    if (t >= 0.001f && color != 0) {
        const auto arc = knob_arc_points(kArcStart, kArcSweep, t, c, r);
        painter.AddPolyline(arc.data(), int(arc.size()), color, ImDrawFlags_None, 2.5f);
    }
    painter.AddCircleFilled(offset(c, 0.0f, 2.0f), face + 1.0f, kShadow);
    knob_face(painter, c, face, kFaceTop, kFaceBottom);
    painter.AddCircle(c, face, kFaceRim, 0, 1.0f);
    knob_face(painter, c, cap, kCapTop, kCapBottom);
    painter.AddCircle(c, cap, kCapRim, 0, 1.0f);
    const float a = kArcStart + t * kArcSweep;
    const ImVec2 direction(std::cos(a), std::sin(a));
    painter.AddLine(offset(c, 0.35f * cap * direction.x, 0.35f * cap * direction.y),
                    offset(c, (cap - 2.0f) * direction.x, (cap - 2.0f) * direction.y),
                    Palette::text_bright, 2.0f);
    if (response.focused) painter.AddCircle(c, r + 2.0f, color, 0, 1.0f);
    return response;
}

KnobResponse labeled_knob(const char* label, float& value, KnobRange range, float default_value,
                          const char* unit, float size, ImU32 color) {
    ImGui::PushID(label);
    const KnobResponse response = knob("##knob", value, range, default_value, size, color);

    // The label and the value field stand centred under the knob, each on whole pixels.
    const float centre = std::round((response.min.x + response.max.x) * 0.5f);
    ImGui::PushFont(font(FontFamily::Regular, size > 100.0f ? 14.0f : 12.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, Palette::text_dim);
    centre_next(centre, ImGui::CalcTextSize(label).x);
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    ImGui::PopFont();

    // One decimal at a drag speed of 0.1 per pixel; the unit is the suffix, '%' escaped for the
    // format.
    char format[48] = "%.1f";
    size_t length = 4;
    for (const char* u = unit; *u != '\0' && length + 2 < sizeof(format); ++u) {
        if (*u == '%') format[length++] = '%';
        format[length++] = *u;
    }
    format[length] = '\0';
    value = std::clamp(value, range.min, range.max);
    value_field(value, range, format, unit, centre);
    ImGui::PopID();
    return response;
}

}  // namespace ui
