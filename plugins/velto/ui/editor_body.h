#pragma once
// The editor's page: everything drawn inside the editor window's panel, once per frame.

#include "plugins/velto/core/settings.h"

namespace velto {

struct EditorState;

// Draws the whole page into ImGui's current window and lets its widgets edit `settings`, the
// frame's copy of the parameters; the caller writes the differences back. Main thread, inside a
// frame of the editor's ImGui context.
void editor_body(Settings& settings, EditorState& state);

}  // namespace velto
