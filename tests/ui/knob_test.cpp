#include "plugins/common/ui/knob.h"
#include "plugins/common/ui/palette.h"
#include "tests/comma_locale.h"
#include "tests/support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace {

constexpr float kSize = 58.0f;
const ImVec2 kOrigin{100.0f, 100.0f};
const ImVec2 kCentre{kOrigin.x + kSize / 2, kOrigin.y + kSize / 2};

// One knob at a fixed place, the value kept across frames as a widget's owner keeps it.
struct KnobFixture {
    test::ImGuiHarness harness;
    float value;
    ui::KnobRange range;
    float default_value;
    ui::KnobResponse response;

    KnobFixture(float initial, ui::KnobRange r, float def) : value(initial), range(r), default_value(def) {
        harness.move(kCentre.x, kCentre.y);
        frame();
        frame();
    }
    const ImDrawData& frame() {
        return harness.window_frame([&] {
            ImGui::SetCursorScreenPos(kOrigin);
            response = ui::knob("knob", value, range, default_value, kSize, ui::Palette::accent);
        });
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame();
    }
};

TEST(Knob, VerticalDragCoversTheRangeIn180PixelsAnd1800WithShift) {
    const struct {
        const char* name;
        bool shift;
        float dy;
        float expected;
    } cases[] = {
        {"9 px up", false, -9.0f, 55.0f},
        {"9 px up with Shift", true, -9.0f, 50.5f},
        {"9 px down", false, 9.0f, 45.0f},
        {"far beyond the top", false, -500.0f, 100.0f},
        {"far beyond the bottom", false, 500.0f, 0.0f},
        {"sideways only", false, 0.0f, 50.0f},
    };
    for (const auto& c : cases) {
        KnobFixture knob(50.0f, {0.0f, 100.0f}, 20.0f);
        knob.harness.shift(c.shift);
        knob.harness.press();
        knob.frame();
        EXPECT_TRUE(knob.response.active) << c.name;
        knob.harness.move(kCentre.x + 30.0f, kCentre.y + c.dy);
        knob.frame();
        EXPECT_FLOAT_EQ(knob.value, c.expected) << c.name;
        knob.harness.release();
        knob.frames(2);
        EXPECT_FLOAT_EQ(knob.value, c.expected) << c.name << " after release";
    }
}

TEST(Knob, NinetyPixelsOfTravelOverFramesAddHalfTheRange) {
    KnobFixture knob(10.0f, {0.0f, 100.0f}, 0.0f);
    knob.harness.press();
    knob.frame();
    for (int i = 1; i <= 10; ++i) {
        knob.harness.move(kCentre.x, kCentre.y - 9.0f * float(i));
        knob.frame();
    }
    EXPECT_NEAR(knob.value, 60.0f, 1e-4f);
}

// Once a drag has begun, the value follows the pointer's whole travel from the press: the
// pixels inside the drag threshold and the movement that comes with the release included.
TEST(Knob, ADragCountsFromThePressToTheRelease) {
    const struct {
        const char* name;
        float heights[3];  // pointer above the press in the frames after it
        float release_height;  // where the pointer is in the frame of the release
        float expected;
    } cases[] = {
        {"3 px, then 30, released at 60", {3.0f, 30.0f, 30.0f}, 60.0f, 50.0f + 100.0f / 3.0f},
        {"threshold crossed in one step", {4.0f, 4.0f, 9.0f}, 9.0f, 55.0f},
        {"down and back up to the press", {-20.0f, -5.0f, 0.0f}, 0.0f, 50.0f},
        {"within the threshold, moved with the release", {2.0f, 4.0f, 4.0f}, 40.0f, 50.0f},
    };
    for (const auto& c : cases) {
        KnobFixture knob(50.0f, {0.0f, 100.0f}, 0.0f);
        knob.harness.press();
        knob.frame();
        for (float h : c.heights) {
            knob.harness.move(kCentre.x, kCentre.y - h);
            knob.frame();
        }
        knob.harness.move(kCentre.x, kCentre.y - c.release_height);
        knob.harness.release();
        knob.frame();
        EXPECT_FALSE(knob.response.active) << c.name;
        knob.frames(2);
        EXPECT_NEAR(knob.value, c.expected, 1e-4f) << c.name;
    }
}

TEST(Knob, DoubleClickRestoresTheDefaultAndASingleClickChangesNothing) {
    KnobFixture knob(-30.0f, {-60.0f, 0.0f}, -9.0f);
    // A click whose pointer wobbles by a few pixels is still a click.
    knob.harness.press();
    knob.frame();
    knob.harness.move(kCentre.x, kCentre.y - 3.0f);
    knob.frame();
    knob.harness.release();
    knob.frames(3);
    EXPECT_EQ(knob.value, -30.0f);
    knob.harness.move(kCentre.x, kCentre.y);
    knob.frames(30);  // beyond the double-click time
    knob.harness.press();
    knob.harness.release();
    knob.frames(3);
    EXPECT_EQ(knob.value, -30.0f);
    knob.harness.press();
    knob.harness.release();
    knob.frames(3);
    EXPECT_EQ(knob.value, -9.0f);
}

TEST(Knob, ArrowsStepInTheParametersUnitsWhileFocused) {
    KnobFixture knob(-30.0f, {-60.0f, 0.0f}, -9.0f);
    // Arrows do nothing before the knob has the keyboard.
    knob.harness.key_press(fw::GuiKey::Up);
    knob.frames(2);
    EXPECT_EQ(knob.value, -30.0f);

    knob.harness.press();
    knob.harness.release();
    knob.frames(3);
    EXPECT_TRUE(knob.response.focused);
    const struct {
        fw::GuiKey key;
        bool shift;
        float expected;
    } steps[] = {
        {fw::GuiKey::Up, false, -29.0f},    {fw::GuiKey::Right, false, -28.0f},
        {fw::GuiKey::Up, true, -27.9f},     {fw::GuiKey::Down, false, -28.9f},
        {fw::GuiKey::Left, true, -29.0f},
    };
    for (const auto& s : steps) {
        knob.harness.shift(s.shift);
        knob.harness.key_press(s.key);
        knob.frames(2);
        EXPECT_NEAR(knob.value, s.expected, 1e-5f);
    }
    knob.harness.shift(false);
    knob.value = -0.5f;
    knob.harness.key_press(fw::GuiKey::Up);
    knob.frames(2);
    EXPECT_EQ(knob.value, 0.0f);
    knob.value = -59.5f;
    knob.harness.key_press(fw::GuiKey::Down);
    knob.frames(2);
    EXPECT_EQ(knob.value, -60.0f);
}

TEST(Knob, AClickOnNoWidgetTakesTheKeyboardAway) {
    KnobFixture knob(50.0f, {0.0f, 100.0f}, 0.0f);
    auto frame = [&] {
        knob.harness.window_frame([&] {
            ImGui::SetCursorScreenPos(kOrigin);
            knob.response = ui::knob("knob", knob.value, knob.range, 0.0f, kSize, ui::Palette::accent);
        });
    };
    knob.harness.press();
    knob.harness.release();
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(knob.response.focused);
    knob.harness.move(500.0f, 400.0f);
    knob.harness.press();
    knob.harness.release();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(knob.response.focused);
    knob.harness.key_press(fw::GuiKey::Up);
    for (int i = 0; i < 2; ++i) frame();
    EXPECT_EQ(knob.value, 50.0f);
}

TEST(Knob, HeldArrowRepeatsAtTheKeyboardRate) {
    KnobFixture knob(0.0f, {0.0f, 100.0f}, 0.0f);
    knob.harness.press();
    knob.harness.release();
    knob.frames(3);
    knob.harness.input().key(fw::GuiKey::Up, true);
    knob.frames(60);  // one second held: the first press, then repeats after the delay
    knob.harness.input().key(fw::GuiKey::Up, false);
    knob.frames(1);
    EXPECT_GT(knob.value, 5.0f);
    EXPECT_LT(knob.value, 30.0f);
}

TEST(Knob, NoValueArcBelowOneThousandthOfTheRange) {
    const struct {
        float value;
        bool arc;
    } cases[] = {{0.0f, false}, {0.09f, false}, {0.1f, true}, {50.0f, true}, {100.0f, true}};
    for (const auto& c : cases) {
        KnobFixture knob(c.value, {0.0f, 100.0f}, 0.0f);
        const ImDrawData& data = knob.frame();
        EXPECT_EQ(test::count_vertices(data, ui::Palette::accent) > 0, c.arc) << c.value;
    }
}

TEST(Knob, ArcAndPointerRunFromLowerLeftThroughTheTopToLowerRight) {
    const ImVec2 c{0.0f, 0.0f};
    const auto full = ui::knob_arc_points(3.0f * 3.14159265f / 4.0f, 3.0f * 3.14159265f / 2.0f, 1.0f, c, 10.0f);
    const float radius = 8.5f;
    EXPECT_NEAR(full.front().x, -radius * std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(full.front().y, radius * std::sqrt(0.5f), 1e-4f);  // lower left, y down
    EXPECT_NEAR(full[32].x, 0.0f, 1e-4f);
    EXPECT_NEAR(full[32].y, -radius, 1e-4f);  // straight up at the middle
    EXPECT_NEAR(full.back().x, radius * std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(full.back().y, radius * std::sqrt(0.5f), 1e-4f);
    const auto half = ui::knob_arc_points(3.0f * 3.14159265f / 4.0f, 3.0f * 3.14159265f / 2.0f, 0.5f, c, 10.0f);
    EXPECT_NEAR(half.back().x, full[32].x, 1e-4f);
    EXPECT_NEAR(half.back().y, full[32].y, 1e-4f);
}

TEST(Knob, FaceIsAVerticalGradientFan) {
    const ui::KnobFaceMesh mesh =
        ui::knob_face_mesh({0.0f, 0.0f}, 10.0f, IM_COL32(78, 82, 90, 255), IM_COL32(28, 30, 34, 255));
    EXPECT_EQ(mesh.colors[0], IM_COL32(53, 56, 62, 255));  // the middle of the gradient
    // Vertex 13 is at the bottom (angle π/2), vertex 37 at the top.
    EXPECT_EQ(mesh.colors[13], IM_COL32(28, 30, 34, 255));
    EXPECT_EQ(mesh.colors[37], IM_COL32(78, 82, 90, 255));
    EXPECT_NEAR(mesh.positions[49].x, mesh.positions[1].x, 1e-4f);
    EXPECT_NEAR(mesh.positions[49].y, mesh.positions[1].y, 1e-4f);
    EXPECT_EQ(mesh.indices[0], 0);
    EXPECT_EQ(mesh.indices[143], 49);
}

TEST(Knob, LabelGrowsFrom12To14PixelsBeyondASizeOf100) {
    auto label_height = [](float size) {
        test::ImGuiHarness harness;
        float value = 1.0f;
        const ImDrawData& data = harness.window_frame([&] {
            ImGui::SetCursorScreenPos(kOrigin);
            ui::labeled_knob("H", value, {0.0f, 6.0f}, 1.0f, " dB", size, ui::Palette::accent);
        });
        float top = 1e9f, bottom = -1e9f;
        for (int l = 0; l < data.CmdListsCount; ++l) {
            for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
                if (v.col != ui::Palette::text_dim) continue;
                top = std::min(top, v.pos.y);
                bottom = std::max(bottom, v.pos.y);
            }
        }
        return bottom - top;
    };
    const float at_58 = label_height(58.0f);
    const float at_100 = label_height(100.0f);
    const float at_101 = label_height(101.0f);
    EXPECT_GT(at_58, 0.0f);
    EXPECT_EQ(at_100, at_58);
    EXPECT_NEAR(at_101 / at_58, 14.0f / 12.0f, 0.06f);
}

TEST(Knob, LabeledKnobEditsOneValueAndShowsItWithItsUnit) {
    test::ImGuiHarness harness;
    float value = 12.0f;
    ui::KnobResponse response;
    harness.window_frame([&] {
        ImGui::SetCursorScreenPos(kOrigin);
        response = ui::labeled_knob("Mix", value, {0.0f, 100.0f}, 100.0f, " %", kSize, ui::Palette::accent);
        EXPECT_FALSE(ImGui::IsItemEdited());
    });
    EXPECT_EQ(response.min.x, kOrigin.x);
    EXPECT_EQ(response.max.x - response.min.x, kSize);
    // Out-of-range values are brought into the range by the value field.
    value = 130.0f;
    harness.window_frame([&] {
        ImGui::SetCursorScreenPos(kOrigin);
        ui::labeled_knob("Mix", value, {0.0f, 100.0f}, 100.0f, " %", kSize, ui::Palette::accent);
    });
    EXPECT_EQ(value, 100.0f);
}

// The label and the value field stand centred under the knob, whatever the value's text.
TEST(Knob, LabelAndValueFieldStandCentredUnderTheKnob) {
    const struct {
        const char* label;
        float value, min, max;
        const char* unit;
    } cases[] = {
        {"Level", 1.0f, 0.0f, 6.0f, " dB"},
        {"Mix", 100.0f, 0.0f, 100.0f, " %"},
        {"Grit", -60.0f, -60.0f, 0.0f, " dB"},
        {"Position", 10.0f, 0.0f, 100.0f, " %"},
        {"Tone", 12.0f, 4.0f, 64.0f, " \xC3\x97" "f0"},
    };
    for (const auto& c : cases) {
        test::ImGuiHarness harness;
        float value = c.value;
        ImVec2 field_min, field_max;
        const ImDrawData& data = harness.window_frame([&] {
            ImGui::SetCursorScreenPos(kOrigin);
            ui::labeled_knob(c.label, value, {c.min, c.max}, c.value, c.unit, kSize, ui::Palette::accent);
            field_min = ImGui::GetItemRectMin();
            field_max = ImGui::GetItemRectMax();
        });
        EXPECT_NEAR((field_min.x + field_max.x) / 2, kCentre.x, 0.5f) << c.label;
        EXPECT_EQ(field_min.x, std::round(field_min.x)) << c.label << ": on whole pixels";
        float left = 1e9f, right = -1e9f;  // of the label's glyphs
        for (int l = 0; l < data.CmdListsCount; ++l) {
            for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
                if (v.col != ui::Palette::text_dim) continue;
                left = std::min(left, v.pos.x);
                right = std::max(right, v.pos.x);
            }
        }
        EXPECT_NEAR((left + right) / 2, kCentre.x, 1.5f) << c.label;
    }
}

// The value field outlines itself as the kit's widgets do, and takes the sunken background while
// its text is typed.
// The Level knob (0 to 6 dB) with its value field at a fixed place; each frame keeps the field's
// rectangle and the draw data.
struct LevelField {
    test::ImGuiHarness harness;
    float value = 1.0f;
    ImRect field;
    const ImDrawData* data = nullptr;

    explicit LevelField(float scale = 1.0f) : harness({1040.0f, 650.0f}, scale) {}
    void frame() {
        data = &harness.window_frame([&] {
            ImGui::SetCursorScreenPos(kOrigin);
            ui::labeled_knob("Level", value, {0.0f, 6.0f}, 1.0f, " dB", kSize, ui::Palette::accent);
            field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        });
    }
};

TEST(Knob, ValueFieldShowsItsStateInItsOutlineAndFill) {
    LevelField f;
    test::ImGuiHarness& harness = f.harness;
    const float& value = f.value;
    const ImRect& field = f.field;
    const ImDrawData*& data = f.data;
    auto frame = [&] { f.frame(); };
    auto painted = [&](ImU32 color) {
        return test::count_vertices(*data, color, ImVec2(field.Min.x - 2, field.Min.y - 2),
                                   ImVec2(field.Max.x + 2, field.Max.y + 2)) > 0;
    };
    const struct {
        const char* state;
        std::function<void()> act;
        ImU32 outline;
        ImU32 fill;
    } steps[] = {
        {"at rest", [] {}, ui::Palette::line, ui::ThemeColors::widget_fill},
        {"hovered", [&] { harness.move(field.GetCenter().x, field.GetCenter().y); },
         ui::ThemeColors::hovered_outline, ui::ThemeColors::hovered_fill},
        {"pressed", [&] { harness.press(); }, ui::Palette::accent, ui::ThemeColors::pressed_fill},
        {"typed into",
         [&] {
             harness.release();
             harness.press();
             harness.release();
         },
         ui::Palette::accent, ui::Palette::scope_bg},
    };
    frame();
    for (const auto& s : steps) {
        s.act();
        for (int i = 0; i < 5; ++i) frame();
        for (const ImU32 outline : {ui::Palette::line, ui::ThemeColors::hovered_outline, ui::Palette::accent}) {
            EXPECT_EQ(painted(outline), outline == s.outline) << s.state;
        }
        EXPECT_TRUE(painted(s.fill)) << s.state;
    }
    EXPECT_EQ(value, 1.0f);
}

// One click on the value field types into it; the window holds the keyboard only meanwhile. A drag
// on it drags the value and leaves the keyboard to the host.
TEST(Knob, OneClickOnTheValueFieldTypesAndOnlyTypingHoldsTheKeyboard) {
    test::ImGuiHarness harness;
    float value = 1.0f;
    ImRect field;
    auto frame = [&] {
        harness.window_frame([&] {
            ImGui::SetCursorScreenPos(kOrigin);
            ui::labeled_knob("Level", value, {0.0f, 6.0f}, 1.0f, " dB", kSize, ui::Palette::accent);
            field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        });
    };
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) frame();
    };
    frame();
    const ImVec2 c = field.GetCenter();
    harness.move(c.x, c.y);
    harness.press();
    harness.release();
    frames(3);
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    EXPECT_NE(g.ActiveId, 0u) << "typing";
    EXPECT_TRUE(harness.keyboard_wanted()) << "the keys typed go to the field";
    for (const char ch : std::string("4")) harness.input().text(uint32_t(ch));
    harness.key_press(fw::GuiKey::Enter);
    frames(3);
    EXPECT_EQ(value, 4.0f);
    EXPECT_EQ(g.ActiveId, 0u);
    EXPECT_FALSE(harness.keyboard_wanted()) << "typing ended";

    // A drag, beyond the double-click time: 10 px to the right at 0.1 per pixel (less what
    // ImGui's drag threshold takes), and no text entry.
    frames(30);
    harness.move(c.x, c.y);
    harness.press();
    frame();
    for (int i = 1; i <= 5; ++i) {
        harness.move(c.x + 2.0f * float(i), c.y);
        frame();
    }
    harness.release();
    frames(3);
    EXPECT_GT(value, 4.5f) << "dragged";
    EXPECT_EQ(g.ActiveId, 0u) << "no text entry after a drag";
    EXPECT_FALSE(harness.keyboard_wanted()) << "a dragged field leaves the keyboard to the host";
}

}  // namespace

namespace {

// Text typed into a knob's value field reads the same in every locale of the host's process, and a
// comma is its decimal mark as much as a point.
TEST(Knob, TypedValueReadsAPointOrACommaInAnyLocale) {
    const struct {
        const char* typed;
        float expected;
    } cases[] = {{"7.5", 7.5f}, {"2,5", 2.5f}, {"-3,25", -3.25f}, {"11", 11.0f}};
    for (const bool comma_locale : {false, true}) {
        std::optional<testlocale::CommaLocale> locale;
        if (comma_locale) {
            locale.emplace();
            if (!locale->active()) GTEST_SKIP() << testlocale::CommaLocale::kMissing;
        }
        for (const auto& c : cases) {
            test::ImGuiHarness harness;
            float value = 0.0f;
            ImVec2 field_min, field_max;
            auto frame = [&] {
                harness.window_frame([&] {
                    ImGui::SetCursorScreenPos(kOrigin);
                    ui::labeled_knob("Output", value, {-12.0f, 12.0f}, 0.0f, " dB", kSize,
                                     ui::Palette::accent);
                    field_min = ImGui::GetItemRectMin();
                    field_max = ImGui::GetItemRectMax();
                });
            };
            frame();
            // A double-click on the field turns it into a text field with its text selected.
            harness.move((field_min.x + field_max.x) / 2, (field_min.y + field_max.y) / 2);
            frame();
            harness.press();
            harness.release();
            harness.press();
            harness.release();
            for (int i = 0; i < 5; ++i) frame();
            for (const char ch : std::string(c.typed)) harness.input().text(uint32_t(ch));
            frame();
            frame();
            EXPECT_EQ(value, c.expected) << c.typed << (comma_locale ? " in a comma locale" : "");
        }
        if (comma_locale) {
            char text[16];
            std::snprintf(text, sizeof(text), "%.1f", 1.5);
            EXPECT_STREQ(text, "1,5") << "the host's locale is back after the frames";
        }
    }
}

}  // namespace

namespace {

// The vertices of one colour within a rectangle, as their bounding box (min > max for none).
ImRect vertex_bounds(const ImDrawData& data, ImU32 color, const ImRect& within) {
    ImRect box(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
    for (int l = 0; l < data.CmdListsCount; ++l) {
        for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
            if (v.col == color && within.Contains(v.pos)) box.Add(v.pos);
        }
    }
    return box;
}

// Typed into, a value field shows the typed text with its unit after it, where the number stood,
// and the theme's text cursor: 2 px wide in 192, 222, 255, 0.5 s on and 0.5 s off from the last
// key. ImGui's own cursor, a 1 px line in the text's colour, is not drawn at all.
TEST(Knob, ATypedValueFieldShowsTheThemesTextCursor) {
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        LevelField f(scale);
        test::ImGuiHarness& harness = f.harness;
        const float& value = f.value;
        const ImRect& field = f.field;
        const ImDrawData*& data = f.data;
        auto frame = [&] { f.frame(); };
        frame();
        const ImRect at_rest = field;
        // Input comes in device pixels.
        harness.move(field.GetCenter().x * scale, field.GetCenter().y * scale);
        harness.press();
        harness.release();
        for (int i = 0; i < 4; ++i) frame();
        harness.input().text('4');
        frame();
        frame();
        EXPECT_EQ(value, 4.0f);

        // "4 dB": three glyphs of four vertices each in the text's colour, nothing else in it.
        const ImRect around(ImVec2(field.Min.x - 4, field.Min.y - 4), ImVec2(field.Max.x + 4, field.Max.y + 4));
        EXPECT_EQ(test::count_vertices(*data, ui::Palette::text_bright, around.Min, around.Max), 12);
        // The field is as wide as its text and stands centred where it stood.
        EXPECT_NEAR(field.GetCenter().x, at_rest.GetCenter().x, 0.5f);
        EXPECT_EQ(field.GetWidth(), ImGui::CalcTextSize("4 dB").x + 2.0f * ImGui::GetStyle().FramePadding.x);

        const ImRect cursor = vertex_bounds(*data, ui::ThemeColors::text_cursor, around);
        ASSERT_LE(cursor.Min.x, cursor.Max.x) << "the text cursor shows after a key";
        EXPECT_FLOAT_EQ(cursor.GetWidth(), 2.0f);
        EXPECT_FLOAT_EQ(cursor.GetHeight(), ImGui::GetFontSize());
        const float after_four = field.Min.x + ImGui::GetStyle().FramePadding.x + ImGui::CalcTextSize("4").x;
        EXPECT_NEAR(cursor.GetCenter().x, after_four, 1.0f);
        // On whole device pixels.
        EXPECT_FLOAT_EQ(cursor.Min.x * scale, std::round(cursor.Min.x * scale));

        // Its clock: frames of 0.1 s from the key's frame on; the key's own frame was 1/60 s.
        harness.io().DeltaTime = 0.1f;
        std::string shown;
        for (int i = 0; i < 20; ++i) {
            frame();
            const ImRect box = vertex_bounds(*data, ui::ThemeColors::text_cursor, around);
            shown += box.Min.x <= box.Max.x ? '#' : '.';
            EXPECT_EQ(test::count_vertices(*data, ui::Palette::text_bright, around.Min, around.Max), 12) << i;
        }
        // Since the key: 1/60 + 0.1 s ... 1/60 + 2.0 s.
        EXPECT_EQ(shown, "####.....#####.....#");
        // Another key starts it anew, on.
        harness.input().text('5');
        frame();
        frame();
        const ImRect again = vertex_bounds(*data, ui::ThemeColors::text_cursor, around);
        EXPECT_LE(again.Min.x, again.Max.x);
        harness.io().DeltaTime = test::ImGuiHarness::kFrameSeconds;
    }
}

TEST(Knob, TheTextCursorIsOnForTheFirstHalfOfEverySecond) {
    const struct {
        float seconds;
        bool shown;
    } cases[] = {{0.0f, true},  {0.49f, true}, {0.5f, false}, {0.99f, false},
                 {1.0f, true},  {1.7f, false}, {-0.2f, true}, {NAN, true}};
    for (const auto& c : cases) EXPECT_EQ(ui::text_cursor_shown(c.seconds), c.shown) << c.seconds;
}

}  // namespace
