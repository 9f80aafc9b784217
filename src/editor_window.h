#pragma once
// The editor window's size: its default, its minimum, and the persisted field "editor":
// {"size":[width,height]}.

#include "plugins/common/ui/theme.h"
#include "plugins/velto/ui/editor_body.h"

#include "framework/gui.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The window-size record shared by the parameter set and the editor.
using EditorWindowState = fw::EditorWindowState;

inline constexpr fw::WindowSize EDITOR_DEFAULT_SIZE{1040, 650};

namespace page_height {
// The height the page takes at scale 1, top to bottom as editor_body lays it out; every row is
// followed by the theme's item spacing. Texts are as tall as their size in pixels, and a framed
// text (button, selectable label, value field) adds the theme's frame padding above and below.
inline constexpr float kItemSpacing = 8.0f;
inline constexpr float kFramePadding = 6.0f;
// The accent mark and the 26 px title; BYPASS is 25 px framed.
inline constexpr float kHeader = 26.0f;
inline constexpr float kCardsRow =
    2.0f * CARD_INSET +
    std::max(NOTE_CARD_MIN_HEIGHT, SCOPE_HEIGHT + kItemSpacing + 4.0f + PATTERN_EDITOR_HEIGHT);
// The presets row: its tallest items are the step buttons, 14 px text framed.
inline constexpr float kPresetRow = 14.0f + 2.0f * kFramePadding;
// A knob cell: the 58 px knob, its 12 px label and its value field in body text.
inline constexpr float kKnobCell =
    58.0f + kItemSpacing + 12.0f + kItemSpacing + ui::BODY_TEXT_SIZE + 2.0f * kFramePadding;
inline constexpr float kControlsCard =
    2.0f * CARD_INSET + kPresetRow + kItemSpacing + 4.0f + kKnobCell;
inline constexpr float kHelpSeparator = 6.0f;
inline constexpr float kPage = 2.0f + kHeader + kItemSpacing + 6.0f + kCardsRow + kItemSpacing +
                               6.0f + kControlsCard + kItemSpacing + kHelpSeparator +
                               kItemSpacing + ui::BODY_TEXT_SIZE;
}  // namespace page_height

// The smallest window holds the whole page, its help line included.
inline constexpr fw::WindowSize EDITOR_MIN_SIZE{960, uint32_t(page_height::kPage)};

std::string editor_size_to_json(fw::WindowSize size);

// {"size":[width,height]} with two unsigned 32-bit integers (other members skipped), or the
// array form [[width,height]]; a repeated or missing size, any other number, or anything but
// white space after the value fails. The size is taken as it stands: the window-size record
// brings it into its range as it stores it.
std::optional<fw::WindowSize> editor_size_from_json(std::string_view text);

}  // namespace velto
