// velto.clap's editor in a real window: the test host creates a parent window of its own, embeds
// the editor through clap.gui, drives its frames through its event loop, and reads the pixels
// back (the X server's picture on Linux, the frame read back before the swap under wine). Every
// picture is also written into the build folder as a PNG, for people to look at.
#include "tests/support/editor_window.h"
#include "tools/host/editor.h"
#include "tools/host/events.h"
#include "tools/host/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#undef near
#undef far
#endif

namespace {

using namespace std::chrono_literals;

using test::drag;
using test::picture;
using test::state_with_editor_size;
using test::velto;

std::unique_ptr<host::Instance> new_instance() {
    std::string error;
    auto instance = host::Instance::create(velto(), error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

std::unique_ptr<host::EditorHost> new_editor_host(host::Instance& instance,
                                                  host::EditorHost::Options options = {}) {
    std::string error;
    auto editor = host::EditorHost::create(instance, options, error);
    EXPECT_NE(editor, nullptr) << error;
    return editor;
}

host::Image save_picture(const host::EditorHost& editor, const std::string& name) {
    const host::Image image = picture(editor);
    test::write_picture(name, image);
    return image;
}

std::string rgb(std::array<uint8_t, 4> pixel) {
    std::ostringstream text;
    text << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]);
    return text.str();
}

// Whether a pixel lies within `tolerance` of a colour on every channel.
bool near(std::array<uint8_t, 4> pixel, std::array<int, 3> color, int tolerance = 2) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(pixel[size_t(c)]) - color[size_t(c)]) > tolerance) return false;
    }
    return true;
}

std::array<int, 3> to_rgb(std::array<uint8_t, 4> pixel) { return {pixel[0], pixel[1], pixel[2]}; }

constexpr std::array<int, 3> kPageTop = {20, 21, 24};
constexpr std::array<int, 3> kPageBottom = {14, 15, 17};
constexpr std::array<int, 3> kAccent = {255, 1, 96};

// Counts the pixels of a colour in a rectangle.
int count_color(const host::Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                std::array<int, 3> color, int tolerance = 3) {
    int count = 0;
    for (uint32_t y = y0; y < y1 && y < image.height; ++y) {
        for (uint32_t x = x0; x < x1 && x < image.width; ++x) {
            if (near(image.at(x, y), color, tolerance)) ++count;
        }
    }
    return count;
}

constexpr std::array<int, 3> kSelectionFill = {110, 6, 46};  // the view toggle's chosen side
constexpr std::array<int, 3> kGritOn = {126, 167, 216};
constexpr std::array<int, 3> kMeterIn = {184, 192, 204};

// Where the header's view toggle and the NOTE card's input meter stand at 1040 x 650.
struct Spot {
    uint32_t x0, y0, x1, y1;
};
constexpr Spot kMainButton = {178, 6, 218, 26};
constexpr Spot kAdvancedButton = {240, 6, 292, 26};
constexpr Spot kInputMeter = {90, 165, 206, 205};  // it moves down once a note shows

int count_at(const host::Image& image, Spot spot, std::array<int, 3> color, int tolerance = 3) {
    return count_color(image, spot.x0, spot.y0, spot.x1, spot.y1, color, tolerance);
}

TEST(EditorWindow, OpensAtItsSizeAndDrawsThePage) {
    auto instance = new_instance();
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->open());
    const auto size = editor->get_size();
    ASSERT_TRUE(size);
    EXPECT_NE(editor->child(), 0u);
    ASSERT_TRUE(editor->run_frames(10));
    EXPECT_EQ(editor->captured().width, size->first);
    EXPECT_EQ(editor->captured().height, size->second);

    const host::Image image = save_picture(*editor, "editor");
#ifndef _WIN32
    // The frame as read back from GL is what the X server shows.
    test::write_picture("editor-readback", editor->captured());
#endif
    ASSERT_EQ(image.width, size->first);
    ASSERT_EQ(image.height, size->second);
    // The page gradient, between the cards: its top colour at the top, its bottom one below.
    EXPECT_TRUE(near(image.at(600, 2), kPageTop)) << rgb(image.at(600, 2));
    EXPECT_TRUE(near(image.at(600, image.height - 20), kPageBottom)) << rgb(image.at(600, 620));
    // The kit's view toggle shows MAIN chosen; the pattern's grit marks are lit.
    EXPECT_GT(count_at(image, kMainButton, kSelectionFill), 200);
    EXPECT_EQ(count_at(image, kAdvancedButton, kSelectionFill), 0);
    EXPECT_GT(count_color(image, 300, 355, 480, 375, kGritOn), 100);
    // The text is drawn: the title's bright pixels.
    EXPECT_GT(count_color(image, 10, 4, 80, 30, {232, 233, 236}, 8), 50);
    // The resize grip's corner mark reaches the window's right edge, in the outline colour.
    const uint32_t right = image.width, bottom = image.height;
    EXPECT_GT(count_color(image, right - 4, bottom - 16, right, bottom, {44, 47, 53}, 1), 50);
    EXPECT_TRUE(near(image.at(right - 1, bottom - 1), {44, 47, 53}, 1)) << rgb(image.at(right - 1, bottom - 1));
}

TEST(EditorWindow, AReopenedWindowKeepsTheViewAndTheHeldMeters) {
    auto instance = new_instance();
    ASSERT_TRUE(instance->activate(48000.0, 32, 512));
    ASSERT_TRUE(instance->start_processing());
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);

    ASSERT_TRUE(editor->open());
    ASSERT_TRUE(editor->run_frames(3));
    const int silent_meter = count_at(picture(*editor), kInputMeter, kMeterIn, 12);
    // Frames while the sine plays, up to the last block before the close: the editor lets the
    // levels fall once no Snapshot has come for 150 ms of frames.
    test::play_sine(*instance, 40, [&](int block) {
        if (block >= 34) {
            ASSERT_TRUE(editor->run_frames(1));
        }
    });
    const host::Image playing = save_picture(*editor, "editor-playing");
    const int held_meter = count_at(playing, kInputMeter, kMeterIn, 12);
    EXPECT_GT(held_meter, silent_meter + 50) << "the input meter shows the sine";
    editor->gui_destroy();

    // Reopened without audio in between: the held levels are where they stood.
    ASSERT_TRUE(editor->open());
    ASSERT_TRUE(editor->run_frames(1));
    const host::Image reopened = save_picture(*editor, "editor-reopened");
    EXPECT_EQ(count_at(reopened, kInputMeter, kMeterIn, 12), held_meter);

    // The view choice outlives the window too.
    editor->click((kAdvancedButton.x0 + kAdvancedButton.x1) / 2, 16);
    ASSERT_TRUE(editor->run_frames(5));
    EXPECT_GT(count_at(picture(*editor), kAdvancedButton, kSelectionFill), 200);
    editor->gui_destroy();
    ASSERT_TRUE(editor->open());
    ASSERT_TRUE(editor->run_frames(5));
    const host::Image advanced = save_picture(*editor, "editor-advanced-reopened");
    EXPECT_GT(count_at(advanced, kAdvancedButton, kSelectionFill), 200);
    EXPECT_EQ(count_at(advanced, kMainButton, kSelectionFill), 0);
}

TEST(EditorWindow, ScaleMakesTheWindowLargerWithTheSameLayout) {
    auto instance = new_instance();
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);
    const auto logical = editor->get_size();
    ASSERT_TRUE(logical);
    ASSERT_TRUE(editor->open(1.5));
    ASSERT_TRUE(editor->run_frames(5));
    const host::Image& frame = editor->captured();
    EXPECT_EQ(frame.width, uint32_t(std::lround(logical->first * 1.5)));
    EXPECT_EQ(frame.height, uint32_t(std::lround(logical->second * 1.5)));
    test::write_picture("editor-scale-1.5", frame);
    // The view toggle stands at 1.5 times its place.
    const Spot main_scaled = {kMainButton.x0 * 3 / 2, kMainButton.y0 * 3 / 2,
                              kMainButton.x1 * 3 / 2, kMainButton.y1 * 3 / 2};
    EXPECT_GT(count_at(frame, main_scaled, kSelectionFill), 450);
    EXPECT_FALSE(editor->set_scale(2.0)) << "no scale change while the window is open";
}

// A straight run of device pixels across 1 px strokes of the page: every pixel is either the
// stroke's colour or one of the colours around it, never a blend of the two, and each stroke
// is as wide as a logical pixel in whole device pixels (1 at scale 1, 2 at 1.5 and 2).
struct StrokeScan {
    const char* name;
    int x, y;          // logical start
    bool vertical;
    int length;        // logical pixels
    std::array<int, 3> stroke;
    int strokes;       // how many the run crosses
    std::vector<std::array<int, 3>> around;  // beside the colour at the start of the run
};

std::string check_strokes(const host::Image& image, double scale, const StrokeScan& scan) {
    const int width = std::max(1, int(std::lround(scale)));
    const int x0 = int(std::lround(scan.x * scale)), y0 = int(std::lround(scan.y * scale));
    const int n = int(std::lround(scan.length * scale));
    std::vector<std::array<int, 3>> around = scan.around;
    const auto first = image.at(uint32_t(x0), uint32_t(y0));
    around.push_back({first[0], first[1], first[2]});
    std::ostringstream problems;
    std::vector<int> runs;
    int run = 0;
    for (int i = 0; i < n; ++i) {
        const int x = scan.vertical ? x0 : x0 + i, y = scan.vertical ? y0 + i : y0;
        const auto p = image.at(uint32_t(x), uint32_t(y));
        if (near(p, scan.stroke, 1)) {
            ++run;
            continue;
        }
        if (run > 0) runs.push_back(run);
        run = 0;
        bool known = false;
        for (const auto& c : around) known = known || near(p, c, 2);
        if (!known) problems << " (" << x << "," << y << ")=" << rgb(p);
    }
    if (run > 0) runs.push_back(run);
    if (int(runs.size()) != scan.strokes) problems << " " << runs.size() << " strokes";
    for (const int r : runs) {
        if (r != width) problems << " a stroke " << r << " px wide";
    }
    return problems.str();
}

TEST(EditorWindow, OnePixelStrokesCoverWholeDevicePixelsInTheirOwnColour) {
    constexpr std::array<int, 3> kScopeBg = {9, 10, 11}, kScopeGrid = {24, 26, 30},
                                 kLine = {44, 47, 53}, kSelection = {110, 6, 46},
                                 kCardHighlight = {48, 50, 54};
    const StrokeScan scans[] = {
        {"scope grid", 312, 90, false, 712, kScopeGrid, 3, {kScopeBg}},
        {"scope centre line", 400, 80, true, 108, kLine, 1, {kScopeBg}},
        {"pattern dB lines", 553, 226, true, 134, kScopeGrid, 5, {kScopeBg}},
        {"help separator", 500, 592, true, 14, kLine, 1, {kPageBottom}},
        {"header separator", 955, 16, false, 30, kLine, 1, {}},
        {"NOTE card top", 120, 36, true, 12, kLine, 1, {kCardHighlight, {34, 36, 41}}},
        {"scope card left", 288, 300, false, 12, kLine, 1, {{27, 29, 34}}},
        {"MAIN selection", 198, 1, true, 9, kAccent, 1, {kSelection}},
        {"IN meter", 150, 164, true, 24, kLine, 2, {kScopeBg}},
    };
    for (const double scale : {1.0, 2.0, 1.5}) {
        auto instance = new_instance();
        auto editor = new_editor_host(*instance);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->open(scale));
        ASSERT_TRUE(editor->run_frames(5));
        std::ostringstream name;
        name << "editor-strokes-" << scale;
        const host::Image image = save_picture(*editor, name.str());
        for (const StrokeScan& scan : scans) {
            EXPECT_EQ(check_strokes(image, scale, scan), "") << scan.name << " at scale " << scale;
        }
        // The key-lock popup's top edge, below the header's right end.
        auto at = [&](int v) { return int(std::lround(v * scale)); };
        editor->pointer_move(at(922), at(16));  // "KEY OFF"
#ifdef _WIN32
        // The cursor itself goes there too: Windows follows a released capture with a move to
        // the cursor, which would otherwise take the release off the button.
        POINT cursor = {at(922), at(16)};
        ClientToScreen(reinterpret_cast<HWND>(editor->child()), &cursor);
        SetCursorPos(cursor.x, cursor.y);
#endif
        ASSERT_TRUE(editor->run_frames(2));
        editor->button(at(922), at(16), true);
        ASSERT_TRUE(editor->run_frames(2));
        editor->button(at(922), at(16), false);
        ASSERT_TRUE(editor->run_frames(3));
        editor->pointer_move(at(500), at(300));
        ASSERT_TRUE(editor->run_frames(5));
        const host::Image popup = save_picture(*editor, name.str() + "-popup");
        const StrokeScan top = {"popup top", 800, 24, true, 12, kLine, 1, {{25, 27, 31}}};
        EXPECT_EQ(check_strokes(popup, scale, top), "") << top.name << " at scale " << scale;
#ifdef _WIN32
        // The cursor left on the header would show a hover text (and its shadow over the scope)
        // in the next round's window: it goes to the corner, over nothing that answers.
        POINT corner = {0, 0};
        ClientToScreen(reinterpret_cast<HWND>(editor->child()), &corner);
        SetCursorPos(corner.x, corner.y);
#endif
    }
}

#ifndef _WIN32
// The host's own Xlib error handler: the plug-in's errors must never reach it, and it must be
// the one installed after every plug-in call.
int host_x_errors = 0;
int host_error_handler(Display*, XErrorEvent*) {
    ++host_x_errors;
    return 0;
}
#endif

class HostErrorHandler {
public:
    HostErrorHandler() {
#ifndef _WIN32
        host_x_errors = 0;
        previous_ = XSetErrorHandler(host_error_handler);
#endif
    }
    ~HostErrorHandler() {
#ifndef _WIN32
        EXPECT_EQ(XSetErrorHandler(previous_), &host_error_handler) << "the host's handler stays";
        EXPECT_EQ(host_x_errors, 0) << "no plug-in error reached the host's handler";
#endif
    }

private:
#ifndef _WIN32
    XErrorHandler previous_ = nullptr;
#endif
};

TEST(EditorWindow, TheHostsAnswersFollowTheGuiContract) {
    const HostErrorHandler host_handler;
    auto instance = new_instance();
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);
    const clap_plugin_gui_t& gui = *instance->gui;
    const clap_plugin_t* plugin = &instance->plugin();

    // destroy before anything was created or attached
    editor->gui_destroy();
    ASSERT_TRUE(editor->gui_create());
    editor->gui_destroy();

    ASSERT_TRUE(editor->gui_create());
    EXPECT_FALSE(editor->set_parent_handle(0x7ffffff0)) << "a window id that does not exist";
    EXPECT_FALSE(editor->set_parent_handle(0)) << "no window at all";
    ASSERT_TRUE(editor->set_parent()) << "a failed attach leaves the editor ready for a real one";
    EXPECT_FALSE(editor->set_parent()) << "a second set_parent while open";
    EXPECT_FALSE(gui.create(plugin, instance->gui == nullptr ? "" : "x", false));
    EXPECT_FALSE(editor->set_scale(1.0)) << "set_scale while open";
    const auto size = editor->get_size();
    ASSERT_TRUE(size);
    EXPECT_TRUE(gui.set_size(plugin, size->first, size->second));
    EXPECT_FALSE(gui.set_size(plugin, size->first + 1, size->second));
    EXPECT_FALSE(gui.set_size(plugin, size->first, size->second - 1));
    EXPECT_FALSE(gui.can_resize(plugin));
    EXPECT_TRUE(gui.hide(plugin));
    EXPECT_TRUE(gui.show(plugin));
    EXPECT_TRUE(editor->run_frames(3));
    editor->gui_destroy();
    editor->gui_destroy();
    EXPECT_EQ(editor->timers(), 0u) << "closing gives the host's timer back";
    EXPECT_EQ(editor->fds(), 0u);
    EXPECT_TRUE(editor->set_scale(1.25)) << "the scale may change again once closed";
}

// A parameter's id as the host sees it: h = h * 31 + byte, the top bit cleared.
clap_id param_id(std::string_view text) {
    uint32_t hash = 0;
    for (char c : text) hash = hash * 31 + uint8_t(c);
    return hash & 0x7fffffffu;
}

// The host sets a parameter, as automation or its own controls do: the page shows it.
void host_sets(host::Instance& instance, std::string_view id, double value) {
    host::InputEvents events;
    events.param_value(0, param_id(id), value);
    instance.flush(&events);
}

std::pair<uint32_t, uint32_t> size_of(const host::Image& image) { return {image.width, image.height}; }

TEST(EditorWindow, AStateLoadWhileOpenResizesTheWholeWindowWhenTheHostAgrees) {
    auto instance = new_instance();
    const std::vector<uint8_t> large = state_with_editor_size(*instance, "[1300,800]");
    const std::vector<uint8_t> zero = state_with_editor_size(*instance, "[0,0]");
    const std::vector<uint8_t> small = state_with_editor_size(*instance, "[800,500]");
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->open());
    ASSERT_TRUE(editor->run_frames(3));

    struct Case {
        const char* name;
        const std::vector<uint8_t>& state;
        std::pair<uint32_t, uint32_t> size;
    };
    const Case cases[] = {
        {"larger", large, {1300, 800}},
        {"no size at all", zero, {960, 630}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(instance->load(c.state));
        ASSERT_TRUE(editor->run_frames(5));
        EXPECT_EQ(editor->parent_size(), c.size) << "the host resized its window";
        EXPECT_EQ(editor->child_size(), c.size) << "the editor's window is the host's size";
        const host::Image image = save_picture(*editor, std::string("editor-loaded-") +
                                                            std::to_string(c.size.first));
        ASSERT_EQ(size_of(image), c.size);
        EXPECT_EQ(size_of(editor->captured()), c.size);
        // Painted to every edge: the host's black shows nowhere, the page gradient's bottom is in
        // the bottom corners.
        EXPECT_EQ(count_color(image, 0, 0, image.width, image.height, {0, 0, 0}, 0), 0);
        EXPECT_TRUE(near(image.at(image.width - 30, image.height - 2), kPageBottom))
            << rgb(image.at(image.width - 30, image.height - 2));
        // The help line at the bottom of the page, inside the window, its descenders clear of
        // the last rows.
        EXPECT_GT(count_color(image, 10, 600, 400, 630, {140, 146, 156}, 40),
                  50);
        int on_the_edge = 0;
        for (uint32_t y = image.height - 3; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width / 2; ++x) on_the_edge += image.at(x, y)[0] > 40;
        }
        EXPECT_EQ(on_the_edge, 0);
    }

    // A load that leaves the size as it is (below the smallest window, raised to it) asks the
    // host for nothing.
    const size_t requests = instance->record().resize_requests.size();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(instance->load(small));
    EXPECT_TRUE(editor->run_frames(2));
    EXPECT_EQ(instance->record().resize_requests.size(), requests);
}

TEST(EditorWindow, HideStopsDrawingAndShowDrawsAgain) {
    auto instance = new_instance();
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->open());
    ASSERT_TRUE(editor->run_frames(3));
    const clap_plugin_gui_t& gui = *instance->gui;
    const clap_plugin_t* plugin = &instance->plugin();
    EXPECT_TRUE(editor->child_visible());

    EXPECT_TRUE(gui.hide(plugin));
    ASSERT_TRUE(editor->run_frames(2));
    EXPECT_FALSE(editor->child_visible());
    const int drawn = editor->drawn_frames();
    host_sets(*instance, "mix", 0.25);  // the Mix knob turns
    ASSERT_TRUE(editor->run_frames(5)) << "the frames go on while hidden";
    EXPECT_EQ(editor->drawn_frames(), drawn) << "but nothing is drawn";

    EXPECT_TRUE(gui.show(plugin));
    ASSERT_TRUE(editor->run_frames(3));
    EXPECT_TRUE(editor->child_visible());
    EXPECT_GT(editor->drawn_frames(), drawn);
    const host::Image shown = save_picture(*editor, "editor-shown-again");
    EXPECT_GT(count_color(shown, 10, 4, 80, 30, {232, 233, 236}, 8), 50) << "the page is drawn";
}

TEST(EditorWindow, AWindowNobodySeesDrawsNothingAndIsDrawnAtOnceWhenSeenAgain) {
    auto instance = new_instance();
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->open());
    ASSERT_TRUE(editor->run_frames(30));
    const host::Image before = picture(*editor);

    struct Case {
        const char* name;
        void (*hide)(host::EditorHost&);
        void (*reveal)(host::EditorHost&);
        double mix;
    };
    const Case cases[] = {
        {"the host's window unmapped", [](host::EditorHost& e) { e.show_parent(false); },
         [](host::EditorHost& e) { e.show_parent(true); }, 0.25},
#ifndef _WIN32
        {"another window over the whole of it", [](host::EditorHost& e) { e.cover_parent(true); },
         [](host::EditorHost& e) { e.cover_parent(false); }, 0.75},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.hide(*editor);
        ASSERT_TRUE(editor->run_frames(2));
        const int drawn = editor->drawn_frames();
        host_sets(*instance, "mix", c.mix);  // the Mix knob turns
        ASSERT_TRUE(editor->run_frames(10)) << "the frames go on";
        EXPECT_EQ(editor->drawn_frames(), drawn) << "but nothing is drawn";

        c.reveal(*editor);
        ASSERT_TRUE(editor->run_frames(1));
        EXPECT_GT(editor->drawn_frames(), drawn) << "drawn in the first frame it is seen";
        ASSERT_TRUE(editor->run_frames(20));
        const host::Image seen = save_picture(*editor, std::string("editor-seen-again-") +
                                                           (c.mix < 0.5 ? "mapped" : "uncovered"));
        EXPECT_GT(count_color(seen, 10, 4, 80, 30, {232, 233, 236}, 8), 50) << "the page is drawn";
        EXPECT_NE(seen.rgba, before.rgba) << "with the knob where the host turned it";
    }
}

TEST(EditorWindow, EveryDevicePixelIsPaintedAtFractionalScales) {
    struct Case {
        const char* name;
        double scale;
        const char* stored;  // the size in the state, null for the default
        const char* resize_to;  // a size taken while open, null for none
        std::pair<uint32_t, uint32_t> size;  // as opened
    };
    const Case cases[] = {
        {"1041 x 651 at 1.5", 1.5, "[1041,651]", nullptr, {1562, 977}},
        {"1040 x 650 at 1.75", 1.75, nullptr, nullptr, {1820, 1138}},
        {"1041 x 651 at 1.25", 1.25, "[1041,651]", nullptr, {1301, 814}},
        {"resized to 1067 x 703 at 1.5", 1.5, nullptr, "[1067,703]", {1560, 975}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = new_instance();
        if (c.stored != nullptr) {
            ASSERT_TRUE(instance->load(state_with_editor_size(*instance, c.stored)));
        }
        auto editor = new_editor_host(*instance);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->open(c.scale));
        ASSERT_TRUE(editor->run_frames(3));
        EXPECT_EQ(editor->child_size(), c.size);
        if (c.resize_to != nullptr) {
            // Resized while open (as the grip resizes it): the host agrees, the window follows.
            ASSERT_TRUE(instance->load(state_with_editor_size(*instance, c.resize_to)));
            ASSERT_TRUE(editor->run_frames(5));
        }
        ASSERT_TRUE(editor->run_frames(20));
        std::ostringstream name;
        name << "editor-edges-" << c.scale << (c.resize_to != nullptr ? "-resized" : "");
        const host::Image image = save_picture(*editor, name.str());
        ASSERT_EQ(size_of(image), editor->child_size());
        const uint32_t w = image.width, h = image.height;
        EXPECT_EQ(count_color(image, 0, 0, w, h, {0, 0, 0}, 0), 0) << w << " x " << h;
        EXPECT_EQ(count_color(image, w - 1, 0, w, h, {0, 0, 0}, 0), 0) << "the last column";
        EXPECT_EQ(count_color(image, 0, 0, w, 1, {0, 0, 0}, 0), 0) << "the first row";
        // The first row is the page's top, as the row below it.
        int unlike = 0;
        for (uint32_t x = 0; x < w; ++x) unlike += near(image.at(x, 0), to_rgb(image.at(x, 1)), 8) ? 0 : 1;
        EXPECT_LT(unlike, int(w) / 50);
        // The scope card's fill ends at its outline: the page lies left of it (the card's
        // colours are 25 and up in red, the page's 20 and below) and above its top.
        const uint32_t left = uint32_t(std::lround(294 * c.scale)), top = uint32_t(std::lround(42 * c.scale));
        int outside = 0;
        for (uint32_t y = top; y < uint32_t(380 * c.scale); ++y) outside += image.at(left - 1, y)[0] > 22;
        for (uint32_t x = left; x < uint32_t(1000 * c.scale); ++x) outside += image.at(x, top - 1)[0] > 22;
        EXPECT_EQ(outside, 0) << "pixels of the card's fill outside its outline";
        EXPECT_TRUE(near(image.at(left, 200), {44, 47, 53}, 1)) << rgb(image.at(left, 200));
    }
}

TEST(EditorWindow, AFrameDrawnWhereItChangedIsTheFrameDrawnWhole) {
    // A note moves the meters, the scope, the playing step and the note panel; the window draws
    // only where they changed. Each such frame is drawn whole too, and the pictures compared.
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        auto instance = new_instance();
        ASSERT_TRUE(instance->activate(48000.0, 32, 512));
        ASSERT_TRUE(instance->start_processing());
        auto editor = new_editor_host(*instance, {.compare_whole = true});
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->open(scale));
        ASSERT_TRUE(editor->run_frames(20));
        test::play_sine(*instance, 240, [&](int block) {
            if (block % 2 == 1) {
                ASSERT_TRUE(editor->run_frames(1));
            }
            if (block == 120) editor->pointer_move(int(500 * scale), int(300 * scale));
        });
        // The levels fall once the Snapshots stop.
        ASSERT_TRUE(editor->run_frames(30));
        EXPECT_GT(editor->compared_frames(), 30) << "frames were drawn in part";
        EXPECT_EQ(editor->differing_frames(), 0) << "of " << editor->compared_frames();
        if (const auto& pair = editor->first_difference()) {
            std::ostringstream name;
            name << "editor-in-part-" << scale;
            test::write_picture(name.str(), pair->first);
            test::write_picture(name.str() + "-whole", pair->second);
        }
        std::ostringstream name;
        name << "editor-played-" << scale;
        const host::Image shown = save_picture(*editor, name.str());
        // What the window system shows is the last frame drawn.
        EXPECT_EQ(test::opaque(shown).rgba, test::opaque(editor->captured()).rgba);
    }
}

TEST(EditorWindow, AnIdleWindowDrawsOnlyWhatChangedOrWasLost) {
    auto instance = new_instance();
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->open());
    ASSERT_TRUE(editor->run_frames(30));
    const host::Image before = picture(*editor);
    const int drawn = editor->drawn_frames();
    ASSERT_TRUE(editor->run_frames(30));
    EXPECT_EQ(editor->drawn_frames(), drawn) << "nothing changed, nothing drawn";
    EXPECT_EQ(picture(*editor).rgba, before.rgba) << "the window keeps showing the page";

    editor->expose_child();
    ASSERT_TRUE(editor->run_frames(3));
    EXPECT_EQ(editor->drawn_frames(), drawn + 1) << "what was lost is drawn again, once";
    EXPECT_EQ(picture(*editor).rgba, before.rgba) << "the same pixels";

    host_sets(*instance, "mix", 0.25);
    ASSERT_TRUE(editor->run_frames(3));
    EXPECT_GT(editor->drawn_frames(), drawn + 1) << "a change is drawn";
    EXPECT_NE(picture(*editor).rgba, before.rgba);
}

TEST(EditorWindow, AWindowShownAgainIsDrawnWholeOnlyUntilItsSurfaceHasItsSize) {
    // A whole frame at scale 2 costs a tenth of a second of CPU under a software renderer: an
    // open, a resize, a show and an uncover draw a few frames, not a quarter of a second of them.
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto instance = new_instance();
        const std::vector<uint8_t> larger = state_with_editor_size(*instance, "[1100,700]");
        auto editor = new_editor_host(*instance);
        ASSERT_TRUE(editor);
        const clap_plugin_gui_t& gui = *instance->gui;
        const clap_plugin_t* plugin = &instance->plugin();
        struct Case {
            const char* name;
            std::function<void()> before;  // made ready, frames run
            std::function<void()> event;
            int most_drawn;  // in the 30 frames after the event
        };
        const Case cases[] = {
            // Whole, then ImGui placing the page's window of its own in its first frames.
            {"opened", [] {}, [&] { ASSERT_TRUE(editor->open(scale)); }, 3},
            {"resized", [] {}, [&] { ASSERT_TRUE(instance->load(larger)); }, 3},
            {"shown", [&] { gui.hide(plugin); }, [&] { gui.show(plugin); }, 1},
            {"mapped", [&] { editor->show_parent(false); }, [&] { editor->show_parent(true); }, 1},
#ifndef _WIN32
            {"uncovered", [&] { editor->cover_parent(true); },
             [&] { editor->cover_parent(false); }, 1},
#endif
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.before();
            if (editor->child() != 0) {
                ASSERT_TRUE(editor->run_frames(3));
            }
            const int drawn = editor->drawn_frames();
            c.event();
            ASSERT_TRUE(editor->run_frames(30));
            EXPECT_GE(editor->drawn_frames() - drawn, 1);
            EXPECT_LE(editor->drawn_frames() - drawn, c.most_drawn);
            std::ostringstream name;
            name << "editor-settled-" << c.name << "-" << scale;
            const host::Image image = save_picture(*editor, name.str());
            ASSERT_EQ(size_of(image), editor->child_size());
            EXPECT_EQ(count_color(image, 0, 0, image.width, image.height, {0, 0, 0}, 0), 0)
                << "painted to every edge";
            const auto at = [scale](uint32_t v) { return uint32_t(v * scale); };
            EXPECT_GT(count_color(image, at(10), at(4), at(80), at(30), {232, 233, 236}, 8),
                      int(50 * scale * scale))
                << "the page is drawn";
        }
    }
}

TEST(EditorWindow, HostileSizesAndScalesGiveAWindowTheSystemCanHold) {
    // Scales that would make the window vanish or grow past what X, Win32 and GL hold are
    // refused; the window opens at the scale before them.
    {
        auto instance = new_instance();
        auto editor = new_editor_host(*instance);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->gui_create());
        for (const double scale : {0.0, -1.0, std::nan(""), 1e-300, 100.0,
                                   std::numeric_limits<double>::infinity()}) {
            EXPECT_FALSE(editor->set_scale(scale)) << scale;
        }
        const auto size = editor->get_size();
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, (std::pair<uint32_t, uint32_t>{1040, 650}));
        editor->resize_parent(size->first, size->second);
        ASSERT_TRUE(editor->set_parent());
        ASSERT_TRUE(editor->run_frames(3));
        EXPECT_EQ(size_of(editor->captured()), *size);
    }
    // Sizes from a state open a window of at most 8192 x 8192, never of a side 0.
    struct Case {
        const char* stored;
        std::pair<uint32_t, uint32_t> size;
    };
    const Case cases[] = {
        {"[0,0]", {960, 630}},
        {"[100000,610]", {8192, 630}},
        {"[40000,30000]", {8192, 8192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        auto instance = new_instance();
        ASSERT_TRUE(instance->load(state_with_editor_size(*instance, c.stored)));
        // No read-back of 8192 x 8192 frames: the window's size and its frames are what counts.
        auto editor = new_editor_host(*instance, {.frame_capture = false});
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->open());
        EXPECT_EQ(editor->get_size(), c.size);
        editor->run_for(300ms);
        EXPECT_EQ(editor->child_size(), c.size);
        editor->gui_destroy();
        EXPECT_EQ(editor->child(), 0u);
    }
}

// The Level knob's centre at 1040 x 650, and its focus ring's radius (0.46 x 58 + 2).
constexpr int kLevelKnobX = 112, kLevelKnobY = 492;
constexpr double kFocusRingRadius = 28.68;

// Accent pixels on the Level knob's focus ring, in its upper half (where the value arc does not
// reach at the default value).
int focus_ring_pixels(const host::Image& image) {
    int count = 0;
    for (int y = kLevelKnobY - 32; y < kLevelKnobY - 6; ++y) {
        for (int x = kLevelKnobX - 32; x <= kLevelKnobX + 32; ++x) {
            const double d = std::hypot(double(x - kLevelKnobX), double(y - kLevelKnobY));
            if (std::abs(d - kFocusRingRadius) < 1.5 &&
                near(image.at(uint32_t(x), uint32_t(y)), kAccent, 90)) {
                ++count;
            }
        }
    }
    return count;
}

TEST(EditorWindow, TheWindowHoldsTheKeyboardOnlyWhileThePageUsesIt) {
    auto instance = new_instance();
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->open());
    ASSERT_TRUE(editor->run_frames(2));
    const uintptr_t child = editor->child();
    ASSERT_NE(child, 0u);
    const uintptr_t host_focus = editor->focused();
    ASSERT_NE(host_focus, child);

    // Clicks on empty space and on a button act without taking the keyboard.
    editor->click(450, 16);
    ASSERT_TRUE(editor->run_frames(3));
    EXPECT_EQ(editor->focused(), host_focus);
    editor->click(135, 438);  // the "Double" preset
    ASSERT_TRUE(editor->run_frames(3));
    EXPECT_EQ(editor->focused(), host_focus);
    EXPECT_EQ(focus_ring_pixels(picture(*editor)), 0);

    // A clicked knob holds it, for its arrows.
    editor->click(kLevelKnobX, kLevelKnobY);
    ASSERT_TRUE(editor->run_frames(3));
    EXPECT_EQ(editor->focused(), child);
    const host::Image focused = save_picture(*editor, "editor-knob-focused");
    EXPECT_GT(focus_ring_pixels(focused), 30) << "the focused knob's ring";
    const clap_id level = param_id("level-jitter");
    editor->press_key(host::EditorHost::Key::Up);
    ASSERT_TRUE(editor->run_frames(4));
    instance->flush();
    const auto value = instance->param_value(level);
    ASSERT_TRUE(value);
    EXPECT_NEAR(*value * 6.0, 2.0, 1e-4) << "Up adds 1 dB to the Level knob's default 1 dB";

    // Escape hands the keyboard back to the window that had it, at once.
    editor->press_key(host::EditorHost::Key::Escape);
    ASSERT_TRUE(editor->run_frames(2));
    EXPECT_EQ(editor->focused(), host_focus);
    EXPECT_EQ(focus_ring_pixels(picture(*editor)), 0);

    // Closing while it holds the keyboard gives it back too.
    editor->click(kLevelKnobX, kLevelKnobY);
    ASSERT_TRUE(editor->run_frames(3));
    ASSERT_EQ(editor->focused(), child);
    editor->gui_destroy();
    editor->run_for(50ms);
    EXPECT_EQ(editor->focused(), host_focus);
}

#ifndef _WIN32
// Remote desktops and xdotool send shift+Up as four events at once, Shift let go before the frame
// that sees Up: the step is still a tenth. (Posted Win32 messages leave the key state that a
// window reads its modifiers from, so the chord cannot be sent that way.)
TEST(EditorWindow, AChordWhoseShiftIsLetGoAtOnceKeepsItsShift) {
    auto instance = new_instance();
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->open());
    ASSERT_TRUE(editor->run_frames(2));
    editor->click(kLevelKnobX, kLevelKnobY);
    ASSERT_TRUE(editor->run_frames(3));
    ASSERT_EQ(editor->focused(), editor->child());
    editor->press_key_with_shift(host::EditorHost::Key::Up);
    ASSERT_TRUE(editor->run_frames(4));
    instance->flush();
    const auto value = instance->param_value(param_id("level-jitter"));
    ASSERT_TRUE(value);
    EXPECT_NEAR(*value * 6.0, 1.1, 1e-4) << "Shift+Up adds 0.1 dB to the default 1 dB";
}
#endif

TEST(EditorWindow, AValueTypedIntoAKnobsFieldReachesTheHost) {
    const struct {
        const char* picture;
        int field_x;  // the knob's centre, above its field
        const char* typed;
        const char* param;
        double min, max, expected;
    } cases[] = {
        {"editor-typed", 112, "3", "level-jitter", 0.0, 6.0, 3.0},
        // A comma is a decimal mark in the field, as many users type it.
        {"editor-typed-comma", 928, "2,5", "output", -12.0, 12.0, 2.5},
    };
    for (const auto& c : cases) {
        auto instance = new_instance();
        auto editor = new_editor_host(*instance, {.compare_whole = true});
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->open());
        ASSERT_TRUE(editor->run_frames(2));
        // A click on the knob's field turns it into a text field with its text chosen.
        constexpr int kFieldY = 563;
        editor->click(c.field_x, kFieldY);
        ASSERT_TRUE(editor->run_frames(6));
        editor->type_text(c.typed);
        ASSERT_TRUE(editor->run_frames(3));
        // While typed into, the field keeps its place with the unit after the typed text, and
        // the text cursor stands after the text: 2 px of 192, 222, 255, as tall as the text.
        const host::Image typing = save_picture(*editor, std::string(c.picture) + "-typing");
        constexpr std::array<int, 3> kTextCursor = {192, 222, 255};
        int left = 1040, right = -1, top = 650, bottom = -1;
        for (uint32_t y = kFieldY - 20; y < kFieldY + 20; ++y) {
            for (uint32_t x = uint32_t(c.field_x - 60); x < uint32_t(c.field_x + 60); ++x) {
                if (!near(typing.at(x, y), kTextCursor, 0)) continue;
                left = std::min(left, int(x)), right = std::max(right, int(x));
                top = std::min(top, int(y)), bottom = std::max(bottom, int(y));
            }
        }
        EXPECT_EQ(right - left + 1, 2) << c.picture;
        EXPECT_EQ(bottom - top + 1, 16) << c.picture;
        EXPECT_EQ(count_color(typing, uint32_t(left), uint32_t(top), uint32_t(right + 1),
                              uint32_t(bottom + 1), kTextCursor, 0),
                  32);
        // The cursor blinks, off and on again; a change drawn in part gives the same pixels as the
        // frame drawn whole.
        const int compared = editor->compared_frames();
        auto cursor_shown = [&] {
            return count_color(editor->captured(), uint32_t(left), uint32_t(top), uint32_t(right + 1),
                               uint32_t(bottom + 1), kTextCursor, 0) == 32;
        };
        for (const bool shown : {false, true}) {
            for (int i = 0; i < 100 && cursor_shown() != shown; ++i) editor->run_for(20ms);
            EXPECT_EQ(cursor_shown(), shown);
        }
        EXPECT_GT(editor->compared_frames(), compared);
        EXPECT_EQ(editor->differing_frames(), 0);
        editor->press_return();
        ASSERT_TRUE(editor->run_frames(6));
        instance->flush();  // the host takes the queued events
        ASSERT_TRUE(editor->run_frames(3));
        save_picture(*editor, c.picture);
        const auto value = instance->param_value(param_id(c.param));
        ASSERT_TRUE(value) << c.param;
        // A float parameter's host value is its normalized value.
        EXPECT_NEAR(c.min + *value * (c.max - c.min), c.expected, 1e-4) << c.param << " " << c.typed;
    }
}

TEST(EditorWindow, FramesRunWithoutAHostTimer) {
    auto instance = new_instance();
    auto editor = new_editor_host(*instance, {.timer_support = false, .posix_fd_support = false});
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->open());
    EXPECT_EQ(editor->timers(), 0u);
    EXPECT_TRUE(editor->run_frames(5)) << "frames through request_callback on the main thread";
    editor->gui_destroy();
    const int requests = instance->record().request_callback.load();
    editor->run_for(100ms);
    EXPECT_EQ(instance->record().request_callback.load(), requests) << "the ticking stopped";
}

#ifndef _WIN32
// Runs in a process of its own, which an alarm ends should it hang. Without timer-support the
// editor asks for main-thread callbacks from a thread of its own; this host takes a lock of its
// own in request_callback and holds it around gui.destroy while such a request waits for it.
// The exit code names the step that failed.
[[noreturn]] void destroy_while_a_callback_request_waits() {
    alarm(20);
    std::string error;
    auto instance = host::Instance::create(velto(), error);
    if (!instance) std::exit(2);
    auto editor = host::EditorHost::create(
        *instance, {.timer_support = false, .posix_fd_support = false}, error);
    if (!editor || !editor->open() || !editor->run_frames(3)) std::exit(3);
    host::HostRecord& record = instance->record();
    std::mutex host_lock;
    instance->host().set_callback_lock(&host_lock);
    {
        const std::lock_guard hold(host_lock);
        // What was asked for is served, so the editor asks again, and waits for the lock.
        instance->run_main_thread_callbacks();
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (record.request_callback_waiting.load() == 0) {
            if (std::chrono::steady_clock::now() > limit) std::exit(4);
            std::this_thread::sleep_for(1ms);
        }
        editor->gui_destroy();
    }
    while (record.request_callback_waiting.load() != 0) std::this_thread::sleep_for(1ms);
    const int requests = record.request_callback.load();
    editor->run_for(100ms);
    if (record.request_callback.load() != requests) std::exit(5);  // the asking stopped
    // A new window asks again, through the same lock, now free.
    if (!editor->open() || !editor->run_frames(3)) std::exit(6);
    editor->gui_destroy();
    instance->host().set_callback_lock(nullptr);
    editor.reset();
    instance.reset();
    std::exit(0);
}

TEST(EditorWindowDeathTest, AHostLockHeldAroundDestroyAndTakenInCallbackRequestsDoesNotHang) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(destroy_while_a_callback_request_waits(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(EditorWindow, TwoInstancesDrawTheirOwnWindows) {
    auto first = new_instance();
    auto second = new_instance();
    auto first_editor = new_editor_host(*first);
    auto second_editor = new_editor_host(*second);
    ASSERT_TRUE(first_editor && second_editor);
    ASSERT_TRUE(first_editor->open());
    ASSERT_TRUE(second_editor->open());
    // Side by side: a window that another covers whole is not drawn.
    second_editor->move_parent(0, 700);
    // Each host loop drives its own instance; both windows share the module's display.
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(first_editor->run_frames(1));
        ASSERT_TRUE(second_editor->run_frames(1));
    }
    second_editor->click((kAdvancedButton.x0 + kAdvancedButton.x1) / 2, 16);
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(first_editor->run_frames(1));
        ASSERT_TRUE(second_editor->run_frames(1));
    }
    EXPECT_GT(count_at(first_editor->captured(), kMainButton, kSelectionFill), 200);
    EXPECT_GT(count_at(second_editor->captured(), kAdvancedButton, kSelectionFill), 200);
    first_editor->gui_destroy();
    EXPECT_TRUE(second_editor->run_frames(3)) << "closing one window leaves the other drawing";
}

TEST(EditorWindow, AVanishedParentClosesTheWindowQuietly) {
    const HostErrorHandler host_handler;
    auto instance = new_instance();
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->open());
    ASSERT_TRUE(editor->run_frames(3));
    editor->destroy_parent();
    editor->run_for(200ms);
    const int frames = editor->captured_frames();
    editor->run_for(100ms);
    EXPECT_EQ(editor->captured_frames(), frames) << "no frames into a window that is gone";
    editor->gui_destroy();

    // A new parent takes a new window.
    auto fresh = new_editor_host(*instance);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->open());
    EXPECT_TRUE(fresh->run_frames(3));
}

// A host may answer a request of the editor's (a resize while the grip is dragged or a state
// loads, a flush while a knob is turned) by closing the editor, by opening it again in a new
// window, or by destroying the plug-in, all before it returns. Nothing of the old window may be
// touched afterwards (the sanitizer build and wine watch), and the host goes on as it chose.
TEST(EditorWindow, AHostMayCloseTheEditorFromInsideItsRequests) {
    enum class Request { GripDrag, StateLoad, KnobDrag };
    enum class Answer { Close, Reopen, DestroyPlugin };
    const struct {
        const char* name;
        Request request;
        Answer answer;
    } cases[] = {
        {"close while the grip is dragged", Request::GripDrag, Answer::Close},
        {"reopen while the grip is dragged", Request::GripDrag, Answer::Reopen},
        {"destroy while the grip is dragged", Request::GripDrag, Answer::DestroyPlugin},
        {"close while a state loads", Request::StateLoad, Answer::Close},
        {"reopen while a state loads", Request::StateLoad, Answer::Reopen},
        {"destroy while a state loads", Request::StateLoad, Answer::DestroyPlugin},
        {"close while a knob turns", Request::KnobDrag, Answer::Close},
        {"reopen while a knob turns", Request::KnobDrag, Answer::Reopen},
        {"destroy while a knob turns", Request::KnobDrag, Answer::DestroyPlugin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = new_instance();
        const std::vector<uint8_t> large = state_with_editor_size(*instance, "[1300,800]");
        auto editor = new_editor_host(*instance);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->open());
        ASSERT_TRUE(editor->run_frames(3));
        const uintptr_t first_window = editor->child();

        bool answered = false;
        bool reopened = false;
        auto answer = [&] {
            answered = true;
            switch (c.answer) {
                case Answer::Close: editor->gui_destroy(); break;
                case Answer::Reopen: reopened = editor->reopen_in_new_parent(); break;
                case Answer::DestroyPlugin: instance->destroy_plugin(); break;
            }
        };
        switch (c.request) {
            case Request::GripDrag:
                editor->on_resize_request = answer;
                drag(*editor, {1030, 640}, {1130, 700});
                break;
            case Request::StateLoad:
                editor->on_resize_request = answer;
                EXPECT_TRUE(instance->load(large));
                break;
            case Request::KnobDrag:
                editor->on_flush_request = answer;
                drag(*editor, {112, 520}, {112, 470});
                break;
        }
        editor->run_for(100ms);
        ASSERT_TRUE(answered) << "the editor made its request";

        switch (c.answer) {
            case Answer::Close: {
                const int frames = editor->captured_frames();
                editor->run_for(100ms);
                EXPECT_EQ(editor->captured_frames(), frames) << "no frames once closed";
                EXPECT_TRUE(editor->open()) << "a later open takes a new window";
                EXPECT_TRUE(editor->run_frames(3));
                break;
            }
            case Answer::Reopen: {
                ASSERT_TRUE(reopened) << "the editor opened again in the new parent";
                EXPECT_NE(editor->child(), 0u);
                EXPECT_NE(editor->child(), first_window);
                ASSERT_TRUE(editor->run_frames(3)) << "the new window draws";
                const host::Image image = editor->captured();
                EXPECT_TRUE(near(image.at(600, 2), kPageTop)) << rgb(image.at(600, 2));
                break;
            }
            case Answer::DestroyPlugin:
                // The host hears no more from the plug-in: no timer of it is left.
                EXPECT_EQ(editor->timers(), 0u);
                EXPECT_EQ(editor->fds(), 0u);
                break;
        }
    }
}

#ifndef _WIN32
long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(EditorWindow, OpeningAndClosingAHundredTimesLeaksNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "resident memory cannot be compared under AddressSanitizer, whose quarantine "
                    "keeps freed memory";
#endif
    auto instance = new_instance();
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);
    auto cycle = [&] {
        ASSERT_TRUE(editor->open());
        ASSERT_TRUE(editor->run_frames(2));
        editor->gui_destroy();
    };
    for (int i = 0; i < 10; ++i) cycle();
    const long before = resident_kb();
    // What one open window holds (ImGui context, font atlas, GL context and objects, window).
    ASSERT_TRUE(editor->open());
    ASSERT_TRUE(editor->run_frames(2));
    RecordProperty("open_window_kb", std::to_string(resident_kb() - before));
    editor->gui_destroy();
    for (int i = 0; i < 100; ++i) cycle();
    const long after = resident_kb();
    RecordProperty("resident_growth_kb", std::to_string(after - before));
    // One window's context, atlas and GL objects come to several megabytes: a leak per cycle
    // would add up to far more than this.
    EXPECT_LT(after - before, 2048) << before << " KB before, " << after << " KB after";
}

// A host that draws its own interface with OpenGL: its GLX context, on a connection of its own,
// stays current on the main thread, with textures 1 and 2 (the first names of any context, so the
// editor's own context has textures of the same names) filled with a colour of their own.
class HostGlContext {
public:
    HostGlContext() {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE,
                                  GLX_RGBA_BIT, None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display_, DefaultScreen(display_), attributes,
                                                 &count);
        if (configs == nullptr || count == 0) return;
        const int size[] = {GLX_PBUFFER_WIDTH, 4, GLX_PBUFFER_HEIGHT, 4, None};
        pbuffer_ = glXCreatePbuffer(display_, configs[0], size);
        context_ = glXCreateNewContext(display_, configs[0], GLX_RGBA_TYPE, nullptr, True);
        XFree(configs);
        if (context_ == nullptr || !make_current()) return;
        glGenTextures(2, textures_);
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         kColors[i].data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~HostGlContext() {
        if (display_ == nullptr) return;
        if (context_ != nullptr) {
            glXMakeContextCurrent(display_, None, None, nullptr);
            glXDestroyContext(display_, context_);
        }
        if (pbuffer_ != 0) glXDestroyPbuffer(display_, pbuffer_);
        XCloseDisplay(display_);
    }
    HostGlContext(const HostGlContext&) = delete;
    HostGlContext& operator=(const HostGlContext&) = delete;

    bool make_current() {
        return glXMakeContextCurrent(display_, pbuffer_, pbuffer_, context_) == True;
    }
    bool ready() const { return textures_[0] == 1 && textures_[1] == 2; }

    // Whether the context is current still, with both textures and their colours.
    void expect_intact(const std::string& when) const {
        EXPECT_EQ(glXGetCurrentContext(), context_) << when << ": the host's context is current";
        for (int i = 0; i < 2; ++i) {
            const GLuint name = textures_[i];
            EXPECT_TRUE(glIsTexture(name)) << when << ": texture " << name << " is there";
            std::array<uint8_t, 4> texel = {};
            glBindTexture(GL_TEXTURE_2D, name);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            EXPECT_EQ(texel, kColors[i]) << when << ": texture " << name << " keeps its colour";
        }
    }

private:
    static constexpr std::array<std::array<uint8_t, 4>, 2> kColors = {
        std::array<uint8_t, 4>{10, 200, 30, 255}, std::array<uint8_t, 4>{250, 5, 120, 255}};
    Display* display_ = nullptr;
    GLXPbuffer pbuffer_ = 0;
    GLXContext context_ = nullptr;
    GLuint textures_[2] = {};
};

// The editor's window goes while the host's own GL context is current: with its parent (the
// host closing it at once, before the editor could hear of it, or some frames later), or with
// its X connection. The editor's GL objects must go with its own context, and the host's
// context, its textures and their contents stay as they were.
TEST(EditorWindow, AWindowThatGoesLeavesTheHostsGlContextAlone) {
    enum class Loss { ParentAtOnce, ParentThenFrames, Connection };
    const struct {
        const char* name;
        Loss loss;
    } cases[] = {
        {"parent destroyed, editor closed at once", Loss::ParentAtOnce},
        {"parent destroyed, frames, editor closed", Loss::ParentThenFrames},
        {"connection lost, frames, editor closed", Loss::Connection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostGlContext host_gl;
        ASSERT_TRUE(host_gl.ready());
        auto instance = new_instance();
        auto editor = new_editor_host(*instance);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->open());
        ASSERT_TRUE(editor->run_frames(3));
        host_gl.expect_intact("while the editor draws");
        switch (c.loss) {
            case Loss::ParentAtOnce:
                editor->destroy_parent();
                break;
            case Loss::ParentThenFrames:
                editor->destroy_parent();
                editor->run_for(100ms);
                break;
            case Loss::Connection:
                editor->lose_plugin_connection();
                editor->run_for(100ms);
                EXPECT_EQ(editor->timers(), 0u) << "the editor closed itself";
                break;
        }
        editor->gui_destroy();
        host_gl.expect_intact("after the editor closed");
    }
}

// Heap in use, mapped blocks included.
size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Each cycle's window loses its connection, and the next opens a new one: whatever a window
// holds (its GL context's memory above all) goes with it, and so does a failed connection.
TEST(EditorWindow, ConnectionsLostFortyTimesLeakNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in its quarantine";
#endif
    auto instance = new_instance();
    auto editor = new_editor_host(*instance);
    ASSERT_TRUE(editor);
    auto cycle = [&] {
        ASSERT_TRUE(editor->open());
        ASSERT_TRUE(editor->run_frames(2));
        editor->lose_plugin_connection();
        editor->run_for(50ms);
        ASSERT_EQ(editor->fds(), 0u) << "the editor closed itself";
        editor->gui_destroy();
    };
    for (int i = 0; i < 3; ++i) cycle();
    const size_t before = heap_in_use();
    constexpr int kCycles = 40;
    for (int i = 0; i < kCycles; ++i) cycle();
    const double growth_kb = (double(heap_in_use()) - double(before)) / 1024.0 / kCycles;
    RecordProperty("heap_growth_per_cycle_kb", std::to_string(growth_kb));
    // A window's GL context alone holds megabytes.
    EXPECT_LT(growth_kb, 50.0) << "heap growth per cycle in KB";
}

// Runs in a process of its own: the module's display connection is opened once per process.
[[noreturn]] void open_without_display() {
    unsetenv("DISPLAY");
    std::string error;
    auto instance = host::Instance::create(velto(), error);
    if (!instance) std::exit(2);
    const clap_plugin_gui_t& gui = *instance->gui;
    const clap_plugin_t* plugin = &instance->plugin();
    if (!gui.create(plugin, CLAP_WINDOW_API_X11, false)) std::exit(3);
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = 0x200001;
    const bool attached = gui.set_parent(plugin, &window);
    gui.destroy(plugin);
    std::exit(attached ? 4 : 0);
}

TEST(EditorWindowDeathTest, NoDisplayRefusesTheWindowAndKeepsTheHostRunning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(open_without_display(), ::testing::ExitedWithCode(0), "");
}

// The process-wide Xlib IO error handler installed now.
XIOErrorHandler installed_io_handler() {
    const XIOErrorHandler installed = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(installed);
    return installed;
}

// Runs in a process of its own, on an X server of its own, which it ends while the editor is open
// and the audio thread runs. The host keeps its own connection and its own Xlib handlers (which
// return, so that the host survives the loss of its connection): the plug-in must neither end
// the process nor take the host's handler away, and everything must tear down afterwards.
// The exit code names the step that failed.
[[noreturn]] void lose_the_x_server() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) std::exit(10);
    const pid_t server = fork();
    if (server == 0) {
        close(pipe_fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(pipe_fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
               "1280x800x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string number;
    char ch = 0;
    while (read(pipe_fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(pipe_fds[0]);
    if (number.empty()) std::exit(11);
    setenv("DISPLAY", (":" + number).c_str(), 1);

    bool server_running = true;
    auto end_server = [&] {
        if (!std::exchange(server_running, false)) return;
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
    };
    std::string error;
    auto instance = host::Instance::create(velto(), error);
    if (!instance || !instance->activate(48000.0, 32, 256) || !instance->start_processing()) {
        end_server();
        std::exit(12);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(256, 0.1f), right(256, 0.1f);
        float* channels[2] = {left.data(), right.data()};
        while (!stop.load()) {
            host::ProcessCall call;
            call.frames = 256;
            call.channels = 2;
            call.inputs = channels;
            call.outputs = channels;
            instance->process(call);
            ++blocks;
            std::this_thread::sleep_for(1ms);
        }
    });
    auto finish = [&](int code) {
        stop = true;
        audio.join();
        end_server();
        std::exit(code);
    };
    auto editor = host::EditorHost::create(*instance, {.survive_lost_server = true}, error);
    const XIOErrorHandler host_handler = installed_io_handler();
    if (!editor || !editor->open() || !editor->run_frames(5)) finish(13);
    if (installed_io_handler() != host_handler) finish(14);

    end_server();
    // The host's loop goes on: the plug-in's connection hangs up, the host's own does too.
    editor->run_for(300ms);
    const int frames = editor->captured_frames();
    const int blocks_before = blocks.load();
    editor->run_for(200ms);
    if (editor->captured_frames() != frames) finish(15);  // no frames into a lost connection
    if (editor->timers() != 0 || editor->fds() != 0) finish(16);  // nor host callbacks
    if (blocks.load() <= blocks_before) finish(17);  // the audio goes on
    // The handler the host installed is the one installed still.
    if (installed_io_handler() != host_handler) finish(18);

    editor->gui_destroy();
    stop = true;
    audio.join();
    instance->stop_processing();
    instance->deactivate();
    editor.reset();
    instance.reset();
    // Unloading the plug-in (at exit) closes its connection.
    std::exit(0);
}

TEST(EditorWindowDeathTest, AnXServerThatGoesAwayLeavesTheHostRunning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(lose_the_x_server(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
