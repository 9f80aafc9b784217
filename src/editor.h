#pragma once
// The editor's hook-up: the editor object made with the plug-in instance, the theme installed for
// each opened window, and the frame: Snapshots in, the page drawn on a copy of the parameters'
// Settings, a resize grip, and every edit sent back. Main thread, inside the editor's frames.

#include "plugins/common/ui/theme.h"
#include "plugins/velto/ui/editor_body.h"
#include "plugins/velto/ui/editor_state.h"
#include "src/editor_window.h"
#include "src/scope_queue.h"
#include "src/velto_params.h"

#include "framework/gui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace velto {

namespace page_height {
// The height the page takes at scale 1, top to bottom as editor_body lays it out; every row is
// followed by the theme's item spacing. Texts are as tall as their size in pixels, and a framed
// text (button, selectable label, value field) adds the theme's frame padding above and below.
inline constexpr float kItemSpacing = ui::ITEM_SPACING_Y;
inline constexpr float kFramePadding = ui::FRAME_PADDING_Y;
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

// The parameter set keeps the smallest window size with the persisted one, without the layout.
static_assert(EDITOR_MIN_SIZE.height == uint32_t(page_height::kPage),
              "the smallest editor window no longer holds the page");

// The framework's ImGui editor with a fresh EditorState, bound to the parameter set and the
// Snapshot queue. ImGui's failed checks go to the framework's log from then on.
std::unique_ptr<fw::Editor> create_velto_editor(std::shared_ptr<VeltoParams> params,
                                                std::shared_ptr<ScopeQueue> scope_queue);

// Once per opened window, before its first frame: fonts and style.
void editor_setup(ImGuiContext& context, EditorState& state);

// Once per frame, between ImGui's NewFrame and Render.
void editor_update(ImGuiContext& context, fw::ParamSetter& setter, EditorState& state,
                   ScopeQueue& scope_queue, VeltoParams& params);

// The panel's contents: the page in a region covering the whole window, then the resize grip in
// its bottom-right corner, which requests the size its drag points at, never below `minimum`.
// Returns whether the grip's drag gave the window another size in this frame.
bool editor_panel(Settings& settings, EditorState& state, ImGuiID grip_id,
                  EditorWindowState& window, fw::WindowSize minimum);

// Takes one Snapshot into the state: everything but the levels and, when it carries no scope,
// the scope on show; each held level is the new one or the previous one 3 dB lower, whichever is
// higher (a level that is not a number yields to the other).
void hold_snapshot(EditorState& state, const Snapshot& snapshot);
float held_level(float level_db, float previous_db);

// How long the editor waits for a Snapshot before it holds silence instead.
inline constexpr double SNAPSHOT_TIMEOUT_SECONDS = 0.15;

// One frame's Snapshots, `frame_seconds` after the previous frame: every Snapshot in the queue,
// oldest first. When none has arrived for longer than SNAPSHOT_TIMEOUT_SECONDS, a Snapshot of
// silence is held for every Snapshot period of the last sample rate from then on, as if the
// engine sent them: the levels fall 3 dB a period to the floor and the note is no longer held,
// while the scope, the step and the frequency stay. Main thread.
void take_snapshots(EditorState& state, ScopeQueue& scope_queue, float frame_seconds);

// The size a grip drag asks for: pointer minus the clip rectangle's top-left corner plus half the
// grip, to the nearest pixel, at least `minimum` and at most the largest window.
fw::WindowSize grip_requested_size(ImVec2 pointer, ImVec2 clip_min, float grip_size,
                                   fw::WindowSize minimum);
// The side of the grip's square: ImGui's own resize-grip size at the current font size.
float resize_grip_size();

}  // namespace velto
