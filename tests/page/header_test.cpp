#include "plugins/common/ui/palette.h"
#include "plugins/velto/ui/page_widgets.h"
#include "plugins/velto/ui/pitch_source.h"
#include "tests/page/page_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using velto::Settings;
using velto::Source;
using dsp::Scale;

constexpr float kRight = 1032.0f;  // the harness window's content edge

// The header alone at the harness window's cursor.
struct HeaderFrames : page_test::Frames {
    Settings settings = Settings::defaults();
    bool advanced = false;
    bool with_flag = true;
    HeaderFrames()
        : Frames([this] {
              velto::header_bar("VELTO", "CYCLE TEXTURE", with_flag ? &advanced : nullptr,
                                settings.source, settings.pitch, settings.bypass);
          }) {
        run();
    }
    float row_mid() const { return 8.0f + 13.0f; }
    ImVec2 bypass() const {
        return ImVec2(kRight - velto::page::framed_text_size("BYPASS", 13.0f).x / 2.0f, row_mid());
    }
    float detail_right() const {
        return kRight - velto::page::framed_text_size("BYPASS", 13.0f).x - 10.0f - 6.0f - 10.0f;
    }
    ImVec2 detail() const {
        const std::string text = *velto::detail_button_text(settings.source, settings.pitch);
        return ImVec2(detail_right() - velto::page::framed_text_size(text, 13.0f).x / 2.0f, row_mid());
    }
    // A source option's centre; options stand left of the detail button (if any).
    ImVec2 option(const char* label) const {
        float x = detail_right();
        if (const auto text = velto::detail_button_text(settings.source, settings.pitch)) {
            x -= velto::page::framed_text_size(*text, 13.0f).x + 10.0f;
        }
        for (const char* l : {"NOTE", "MIDI", "AUDIO"}) {
            const float w = velto::page::framed_text_size(l, 13.0f).x;
            if (std::strcmp(l, label) == 0) return ImVec2(x - w / 2.0f, row_mid());
            x -= w + 10.0f;
        }
        return ImVec2(-1.0f, -1.0f);
    }
    const ImDrawList* popup() const {
        for (int l = 0; l < last->CmdListsCount; ++l) {
            const char* owner = last->CmdLists[l]->_OwnerName;
            if (owner && std::strstr(owner, "pitch-detail")) return last->CmdLists[l];
        }
        return nullptr;
    }
};

TEST(Header, BypassFlipsOncePerClickAndShowsSelected) {
    HeaderFrames f;
    const ImRect bypass_area(f.bypass() - ImVec2(40, 15), f.bypass() + ImVec2(40, 15));
    EXPECT_FALSE(page_test::painted(*f.last, ui::ThemeColors::selection_fill, bypass_area));
    f.click(f.bypass());
    EXPECT_TRUE(f.settings.bypass);
    f.move(ImVec2(300.0f, 300.0f));
    EXPECT_TRUE(page_test::painted(*f.last, ui::ThemeColors::selection_fill, bypass_area));
    f.click(f.bypass());
    EXPECT_FALSE(f.settings.bypass);
}

TEST(Header, ViewToggleOnlyWithAFlag) {
    for (const bool with_flag : {true, false}) {
        HeaderFrames f;
        f.with_flag = with_flag;
        const ImDrawData& data = f.run();
        // MAIN is selected: the only selection fill left of the pitch-source block.
        const bool toggle = page_test::painted(data, ui::ThemeColors::selection_fill,
                                               ImRect(0.0f, 0.0f, 500.0f, 60.0f))
                                .has_value();
        EXPECT_EQ(toggle, with_flag);
    }
}

TEST(Header, TooltipsLeaveTheHelpLineAlone) {
    page_test::PageFrames page;
    // The page's header spans the whole width from 2 px below the top; the header alone stands
    // inside the harness window's 8 px padding.
    HeaderFrames header;
    for (const ImVec2 p : {header.bypass(), header.detail(), header.option("MIDI")}) {
        page.move(p + ImVec2(8.0f, -6.0f));
        page.run(2);
        EXPECT_EQ(page.state.help, velto::DEFAULT_HELP_TEXT) << p.x;
        bool tooltip = false;
        for (int l = 0; l < page.last->CmdListsCount; ++l) {
            const char* owner = page.last->CmdLists[l]->_OwnerName;
            tooltip = tooltip || (owner && std::strstr(owner, "##Tooltip"));
        }
        EXPECT_TRUE(tooltip) << p.x;
    }
}

TEST(PitchSource, DetailButtonTexts) {
    const struct {
        Source source;
        Scale scale;
        bool bends;
        uint8_t note;
        const char* text;  // nullptr: no button
    } cases[] = {
        {Source::Audio, Scale::Off, false, 29, "KEY OFF"},
        {Source::Audio, Scale::Off, true, 29, "BENDS"},
        {Source::Audio, Scale::Minor, false, 29, "F MIN"},
        {Source::Audio, Scale::Major, true, 30, "F# MAJ"},
        {Source::Audio, Scale::RootOnly, false, 33, "A ROOT"},
        {Source::Note, Scale::Minor, false, 29, "F1"},
        {Source::Midi, Scale::Minor, false, 29, nullptr},
    };
    for (const auto& c : cases) {
        const dsp::Pitch pitch{c.bends, c.scale, c.note};
        const auto text = velto::detail_button_text(c.source, pitch);
        ASSERT_EQ(text.has_value(), c.text != nullptr) << int(c.source);
        if (c.text) {
            EXPECT_EQ(*text, c.text);
        }
    }
    EXPECT_EQ(velto::pitch_status_text(Source::Audio, {false, Scale::Major, 29}),
              "detecting pitch, key F major");
    EXPECT_EQ(velto::pitch_status_text(Source::Audio, {false, Scale::RootOnly, 33}),
              "detecting pitch, key A root only");
    EXPECT_EQ(velto::pitch_status_text(Source::Note, {false, Scale::Off, 29}), "fixed on F1");
    EXPECT_EQ(velto::pitch_status_text(Source::Audio, {true, Scale::Off, 29}), "detecting pitch");
    EXPECT_EQ(velto::pitch_status_text(Source::Midi, {true, Scale::Off, 29}), "following MIDI");
}

TEST(PitchSource, PopupOpensAndCloses) {
    const struct {
        const char* name;
        std::function<void(HeaderFrames&)> close;
    } cases[] = {
        {"second click", [](HeaderFrames& f) { f.click(f.detail()); }},
        {"Escape", [](HeaderFrames& f) { f.key(fw::GuiKey::Escape); }},
        {"click elsewhere", [](HeaderFrames& f) { f.click(ImVec2(400.0f, 400.0f)); }},
    };
    for (const auto& c : cases) {
        HeaderFrames f;
        EXPECT_FALSE(f.popup()) << c.name;
        f.click(f.detail());
        ASSERT_TRUE(f.popup()) << c.name;
        // Below the button.
        const ImRect area(f.popup()->VtxBuffer[0].pos, f.popup()->VtxBuffer[0].pos);
        EXPECT_GT(area.Min.y, f.row_mid()) << c.name;
        // Opened by a click, it leaves the keyboard to the host.
        EXPECT_FALSE(f.harness.keyboard_wanted()) << c.name;
        c.close(f);
        EXPECT_FALSE(f.popup()) << c.name;
        EXPECT_FALSE(f.harness.keyboard_wanted()) << c.name;
    }
}

TEST(PitchSource, TheDetailButtonsHoverTextHidesWhileItsPopupIsOpen) {
    for (const Source source : {Source::Audio, Source::Note}) {
        HeaderFrames f;
        f.settings.source = source;
        auto tooltip = [&] {
            for (int l = 0; l < f.last->CmdListsCount; ++l) {
                const char* owner = f.last->CmdLists[l]->_OwnerName;
                if (owner && std::strstr(owner, "##Tooltip") && f.last->CmdLists[l]->VtxBuffer.Size > 0) {
                    return true;
                }
            }
            return false;
        };
        f.move(f.detail());
        f.run(2);
        EXPECT_TRUE(tooltip()) << int(source);
        f.click(f.detail());  // the pointer stays on the button
        ASSERT_TRUE(f.popup()) << int(source);
        EXPECT_FALSE(tooltip()) << int(source);
        f.click(f.detail());
        EXPECT_FALSE(f.popup()) << int(source);
        f.run(1);  // the popup that was on show in the frame before hides hover texts behind it
        EXPECT_TRUE(tooltip()) << int(source);
    }
}

TEST(PitchSource, ClickInsideKeepsThePopupAndActs) {
    HeaderFrames f;
    f.click(f.detail());
    ASSERT_TRUE(f.popup());
    // The popup's first row is the key lock: caption, then "off minor major root only".
    ImRect area(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const ImDrawVert& v : f.popup()->VtxBuffer) area.Add(v.pos);
    const float caption = velto::page::text_size("KEY LOCK", ui::FontFamily::Regular, 11.0f).y;
    const float row = velto::page::framed_text_size("off", 12.0f).y;
    const float off = velto::page::framed_text_size("off", 12.0f).x;
    const float minor = velto::page::framed_text_size("minor", 12.0f).x;
    const ImVec2 at(area.Min.x + 6.0f + off + 10.0f + minor / 2.0f,
                    area.Min.y + 6.0f + caption + 8.0f + row / 2.0f);

    f.click(at);
    EXPECT_EQ(f.settings.pitch.scale, Scale::Minor);
    EXPECT_TRUE(f.popup());
}

TEST(PitchSource, ClickOnASourceClosesThePopupAndChangesTheSourceInOneFrame) {
    HeaderFrames f;
    f.click(f.detail());
    ASSERT_TRUE(f.popup());
    const ImVec2 midi = f.option("MIDI");
    f.harness.move(midi.x, midi.y);
    f.harness.press();
    f.harness.release();
    f.run();  // press
    EXPECT_EQ(f.settings.source, Source::Audio);
    EXPECT_TRUE(f.popup());
    f.run();  // release: the click
    EXPECT_EQ(f.settings.source, Source::Midi);
    EXPECT_FALSE(f.popup());
    f.run();
    EXPECT_FALSE(f.popup());
}

// A picker alone at the harness window's cursor: note boxes 30 px wide at 40 px steps.
struct PickerFrames : page_test::Frames {
    dsp::Pitch pitch;
    PickerFrames(uint8_t note) : Frames([this] { velto::note_picker(pitch, true); }) {
        pitch.note = note;
        run();
    }
    static ImVec2 box(int index) {
        const int column = index % 6;
        const int row = index / 6;
        return ImVec2(8.0f + 40.0f * float(column) + 15.0f, 8.0f + 30.0f * float(row) + 11.0f);
    }
    // The octave row: OCTAVE, −, number, +.
    ImVec2 octave_button(bool plus) const {
        const float y = 8.0f + 2.0f * 30.0f + velto::page::framed_text_size("+", 16.0f).y / 2.0f;
        const float button = velto::page::framed_text_size("+", 16.0f).x;
        float x = 8.0f + velto::page::text_size("OCTAVE", ui::FontFamily::Regular, 11.0f).x + 10.0f;
        if (!plus) return ImVec2(x + button / 2.0f, y);
        char number[8];
        std::snprintf(number, sizeof number, "%d", pitch.note / 12 - 1);
        x += button + 10.0f + velto::page::text_size(number, ui::FontFamily::Monospace, 12.0f).x + 10.0f;
        return ImVec2(x + button / 2.0f, y);
    }
};

TEST(NotePicker, NotesAndOctaves) {
    const struct {
        uint8_t note;
        int index;  // note box clicked, or -1 (minus) / -2 (plus)
        uint8_t result;
    } cases[] = {
        {12, 11, 23},  // B in octave base 12
        {29, 9, 33},   // A from F1
        {72, 0, 72},  {72, 11, 72}, {72, 5, 72},  // every box stays at 72
        {23, -1, 23}, {24, -1, 12},
        {60, -2, 72}, {61, -2, 61},
    };
    for (const auto& c : cases) {
        PickerFrames f(c.note);
        const ImVec2 at = c.index >= 0 ? PickerFrames::box(c.index) : f.octave_button(c.index == -2);
        f.click(at);
        EXPECT_EQ(int(f.pitch.note), int(c.result)) << int(c.note) << " " << c.index;
    }
}

}  // namespace

namespace {

const ImDrawList* tooltip_list(const ImDrawData& data) {
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const char* owner = data.CmdLists[l]->_OwnerName;
        if (owner && std::strstr(owner, "##Tooltip") && data.CmdLists[l]->VtxBuffer.Size > 0) {
            return data.CmdLists[l];
        }
    }
    return nullptr;
}

// While the key-lock popup is open, the header's other widgets show no hover texts (the BYPASS
// one would cover the popup's key-lock row); the popup's own controls still do.
TEST(PitchSource, NoOtherHoverTextsWhileThePopupIsOpen) {
    HeaderFrames f;
    f.click(f.detail());
    ASSERT_TRUE(f.popup());
    for (const ImVec2 at : {f.bypass(), f.option("AUDIO"), f.option("MIDI")}) {
        f.move(at);
        f.run(3);
        EXPECT_FALSE(tooltip_list(*f.last)) << at.x;
    }
    const ImGuiWindow* popup = ImGui::FindWindowByName(f.popup()->_OwnerName);
    ASSERT_TRUE(popup);
    const float caption = velto::page::text_size("KEY LOCK", ui::FontFamily::Regular, 11.0f).y;
    const float row = velto::page::framed_text_size("off", 12.0f).y;
    f.move(ImVec2(popup->Pos.x + 6.0f + 8.0f, popup->Pos.y + 6.0f + caption + 8.0f + row / 2.0f));
    f.run(3);
    EXPECT_TRUE(tooltip_list(*f.last)) << "the popup's \"off\" explains itself";
}

// The vertices of a draw list in exactly one colour, in drawing order.
std::vector<ImVec2> vertices(const ImDrawList& list, ImU32 color) {
    std::vector<ImVec2> out;
    for (const ImDrawVert& v : list.VtxBuffer) {
        if (v.col == color) out.push_back(v.pos);
    }
    return out;
}

ImRect bounds(const std::vector<ImVec2>& points) {
    ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const ImVec2& p : points) box.Add(p);
    return box;
}

// Popups and tooltips lie on a shadow 6 px right and 10 px down, blurred over 8 px, black at
// alpha 96, drawn before their fill; tooltips have the popups' 6 px corners.
TEST(PitchSource, PopupsAndTooltipsHaveTheirShadowAndRoundedCorners) {
    const ImU32 shadow = IM_COL32(0, 0, 0, 96);
    const ImU32 faded = IM_COL32(0, 0, 0, 0);
    const ImU32 fill = ImGui::ColorConvertFloat4ToU32(ImVec4(25 / 255.0f, 27 / 255.0f, 31 / 255.0f, 1.0f));
    for (const bool tooltip : {false, true}) {
        HeaderFrames f;
        if (tooltip) {
            f.move(f.bypass());
            f.run(3);
        } else {
            f.click(f.detail());
            f.move(ImVec2(300, 300));
            f.run(2);
        }
        const ImDrawList* list = tooltip ? tooltip_list(*f.last) : f.popup();
        ASSERT_TRUE(list) << tooltip;
        const ImGuiWindow* window = ImGui::FindWindowByName(list->_OwnerName);
        ASSERT_TRUE(window) << tooltip;
        const ImVec2 min = window->Pos, max = window->Pos + window->Size;
        // Full strength over the shape moved by the offset, nothing 8 px beyond it.
        const ImRect core = bounds(vertices(*list, shadow));
        EXPECT_NEAR(core.Min.x, min.x + 6.0f, 0.01f) << tooltip;
        EXPECT_NEAR(core.Min.y, min.y + 10.0f, 0.01f) << tooltip;
        EXPECT_NEAR(core.Max.x, max.x + 6.0f, 0.01f) << tooltip;
        EXPECT_NEAR(core.Max.y, max.y + 10.0f, 0.01f) << tooltip;
        const ImRect edge = bounds(vertices(*list, faded));
        EXPECT_NEAR(edge.Min.x, min.x + 6.0f - 8.0f, 0.01f) << tooltip;
        EXPECT_NEAR(edge.Max.y, max.y + 10.0f + 8.0f, 0.01f) << tooltip;
        // The shadow first, then the fill over it, its corners rounded by 6 px: no fill vertex
        // at a corner, the arc's middle 6·(√2 − 1) from it (and the fill's soft edge half a pixel
        // further in).
        size_t first_fill = list->VtxBuffer.Size, last_shadow = 0;
        for (int i = 0; i < list->VtxBuffer.Size; ++i) {
            if (list->VtxBuffer[i].col == fill) first_fill = std::min(first_fill, size_t(i));
            if (list->VtxBuffer[i].col == shadow) last_shadow = size_t(i);
        }
        EXPECT_LT(last_shadow, first_fill) << tooltip;
        bool corner = false;
        float nearest = FLT_MAX;
        for (const ImVec2& p : vertices(*list, fill)) {
            corner |= std::fabs(p.x - min.x) < 0.6f && std::fabs(p.y - min.y) < 0.6f;
            nearest = std::min(nearest, std::hypot(p.x - min.x, p.y - min.y));
        }
        EXPECT_FALSE(corner) << tooltip << ": rounded";
        EXPECT_NEAR(nearest, 6.0f * (std::sqrt(2.0f) - 1.0f) + 0.5f * std::sqrt(2.0f), 0.3f) << tooltip;
    }
}

}  // namespace
