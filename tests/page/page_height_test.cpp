// The smallest editor window against the page laid out in it: the whole page, help line
// included, fits, in every view and whatever the note panel shows.
#include "plugins/common/ui/palette.h"
#include "src/editor.h"
#include "tests/page/page_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(SmallestWindow, HoldsTheWholePageDownToTheHelpLine) {
    const ImVec2 smallest(float(velto::EDITOR_MIN_SIZE.width), float(velto::EDITOR_MIN_SIZE.height));
    for (const bool advanced : {false, true}) {
        for (const bool note : {false, true}) {
            SCOPED_TRACE(std::string(advanced ? "ADVANCED" : "MAIN") + (note ? ", a note" : ""));
            page_test::PageFrames page(smallest);
            page.state.advanced = advanced;
            if (note) {
                page.state.snapshot.note_shown = true;
                page.state.snapshot.frequency_hz = 55.0f;
                page.state.snapshot.note = 33;
            }
            ImRect help;
            // editor_body draws the help line last.
            page.body = [&] {
                ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
                ImGui::SetNextWindowSize(smallest);
                ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
                ImGui::Begin("page", nullptr,
                             ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings);
                ImGui::PopStyleVar();
                velto::editor_body(page.settings, page.state);
                help = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                ImGui::End();
            };
            const ImDrawData& drawn = page.run(3);
            // The smallest height is what the page needs, not more: the help line rises into
            // the space above it to keep its descenders off the window's last rows.
            EXPECT_EQ(help.Max.y, smallest.y - velto::HELP_LINE_BOTTOM_MARGIN);
            const auto text = page_test::painted(drawn, ui::Palette::text_dim, help);
            ASSERT_TRUE(text) << "the help line is drawn";
            EXPECT_GE(text->Min.y, help.Min.y);
            EXPECT_LE(text->Max.y, smallest.y - velto::HELP_LINE_BOTTOM_MARGIN);
            // and stays below the separator, in the spacing before the line.
            EXPECT_GE(help.Min.y, smallest.y - ui::BODY_TEXT_SIZE - ui::ITEM_SPACING_Y);
        }
    }
}

}  // namespace
