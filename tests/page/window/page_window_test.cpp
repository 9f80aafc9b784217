// The page in a real editor window: the test host embeds velto.clap's editor through clap.gui,
// the pictures go into the build folder as PNGs, and pointer input sent to the window comes back
// to the host as parameter gestures and in the saved state.
#include "tests/support/editor_window.h"
#include "tools/host/editor.h"
#include "tools/host/events.h"
#include "tools/host/host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test::velto;

// A parameter event that the editor sent to the host.
struct HostEvent {
    uint16_t type;
    clap_id id;
    double value;
};

// An instance with its editor open at 1040 x 650, after a few frames. The host flushes the
// parameters after every frame, as a host does when the plug-in asks for a flush, and keeps
// the events that come out.
struct OpenPage {
    std::unique_ptr<host::Instance> instance;
    std::unique_ptr<host::EditorHost> editor;
    std::vector<HostEvent> events;

    // false for a host whose transport is stopped: it neither processes nor flushes.
    bool flushes = true;

    explicit OpenPage(bool processing = false) {
        std::string error;
        instance = host::Instance::create(velto(), error);
        if (!instance) {
            ADD_FAILURE() << error;
            return;
        }
        if (processing) {
            EXPECT_TRUE(instance->activate(48000.0, 32, 512));
            EXPECT_TRUE(instance->start_processing());
        }
        editor = host::EditorHost::create(*instance, error);
        if (!editor) {
            ADD_FAILURE() << error;
            return;
        }
        EXPECT_TRUE(editor->open());
        EXPECT_TRUE(frames(5));
    }
    bool frames(int count) {
        bool ok = true;
        for (int i = 0; i < count; ++i) {
            ok = editor->run_frames(1) && ok;
            if (flushes) flush();
        }
        return ok;
    }
    // The host's parameter flush; the events that come out are kept.
    void flush() {
        host::OutputEvents out;
        instance->flush(nullptr, &out);
        for (uint32_t e = 0; e < out.size(); ++e) {
            const clap_event_header_t& h = out.header(e);
            if (h.type == CLAP_EVENT_PARAM_VALUE) {
                const auto& v = out.as<clap_event_param_value_t>(e);
                events.push_back({h.type, v.param_id, v.value});
            } else if (h.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                       h.type == CLAP_EVENT_PARAM_GESTURE_END) {
                events.push_back({h.type, out.as<clap_event_param_gesture_t>(e).param_id, 0.0});
            }
        }
    }
    // The events for one parameter so far, as "begin", "value", "end".
    std::vector<std::string> gestures(clap_id id) const {
        std::vector<std::string> kinds;
        for (const HostEvent& e : events) {
            if (e.id != id) continue;
            kinds.push_back(e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin"
                            : e.type == CLAP_EVENT_PARAM_GESTURE_END ? "end"
                                                                      : "value");
        }
        return kinds;
    }
    bool ok() const { return editor != nullptr; }

    host::Image save(const std::string& name) const {
        const host::Image image = test::picture(*editor);
        test::write_picture(name, image);
        return image;
    }
    // A press and release at (x, y), each followed by frames.
    void click(int x, int y) {
        editor->pointer_move(x, y);
        frames(2);
        editor->button(x, y, true);
        frames(2);
        editor->button(x, y, false);
        frames(3);
    }
};

using Rgb = std::array<int, 3>;

std::string text(std::array<uint8_t, 4> p) {
    std::ostringstream out;
    out << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    return out.str();
}

bool near(std::array<uint8_t, 4> p, Rgb c, int tolerance) {
    for (size_t i = 0; i < 3; ++i) {
        if (std::abs(int(p[i]) - c[i]) > tolerance) return false;
    }
    return true;
}

int count(const host::Image& image, int x0, int y0, int x1, int y1, Rgb c, int tolerance) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) n += near(image.at(uint32_t(x), uint32_t(y)), c, tolerance);
    }
    return n;
}

constexpr Rgb kAccent = {255, 1, 96};
constexpr Rgb kLine = {44, 47, 53};
constexpr Rgb kScopeBg = {9, 10, 11};
constexpr Rgb kTextFaint = {70, 74, 82};
constexpr Rgb kTextBright = {232, 233, 236};
// A bar of the pattern: the accent at 85 % over the editor's background.
constexpr Rgb kBar = {218, 2, 83};

// Where the page puts things at 1040 x 650: the header row from y = 2 (26 px), the cards from
// y = 42 with their content 15 px inside, the scope 140 px tall above the 172 px pattern editor,
// the controls card from y = 410 with the knob row 38 px into its content. With no level yet the
// meters read "−∞" (13 px) 200 px into the NOTE card's content, so that card ends at x = 243 and
// the scope card starts 14 px on.
constexpr int kCardsTop = 42;
constexpr int kScopeCardLeft = 294;
constexpr int kScopeLeft = kScopeCardLeft + 15, kScopeTop = 57;
constexpr int kPatternTop = 209;
constexpr float kPatternPlotLeft = 343.0f, kPatternPlotTop = 231.0f, kPatternPlotHeight = 124.0f;
constexpr float kPatternColumn = (1015.0f - kPatternPlotLeft) / 16.0f;
constexpr int kKnobRowTop = 463;

int pattern_x(int column) { return int(kPatternPlotLeft + (float(column) + 0.5f) * kPatternColumn); }
int pattern_y(float level_db) { return int(kPatternPlotTop + kPatternPlotHeight * level_db / -24.0f); }

// The host's id of a parameter: a 31-bit hash of its string id.
clap_id param_id(const char* id) {
    uint32_t h = 0;
    for (const char* c = id; *c; ++c) h = h * 31u + uint8_t(*c);
    return h & 0x7fffffffu;
}

// The saved state's JSON (after the 8-byte length).
nlohmann::json saved_state(host::Instance& instance) {
    const auto bytes = instance.save();
    if (!bytes || bytes->size() < 8) return {};
    return nlohmann::json::parse(bytes->begin() + 8, bytes->end(), nullptr, false);
}

std::vector<float> saved_gains(host::Instance& instance) {
    const nlohmann::json state = saved_state(instance);
    const nlohmann::json pattern =
        nlohmann::json::parse(state["fields"]["velto-pattern"].get<std::string>(), nullptr, false);
    return pattern["gains"].get<std::vector<float>>();
}

TEST(PageWindow, DefaultPageInBothViews) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    const host::Image main_view = page.save("page-main");
    ASSERT_EQ(main_view.width, 1040u);
    ASSERT_EQ(main_view.height, 650u);

    // The accent mark at the left end of the header.
    EXPECT_TRUE(near(main_view.at(2, 15), kAccent, 3)) << text(main_view.at(2, 15));
    // The NOTE card's outline along its top edge, and the scope card's left edge.
    EXPECT_TRUE(near(main_view.at(120, kCardsTop), kLine, 3)) << text(main_view.at(120, kCardsTop));
    EXPECT_TRUE(near(main_view.at(kScopeCardLeft, 120), kLine, 3))
        << text(main_view.at(kScopeCardLeft, 120));
    // The scope's background, away from its grid, centre line and texts.
    EXPECT_TRUE(near(main_view.at(400, 100), kScopeBg, 2)) << text(main_view.at(400, 100));
    EXPECT_GT(count(main_view, kScopeLeft, kScopeTop, kScopeLeft + 700, kScopeTop + 140, kScopeBg, 2),
              80000);
    // The default Fry pattern: bar 0 at 0 dB reaches the top line, bar 1 at -14 dB ends lower.
    EXPECT_TRUE(near(main_view.at(uint32_t(pattern_x(0)), uint32_t(pattern_y(-2.0f))), kBar, 4))
        << text(main_view.at(uint32_t(pattern_x(0)), uint32_t(pattern_y(-2.0f))));
    EXPECT_TRUE(near(main_view.at(uint32_t(pattern_x(1)), uint32_t(pattern_y(-18.0f))), kBar, 4));
    EXPECT_TRUE(near(main_view.at(uint32_t(pattern_x(1)), uint32_t(pattern_y(-10.0f))), kScopeBg, 2))
        << text(main_view.at(uint32_t(pattern_x(1)), uint32_t(pattern_y(-10.0f))));
    // Five knobs: the track arc in text_faint at the top of each.
    const int main_tracks = count(main_view, 0, kKnobRowTop - 2, 1040, kKnobRowTop + 8, kTextFaint, 10);
    EXPECT_GT(main_tracks, 5 * 6);
    EXPECT_TRUE(near(main_view.at(112, uint32_t(kKnobRowTop + 4)), kTextFaint, 14))
        << text(main_view.at(112, uint32_t(kKnobRowTop + 4)));
    // "play a note" while no scope has been written.
    EXPECT_GT(count(main_view, 560, 120, 740, 145, kTextFaint, 20), 20);

    // ADVANCED: ten knobs in the same row.
    page.click(266, 16);
    const host::Image advanced = page.save("page-advanced");
    const int advanced_tracks = count(advanced, 0, kKnobRowTop - 2, 1040, kKnobRowTop + 8, kTextFaint, 10);
    EXPECT_GT(advanced_tracks, main_tracks * 3 / 2);
    EXPECT_TRUE(near(advanced.at(60, uint32_t(kKnobRowTop + 4)), kTextFaint, 14))
        << text(advanced.at(60, uint32_t(kKnobRowTop + 4)));
}

// A sine through the engine, with a frame every 8 blocks.
void play(OpenPage& page, int blocks) {
    test::play_sine(*page.instance, blocks, [&](int block) {
        if (block % 8 == 0) page.frames(1);
    });
}

TEST(PageWindow, APlayingNoteShowsItsNameAndTrace) {
    OpenPage page(true);
    ASSERT_TRUE(page.ok());
    const host::Image silent = test::picture(*page.editor);
    // The picture of the frame after the last block: the editor holds silence once no Snapshot
    // has come for 150 ms of frames.
    play(page, 401);
    const host::Image playing = page.save("page-playing");
    // The note name, 54 px in text_bright below the NOTE caption, where "—" stood in text_faint.
    const int name_before = count(silent, 15, 75, 225, 130, kTextBright, 30);
    const int name_now = count(playing, 15, 75, 225, 130, kTextBright, 30);
    EXPECT_GT(name_now, name_before + 150);
    // The newest cycle's trace in the accent colour across the scope.
    EXPECT_EQ(count(silent, kScopeLeft, kScopeTop + 20, kScopeLeft + 750, kScopeTop + 132, kAccent, 40), 0);
    EXPECT_GT(count(playing, kScopeLeft, kScopeTop + 20, kScopeLeft + 750, kScopeTop + 132, kAccent, 40),
              300);
}

TEST(PageWindow, AKnobDragIsOneGestureThatTheValueFollows) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    const clap_id level = param_id("level-jitter");
    const int x = 112, y = kKnobRowTop + 29;  // the Level knob's centre
    page.editor->pointer_move(x, y);
    page.frames(2);
    page.editor->button(x, y, true);
    page.frames(2);
    for (int step = 1; step <= 6; ++step) {
        page.editor->pointer_move(x, y - 5 * step);
        page.frames(2);
    }
    page.editor->button(x, y - 30, false);
    page.frames(3);
    const std::vector<std::string> events = page.gestures(level);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "begin");
    EXPECT_EQ(events.back(), "end");
    for (size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i], "value") << i;
    // The parameter holds the last value sent. 30 px up over the 0..6 dB range's 180 px is
    // +1 dB from the default 1 dB, the pixels inside the drag threshold included; the host's
    // value of a float parameter is its normalized value.
    const auto value = page.instance->param_value(level);
    ASSERT_TRUE(value);
    double last_sent = -1.0;
    for (const HostEvent& e : page.events) {
        if (e.id == level && e.type == CLAP_EVENT_PARAM_VALUE) last_sent = e.value;
    }
    EXPECT_DOUBLE_EQ(*value, last_sent);
    EXPECT_NEAR(*value * 6.0, 2.0, 1e-5);
}

// The bounding box of the pixels of a colour in a rectangle (x0 > x1 when there is none).
std::array<int, 4> bounds(const host::Image& image, int x0, int y0, int x1, int y1, Rgb c) {
    std::array<int, 4> box = {x1, y1, x0 - 1, y0 - 1};
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!near(image.at(uint32_t(x), uint32_t(y)), c, 1)) continue;
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
        }
    }
    return box;
}

TEST(PageWindow, AHoveredValueFieldStandsCentredUnderItsKnobInTheHoveredOutline) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    constexpr Rgb kHoveredOutline = {78, 82, 90};
    const int mix_centre = 724;  // the fourth of five equal columns
    page.editor->pointer_move(mix_centre, 563);
    page.frames(3);
    const host::Image image = page.save("page-field-hovered");
    const auto box = bounds(image, mix_centre - 70, 535, mix_centre + 70, 595, kHoveredOutline);
    ASSERT_LE(box[0], box[2]) << "no hovered outline";
    EXPECT_NEAR((box[0] + box[2]) / 2.0, mix_centre, 1.0) << box[0] << ".." << box[2];
    // A full outline: its top row and both sides.
    EXPECT_GT(count(image, box[0], box[1], box[2] + 1, box[1] + 1, kHoveredOutline, 1), 50);
    EXPECT_GT(count(image, box[0], box[1], box[0] + 1, box[3] + 1, kHoveredOutline, 1), 15);
    // The other fields keep the outline of widgets at rest.
    EXPECT_EQ(count(image, 830, 545, 1030, 595, kHoveredOutline, 1), 0);
    EXPECT_GT(count(image, 830, 545, 1030, 595, kLine, 1), 100);

    // The same outline on the box of "Snap to semitone", and no longer on the field.
    page.editor->pointer_move(22, 291);
    page.frames(3);
    const host::Image snap = page.save("page-checkbox-hovered");
    EXPECT_GT(count(snap, 10, 280, 36, 304, kHoveredOutline, 1), 30);
    EXPECT_EQ(count(snap, mix_centre - 70, 545, mix_centre + 70, 595, kHoveredOutline, 1), 0);
}

TEST(PageWindow, APatternBarClickReachesTheSavedState) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    EXPECT_FLOAT_EQ(saved_gains(*page.instance)[1], -14.0f);
    page.click(pattern_x(1), pattern_y(-6.0f));
    const std::vector<float> gains = saved_gains(*page.instance);
    ASSERT_EQ(gains.size(), 16u);
    EXPECT_FLOAT_EQ(gains[1], -6.0f);
    EXPECT_FLOAT_EQ(gains[2], -5.0f);
    EXPECT_TRUE(page.gestures(param_id("steps")).empty()) << "a bar within the steps";
}

TEST(PageWindow, APresetClickChangesTheSteps) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    const clap_id steps = param_id("steps");
    page.click(135, 438);  // "Double"
    EXPECT_EQ(page.gestures(steps), (std::vector<std::string>{"begin", "value", "end"}));
    // The host counts a stepped parameter's steps from its minimum: 2 steps is 1.
    const auto value = page.instance->param_value(steps);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 1.0);
    const std::vector<float> gains = saved_gains(*page.instance);
    EXPECT_FLOAT_EQ(gains[1], -9.0f);
    EXPECT_FLOAT_EQ(gains[2], 0.0f);
}


// The pattern and the window size reach the host in the saved state alone: the host hears that
// its project changed once for every gesture that edits them, and not for an open or a load.
TEST(PageWindow, EveryEditOfAPersistedFieldMarksTheProjectChangedOnce) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    const auto marks = [&] { return page.instance->record().state_mark_dirty.load(); };
    EXPECT_EQ(marks(), 0) << "an open";
    const std::vector<uint8_t> larger = test::state_with_editor_size(*page.instance, "[1060,660]");
    ASSERT_TRUE(page.instance->load(larger));
    page.frames(5);
    EXPECT_EQ(page.editor->child_size(), (std::pair<uint32_t, uint32_t>{1060, 660}));
    EXPECT_EQ(marks(), 0) << "a state load that resizes the window";

    // A drag across four bars, a frame or two a column.
    page.editor->pointer_move(pattern_x(4), pattern_y(-6.0f));
    page.frames(2);
    page.editor->button(pattern_x(4), pattern_y(-6.0f), true);
    page.frames(2);
    for (int column = 5; column <= 7; ++column) {
        page.editor->pointer_move(pattern_x(column), pattern_y(-6.0f - 2.0f * float(column)));
        page.frames(2);
    }
    page.editor->button(pattern_x(7), pattern_y(-20.0f), false);
    page.frames(3);
    EXPECT_EQ(marks(), 1) << "a bar drag";
    EXPECT_FLOAT_EQ(saved_gains(*page.instance)[6], -18.0f);

    page.click(pattern_x(2), kPatternTop + 172 - 16);  // the third grit square
    EXPECT_EQ(marks(), 2) << "a grit square";
    page.click(135, 438);  // "Double"
    EXPECT_EQ(marks(), 3) << "a preset";

    // A knob's drag is a parameter's gesture, which tells the host by itself.
    const int x = 112, y = kKnobRowTop + 29;
    page.editor->pointer_move(x, y);
    page.frames(2);
    page.editor->button(x, y, true);
    page.frames(2);
    page.editor->pointer_move(x, y - 30);
    page.frames(3);
    page.editor->button(x, y - 30, false);
    page.frames(3);
    EXPECT_EQ(marks(), 3) << "a knob";

    // The grip in the bottom-right corner, dragged over several frames.
    page.editor->pointer_move(1052, 652);
    page.frames(2);
    page.editor->button(1052, 652, true);
    page.frames(2);
    for (int step = 1; step <= 4; ++step) {
        page.editor->pointer_move(1052 + 10 * step, 652 + 6 * step);
        page.frames(2);
    }
    page.editor->button(1092, 676, false);
    page.frames(4);
    // The pointer ends at 1092 x 676 and half the grip (21 px) beyond.
    EXPECT_EQ(saved_state(*page.instance)["fields"]["editor"], "{\"size\":[1103,687]}");
    EXPECT_EQ(marks(), 4) << "a resize by the grip";
    page.frames(10);
    EXPECT_EQ(marks(), 4) << "frames without an edit";
}

}  // namespace

namespace {

// The columns where a colour runs along a row, leftmost and rightmost (-1 for none).
std::pair<int, int> run_of(const host::Image& image, int y, int x0, int x1, Rgb c) {
    std::pair<int, int> run = {-1, -1};
    for (int x = x0; x < x1; ++x) {
        if (!near(image.at(uint32_t(x), uint32_t(y)), c, 0)) continue;
        if (run.first < 0) run.first = x;
        run.second = x;
    }
    return run;
}

constexpr Rgb kPopupFill = {25, 27, 31};
constexpr Rgb kOpenButtonFill = {35, 38, 43};

// Each popup hangs below its own button, right edges together, as it cannot extend to the right:
// its outline and its shadow lie wholly inside the window.
void expect_under_its_button(const host::Image& image, const char* name) {
    const auto button = run_of(image, 16, 800, 1040, kOpenButtonFill);
    const auto popup = run_of(image, 60, 600, 1040, kPopupFill);
    ASSERT_GT(button.first, 0) << name;
    ASSERT_GT(popup.first, 0) << name;
    EXPECT_EQ(popup.second, button.second) << name << ": right edges together";
    EXPECT_LT(popup.first, button.first) << name;
    EXPECT_TRUE(near(image.at(uint32_t(popup.second + 1), 60), kLine, 1)) << name << ": its outline";
    EXPECT_TRUE(near(image.at(uint32_t(popup.first - 1), 60), kLine, 1)) << name;
    // The shadow darkens the scope card beside the popup and has faded out 14 px beyond it.
    const auto shade = image.at(uint32_t(popup.second + 4), 70);
    const auto card = image.at(uint32_t(popup.second + 16), 70);
    EXPECT_LT(int(shade[2]) + 2, int(card[2])) << name << ": " << text(shade) << " beside " << text(card);
    EXPECT_LT(popup.second + 1 + 14, 1040) << name;
}

TEST(PageWindow, TheKeyLockPopupOpensBelowItsButton) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    const uintptr_t host_focus = page.editor->focused();
    page.click(922, 16);  // "KEY OFF"
    page.editor->pointer_move(500, 300);  // away, so no tooltip covers the popup
    page.frames(3);
    const host::Image image = page.save("page-key-lock");
    expect_under_its_button(image, "key lock");
    // Opened and used by the pointer, it leaves the keyboard to the host: its keys go on playing.
    EXPECT_EQ(page.editor->focused(), host_focus);

    // A hover text of a key item goes below the popup: the popup's rows stay as they were, but
    // for the hovered item's own look.
    const auto popup = run_of(image, 60, 600, 1040, kPopupFill);
    const int minor_x = popup.first + 74, minor_y = 65;
    page.editor->pointer_move(minor_x, minor_y);
    page.frames(6);
    const host::Image hovered = page.save("page-key-lock-tooltip");
    int changed = 0;
    for (int y = 24; y < 120; ++y) {
        for (int x = popup.first - 1; x <= popup.second + 1; ++x) {
            if (std::abs(x - minor_x) < 36 && std::abs(y - minor_y) < 16) continue;
            changed += hovered.at(uint32_t(x), uint32_t(y)) != image.at(uint32_t(x), uint32_t(y));
        }
    }
    EXPECT_EQ(changed, 0) << "the tooltip covers none of the popup";
    const int tooltip_fill = count(hovered, popup.first, 120, popup.second, 250, kPopupFill, 0);
    EXPECT_GT(tooltip_fill, 2000) << "the hover text shows below the popup";

    // A click elsewhere closes it.
    page.click(500, 300);
    EXPECT_LT(count(test::picture(*page.editor), 800, 40, 1030, 120, kPopupFill, 2), 100);
    EXPECT_EQ(page.editor->focused(), host_focus);
}

TEST(PageWindow, TheNoteSourcePopupHoldsTheNotePicker) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    page.click(857, 16);  // "NOTE"
    const clap_id source = param_id("source");
    EXPECT_EQ(page.gestures(source), (std::vector<std::string>{"begin", "value", "end"}));
    page.click(936, 16);  // the detail button, now "F1"
    page.editor->pointer_move(500, 300);
    page.frames(3);
    const host::Image image = page.save("page-note-picker");
    expect_under_its_button(image, "note picker");
    // The selected F among the twelve note boxes: the selection fill inside the popup.
    constexpr Rgb kSelectionFill = {110, 6, 46};
    EXPECT_GT(count(image, 700, 30, 1040, 140, kSelectionFill, 3), 300);
}

}  // namespace

namespace {

constexpr Rgb kSelection = {110, 6, 46};
constexpr Rgb kPressedFill = {58, 18, 34};

TEST(PageWindow, TabMovesTheFocusAndKeepsTheKeyboardUntilEscape) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    const uintptr_t host_focus = page.editor->focused();
    // The Output knob, the last of the row, takes the keyboard; Tab leaves it for its value
    // field and then wraps around to the header's MAIN and ADVANCED.
    page.click(928, kKnobRowTop + 29);
    ASSERT_EQ(page.editor->focused(), page.editor->child());
    for (int i = 0; i < 3; ++i) {
        page.editor->press_key(host::EditorHost::Key::Tab);
        page.frames(3);
    }
    const host::Image tabbed = page.save("page-tab-focus");
    EXPECT_EQ(page.editor->focused(), page.editor->child()) << "Tab keeps the keyboard on a button";
    // ADVANCED has the focus's accent outline just inside its edge, 2 px of full accent (its left
    // side here), and is not chosen yet.
    EXPECT_EQ(count(tabbed, 232, 8, 234, 24, kAccent, 0), 32);
    EXPECT_EQ(count(tabbed, 234, 8, 236, 24, kAccent, 60), 0);
    EXPECT_EQ(count(tabbed, 240, 8, 290, 24, kSelection, 3), 0);
    page.editor->press_key(host::EditorHost::Key::Space);
    page.frames(3);
    const host::Image advanced = page.save("page-tab-space");
    EXPECT_GT(count(advanced, 240, 8, 290, 24, kSelection, 3), 200) << "Space chose ADVANCED";
    page.editor->press_key(host::EditorHost::Key::Escape);
    page.frames(3);
    EXPECT_EQ(page.editor->focused(), host_focus);
    // Chosen, ADVANCED keeps its 1 px selection outline; the focus's second pixel has gone.
    EXPECT_EQ(count(page.save("page-tab-escape"), 233, 8, 234, 24, kAccent, 60), 0);
}

TEST(PageWindow, AClickedStepButtonLooksAtRestOnceThePointerHasGone) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    const uintptr_t host_focus = page.editor->focused();
    page.click(538, 438);  // "+"
    page.editor->pointer_move(700, 600);
    page.frames(3);
    const host::Image image = page.save("page-step-clicked");
    EXPECT_EQ(page.gestures(param_id("steps")), (std::vector<std::string>{"begin", "value", "end"}));
    EXPECT_EQ(count(image, 460, 425, 560, 452, kPressedFill, 3), 0);
    EXPECT_GT(count(image, 526, 428, 550, 448, {35, 38, 43}, 2), 150) << "the fill at rest";
    EXPECT_EQ(page.editor->focused(), host_focus) << "the click left the keyboard to the host";
#ifndef _WIN32
    // Nor does the window take key events meanwhile (on X11 they go on to the host's window): a
    // Space sent to it does not press the button again. (Posted Win32 messages reach a window
    // whether it has the focus or not.)
    page.editor->press_key(host::EditorHost::Key::Space);
    page.frames(3);
    EXPECT_EQ(page.gestures(param_id("steps")).size(), 3u);
#endif
}

// The events of one parameter as "begin", "end" and the values sent.
std::vector<std::string> reported(const std::vector<HostEvent>& events, clap_id id) {
    std::vector<std::string> out;
    for (const HostEvent& e : events) {
        if (e.id != id) continue;
        if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) {
            out.push_back("begin");
        } else if (e.type == CLAP_EVENT_PARAM_GESTURE_END) {
            out.push_back("end");
        } else {
            std::ostringstream value;
            value << e.value;
            out.push_back(value.str());
        }
    }
    return out;
}

// A host whose transport is stopped calls neither process nor the parameter flush: the edits
// count at once all the same, and the host hears of them when it flushes at last.
TEST(PageWindow, EditsCountWhileTheHostNeitherProcessesNorFlushes) {
    OpenPage page(true);
    ASSERT_TRUE(page.ok());
    page.flushes = false;
    const clap_id grit = param_id("grit");
    const clap_id steps = param_id("steps");
    const auto grit_db = [&] { return *page.instance->param_value(grit) * 60.0 - 60.0; };

    // 50 px down on Grit (-60..0 dB over 180 px), 5 px a step: about 15 dB, as the first
    // pixels may go to the drag's start.
    const int x = 520, y = kKnobRowTop + 29;
    page.editor->pointer_move(x, y);
    page.frames(2);
    page.editor->button(x, y, true);
    page.frames(2);
    for (int step = 1; step <= 10; ++step) {
        page.editor->pointer_move(x, y + 5 * step);
        page.frames(2);
        if (step == 5) {
            EXPECT_LT(grit_db(), -14.0) << "the knob follows the pointer while dragged";
        }
    }
    page.editor->button(x, y + 50, false);
    page.frames(3);
    EXPECT_GE(grit_db(), -9.0 - 50.0 / 3.0 - 1e-4);
    EXPECT_LE(grit_db(), -9.0 - 40.0 / 3.0);

    // "Triple" makes 3 steps and "+" one more each time; the host counts from 1 step as 0.
    page.click(197, 438);
    EXPECT_EQ(page.instance->param_value(steps), 2.0);
    page.click(538, 438);
    EXPECT_EQ(page.instance->param_value(steps), 3.0);
    for (int i = 0; i < 3; ++i) page.click(538, 438);
    EXPECT_EQ(page.instance->param_value(steps), 6.0);
    page.save("page-stopped-edits");

    // A value typed into Grit's field: a click starts typing with its text chosen.
    const double dragged = grit_db();
    page.click(521, 563);
    page.frames(4);
    page.editor->type_text("-30");
    page.editor->press_return();
    page.frames(6);
    EXPECT_NEAR(grit_db(), -30.0, 1e-4);

    // The state saved before any flush holds the edits.
    const nlohmann::json state = saved_state(*page.instance);
    EXPECT_NEAR(state["params"]["grit"]["f32"].get<double>(), -30.0, 1e-4);
    EXPECT_EQ(state["params"]["steps"]["i32"], 7);
    EXPECT_FLOAT_EQ(saved_gains(*page.instance)[1], -12.0f);
    EXPECT_TRUE(page.events.empty());

    // The flush hands over every gesture in order, each ending on the value that stands.
    page.flush();
    EXPECT_EQ(reported(page.events, steps),
              (std::vector<std::string>{"begin", "2", "end", "begin", "3", "end", "begin", "4", "end",
                                        "begin", "5", "end", "begin", "6", "end"}));
    const std::vector<std::string> grit_events = reported(page.events, grit);
    ASSERT_GE(grit_events.size(), 6u);
    EXPECT_EQ(grit_events.front(), "begin");
    EXPECT_EQ(grit_events.back(), "end");
    double last = -1.0, drag_end = -1.0;
    bool open = false;
    for (const HostEvent& e : page.events) {
        if (e.id != grit) continue;
        if (e.type == CLAP_EVENT_PARAM_VALUE) {
            EXPECT_TRUE(open) << "a value inside a gesture";
            last = e.value;
        } else {
            EXPECT_EQ(open, e.type == CLAP_EVENT_PARAM_GESTURE_END);
            open = e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
            if (!open && drag_end < 0.0) drag_end = last;
        }
    }
    EXPECT_NEAR(drag_end * 60.0 - 60.0, dragged, 1e-4) << "the drag is one gesture";
    EXPECT_EQ(last, *page.instance->param_value(grit));
    page.events.clear();
    page.flush();
    EXPECT_TRUE(page.events.empty());
}

}  // namespace

namespace {

// A host that stops its transport stops calling process: no Snapshot comes any more.
TEST(PageWindow, WhenTheHostStopsTheMetersFallAndTheNoteIsNoLongerHeld) {
    OpenPage page(true);
    ASSERT_TRUE(page.ok());
    play(page, 401);
    const host::Image playing = test::picture(*page.editor);
    page.editor->run_for(std::chrono::milliseconds(1800));
    const host::Image stopped = page.save("page-stopped");

    // The IN meter's bar, 197 px down in the NOTE card, falls to nothing.
    constexpr Rgb kMeterIn = {184, 192, 204};
    EXPECT_GT(count(playing, 90, 190, 210, 204, kMeterIn, 30), 200);
    EXPECT_LT(count(stopped, 90, 190, 210, 204, kMeterIn, 30), 10);
    // The note's name gives way to "—" in text_faint.
    EXPECT_LT(count(stopped, 15, 75, 225, 130, kTextBright, 30),
              count(playing, 15, 75, 225, 130, kTextBright, 30) - 150);
    // The last cycles stay on show.
    EXPECT_GT(count(stopped, kScopeLeft, kScopeTop + 20, kScopeLeft + 750, kScopeTop + 132, kAccent, 40),
              300);
}

}  // namespace

namespace {

// BYPASS ends at the window's right edge: its focus, on whole pixels just inside it, shows on
// all four sides.
TEST(PageWindow, TheFocusAtTheWindowsEdgeShowsWhole) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    // From the Output knob, the last of the row, past its value field, MAIN and ADVANCED.
    page.click(928, kKnobRowTop + 29);
    for (int i = 0; i < 4; ++i) {
        page.editor->press_key(host::EditorHost::Key::Tab);
        page.frames(3);
    }
    const host::Image image = page.save("page-tab-bypass");
    int left = 1040, right = -1, top = 40, bottom = -1;
    for (int y = 0; y < 40; ++y) {
        for (int x = 940; x < 1040; ++x) {
            if (!near(image.at(uint32_t(x), uint32_t(y)), kAccent, 0)) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    ASSERT_GT(right, left);
    EXPECT_LT(right, 1040);
    // Two full columns on either side and two full rows at top and bottom, the rounded corners
    // (3 px) aside.
    const int rows = bottom - top + 1 - 6, columns = right - left + 1 - 6;
    EXPECT_EQ(count(image, left, top + 3, left + 2, bottom - 2, kAccent, 0), 2 * rows);
    EXPECT_EQ(count(image, right - 1, top + 3, right + 1, bottom - 2, kAccent, 0), 2 * rows);
    EXPECT_EQ(count(image, left + 3, top, right - 2, top + 2, kAccent, 0), 2 * columns);
    EXPECT_EQ(count(image, left + 3, bottom - 1, right - 2, bottom + 1, kAccent, 0), 2 * columns);
    EXPECT_GT(rows, 12);
}

// A hover text lies on its shadow, 6 px right and 10 px down, and has rounded corners.
TEST(PageWindow, AHoverTextHasRoundedCornersAndAShadow) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    page.editor->pointer_move(258, 16);  // ADVANCED
    page.frames(6);
    const host::Image image = page.save("page-tooltip");
    constexpr Rgb kFill = {25, 27, 31};
    // The tooltip's fill: across the row through ADVANCED, below it from the fill's middle.
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int x = 260; x < 700; ++x) {
        if (!near(image.at(uint32_t(x), 30u), kFill, 0)) continue;
        if (left < 0) left = x;
        right = x;
    }
    ASSERT_GT(right - left, 100);
    const int mid = (left + right) / 2;
    for (int y = 0; y < 120; ++y) {
        if (!near(image.at(uint32_t(mid), uint32_t(y)), kFill, 0)) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    ASSERT_GT(bottom - top, 16);
    auto darker = [&](int x, int y, int than_x) {
        const auto p = image.at(uint32_t(x), uint32_t(y));
        const auto q = image.at(uint32_t(than_x), uint32_t(y));
        return int(p[0]) + 4 < int(q[0]) && int(p[2]) + 4 < int(q[2]);
    };
    // The corner is rounded: its pixel is not the fill's.
    EXPECT_FALSE(near(image.at(uint32_t(left), uint32_t(top)), kFill, 3)) << text(image.at(uint32_t(left), uint32_t(top)));
    // The shadow darkens the page below the bottom and beyond the right edge, where the page
    // stands further right in the same row at its own colour, and has faded out 6 + 8 px out.
    const int far = right + 60;
    EXPECT_TRUE(darker(mid, bottom + 4, far)) << text(image.at(uint32_t(mid), uint32_t(bottom + 4)));
    EXPECT_TRUE(darker(right + 4, (top + bottom) / 2 + 10, far));
    const auto faded = image.at(uint32_t(right + 16), uint32_t((top + bottom) / 2 + 10));
    const auto page_far = image.at(uint32_t(far), uint32_t((top + bottom) / 2 + 10));
    EXPECT_TRUE(near(faded, {int(page_far[0]), int(page_far[1]), int(page_far[2])}, 1))
        << text(faded) << " beside " << text(page_far);
}

}  // namespace

namespace {

// Small shapes on whole pixels: the marks of "−" and "+" in one colour each, BYPASS's hovered
// outline inside the window, and "+" in its place whatever the step count.
TEST(PageWindow, SmallShapesStandWholeAndInPlace) {
    OpenPage page;
    ASSERT_TRUE(page.ok());
    constexpr Rgb kButtonFill = {35, 38, 43};
    const host::Image at_rest = page.save("page-steps");
    // The step buttons, their outlines in kLine along the row through their middle; inside
    // them, nothing but the fill and the marks in text_bright.
    std::vector<int> edges;
    for (int x = 455; x < 570; ++x) {
        if (near(at_rest.at(uint32_t(x), 438), kLine, 0)) edges.push_back(x);
    }
    ASSERT_EQ(edges.size(), 4u);
    int stray = 0, marks = 0;
    for (const int b : {0, 2}) {
        for (int y = 430; y < 447; ++y) {
            for (int x = edges[size_t(b)] + 4; x < edges[size_t(b) + 1] - 3; ++x) {
                const auto p = at_rest.at(uint32_t(x), uint32_t(y));
                if (near(p, kTextBright, 0)) {
                    ++marks;
                } else if (!near(p, kButtonFill, 0)) {
                    ++stray;
                }
            }
        }
    }
    EXPECT_EQ(stray, 0) << "pixels of a mark at part contrast";
    EXPECT_GT(marks, 15);
    const auto outlines = std::make_pair(edges[2], edges[3]);

    // From 9 steps to 10 "+" stays where it was.
    for (int i = 0; i < 5; ++i) page.click(538, 438);
    page.editor->pointer_move(700, 600);
    page.frames(3);
    EXPECT_EQ(page.instance->param_value(param_id("steps")), 8.0);
    const auto nine = run_of(page.save("page-steps-9"), 438, 520, 570, kLine);
    page.click(538, 438);
    page.editor->pointer_move(700, 600);
    page.frames(3);
    const auto ten = run_of(page.save("page-steps-10"), 438, 520, 570, kLine);
    EXPECT_EQ(nine, outlines);
    EXPECT_EQ(ten, outlines);

    // BYPASS at the window's right edge, hovered: its outline grows 1 px everywhere but there.
    page.editor->pointer_move(1010, 16);
    page.frames(6);
    const host::Image hovered = page.save("page-bypass-hovered");
    constexpr Rgb kHoveredOutline = {78, 82, 90};
    EXPECT_GT(count(hovered, 1039, 6, 1040, 27, kHoveredOutline, 0), 12) << "its right outline";
    EXPECT_GT(count(hovered, 990, 2, 1030, 3, kHoveredOutline, 0), 30) << "its top, grown";
}

}  // namespace
