#pragma once
// The editor window's size as the persisted field "editor": {"size":[width,height]}.

#include "framework/gui.h"

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The window-size record shared by the parameter set and the editor.
using EditorWindowState = fw::EditorWindowState;

inline constexpr fw::WindowSize EDITOR_DEFAULT_SIZE{1040, 650};
// The smallest window holds the whole page, its help line included; the editor checks the height
// against the page's layout as it is built (src/editor.h).
inline constexpr fw::WindowSize EDITOR_MIN_SIZE{960, 630};

std::string editor_size_to_json(fw::WindowSize size);

// {"size":[width,height]} with two unsigned 32-bit integers (other members skipped), or the
// array form [[width,height]]; a repeated or missing size, any other number, or anything but
// white space after the value fails. The size is taken as it stands: the window-size record
// brings it into its range as it stores it.
std::optional<fw::WindowSize> editor_size_from_json(std::string_view text);

}  // namespace velto
