/*
 * Checks the editor window's saved size text. editor_size_from_json accepts an object whose one
 * "size" member is an array of exactly two whole numbers that fit 32 bits, or a bare array holding
 * only that pair, skipping other members, and refuses the rest; editor_size_to_json writes the
 * object form back.
 */
#include "src/editor_window.h"

#include <gtest/gtest.h>

namespace {

TEST(EditorSizeJson, ReadsTheObjectAndTheArrayForm) {
    struct Case {
        const char* text;
        std::optional<fw::WindowSize> size;
    };
    const Case cases[] = {
        {R"({"size":[1040,650]})", fw::WindowSize{1040, 650}},
        {R"({"size":[800,500]})", fw::WindowSize{800, 500}},
        {R"( {"x":{"y":[1]},"size":[1,2],"z":null} )", fw::WindowSize{1, 2}},
        {R"([[800,500]])", fw::WindowSize{800, 500}},
        {R"({"size":[4294967295,0]})", fw::WindowSize{4294967295u, 0}},
        {R"({"size":[4294967296,500]})", std::nullopt},
        {R"({"size":[-1,500]})", std::nullopt},
        {R"({"size":[800.5,500]})", std::nullopt},
        {R"({"size":[800,500,1]})", std::nullopt},
        {R"({"size":[800]})", std::nullopt},
        {R"({"size":[1,2],"size":[1,2]})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([[800,500],1])", std::nullopt},
        {R"([])", std::nullopt},
        {R"({"size":[1,2]} x)", std::nullopt},
        {"", std::nullopt},
    };
    // The table has no names, so each failure prints the input text instead.
    for (const Case& c : cases) EXPECT_EQ(velto::editor_size_from_json(c.text), c.size) << c.text;
}

TEST(EditorSizeJson, WritesTheObjectForm) {
    EXPECT_EQ(velto::editor_size_to_json({1040, 650}), R"({"size":[1040,650]})");
    EXPECT_EQ(velto::editor_size_from_json(velto::editor_size_to_json({7, 9})),
              (fw::WindowSize{7, 9}));
}

}  // namespace
