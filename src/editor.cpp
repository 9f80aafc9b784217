#include "src/editor.h"

#include "plugins/common/ui/c_locale.h"
#include "plugins/common/ui/knob.h"
#include "plugins/common/ui/theme.h"
#include "plugins/velto/ui/editor_body.h"
#include "src/editor_sync.h"

#include "framework/imgui/config.h"
#include "framework/imgui_editor.h"
#include "framework/log.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace velto {
namespace {

void log_imgui_assert(const char* expr, const char* file, int line) {
    fw::log_message(fw::LogLevel::Error, std::string("ImGui check failed: ") + expr, file, line);
}

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
    // ImGui's own keyboard navigation would move the focus with the arrows, which a focused knob
    // needs for itself: the framework's keyboard layer moves it with Tab instead.
    ImGuiWindowFlags_NoNavInputs;

}  // namespace

std::unique_ptr<fw::Editor> create_velto_editor(std::shared_ptr<VeltoParams> params,
                                                std::shared_ptr<ScopeQueue> scope_queue) {
    fw::set_imgui_assert_handler(&log_imgui_assert);
    std::shared_ptr<EditorWindowState> window = params->editor_window;
    return fw::create_imgui_editor<EditorState>(
        std::move(window), EditorState{}, &editor_setup,
        [params = std::move(params), scope_queue = std::move(scope_queue)](
            ImGuiContext& context, fw::ParamSetter& setter, EditorState& state) {
            editor_update(context, setter, state, *scope_queue, *params);
        });
}

void editor_setup(ImGuiContext& context, EditorState&) { ui::apply_theme(context); }

float held_level(float level_db, float previous_db) {
    const float fallen = previous_db - 3.0f;
    if (std::isnan(level_db)) return fallen;
    if (std::isnan(fallen)) return level_db;
    return std::max(level_db, fallen);
}

void hold_snapshot(EditorState& state, const Snapshot& snapshot) {
    Snapshot& shown = state.snapshot;
    const float input_db = held_level(snapshot.input_db, shown.input_db);
    const float output_db = held_level(snapshot.output_db, shown.output_db);
    // A Snapshot without a scope (after an engine reset) leaves the last scope on show.
    if (snapshot.scope_written || !shown.scope_written) {
        shown.scope = snapshot.scope;
        shown.scope_written = snapshot.scope_written;
    }
    shown.step = snapshot.step;
    shown.frequency_hz = snapshot.frequency_hz;
    shown.latency_samples = snapshot.latency_samples;
    shown.sample_rate = snapshot.sample_rate;
    shown.note_shown = snapshot.note_shown;
    shown.note = snapshot.note;
    shown.input_db = input_db;
    shown.output_db = output_db;
}

namespace {

constexpr float kLevelFloorDb = -120.0f;

// The engine takes a Snapshot every sample_rate / 30 samples, truncated.
double snapshot_period_seconds(float sample_rate) {
    if (!(sample_rate >= 30.0f && sample_rate <= 1.0e7f)) return 1.0 / 30.0;
    return std::floor(double(sample_rate) / 30.0) / double(sample_rate);
}

// What the engine would send while it hears nothing: no level, no held note, and no scope, so
// that the last scope stays on show.
Snapshot silence_after(const Snapshot& shown) {
    Snapshot silence = shown;
    silence.input_db = kLevelFloorDb;
    silence.output_db = kLevelFloorDb;
    silence.note_shown = false;
    silence.scope_written = false;
    return silence;
}

}  // namespace

void take_snapshots(EditorState& state, ScopeQueue& scope_queue, float frame_seconds) {
    // The queue holds at most the two newest Snapshots; oldest first.
    bool arrived = false;
    while (const std::optional<Snapshot> snapshot = scope_queue.try_pop()) {
        hold_snapshot(state, *snapshot);
        arrived = true;
    }
    if (arrived) {
        state.seconds_without_snapshot = 0.0;
        state.silent_snapshots = 0;
        return;
    }
    if (frame_seconds > 0.0f && std::isfinite(frame_seconds)) {
        state.seconds_without_snapshot += double(frame_seconds);
    }
    if (!(state.seconds_without_snapshot > SNAPSHOT_TIMEOUT_SECONDS)) return;
    // The first one at the timeout, then one a period.
    const double periods = (state.seconds_without_snapshot - SNAPSHOT_TIMEOUT_SECONDS) /
                           snapshot_period_seconds(state.snapshot.sample_rate);
    const uint64_t due = uint64_t(std::min(periods, 1.0e15)) + 1;
    // However long the pause between two frames, the fall from any usual level to the floor
    // takes fewer Snapshots than this.
    constexpr uint64_t kMostPerFrame = 64;
    if (due - state.silent_snapshots > kMostPerFrame) state.silent_snapshots = due - kMostPerFrame;
    for (; state.silent_snapshots < due; ++state.silent_snapshots) {
        hold_snapshot(state, silence_after(state.snapshot));
    }
}

fw::WindowSize grip_requested_size(ImVec2 pointer, ImVec2 clip_min, float grip_size,
                                   fw::WindowSize minimum) {
    auto side = [](float extent, uint32_t min) {
        const float largest = float(fw::kMaxWindowSide);
        const float smallest = std::min(float(min), largest);
        if (!(extent > smallest)) return uint32_t(smallest);
        return uint32_t(std::round(std::min(extent, largest)));
    };
    return {side(pointer.x - clip_min.x + grip_size * 0.5f, minimum.width),
            side(pointer.y - clip_min.y + grip_size * 0.5f, minimum.height)};
}

float resize_grip_size() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return std::floor(std::max(g.FontSize * 1.35f, g.Style.WindowRounding + 1.0f + g.FontSize * 0.2f));
}

bool editor_panel(Settings& settings, EditorState& state, ImGuiID grip_id,
                  EditorWindowState& window, fw::WindowSize minimum) {
    ImGuiWindow* panel = ImGui::GetCurrentWindow();
    const ImRect clip = panel->Rect();

    // The page covers the whole window: the panel's margin does not narrow it.
    ImGui::SetCursorScreenPos(clip.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    // Flattened, so that Tab reaches the page's widgets from the panel's focus too.
    ImGui::BeginChild("page", clip.GetSize(), false, kPanelFlags | ImGuiWindowFlags_NavFlattened);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    editor_body(settings, state);

    // The grip, over the page in the bottom-right corner.
    const float grip = resize_grip_size();
    const ImRect grip_rect(ImVec2(clip.Max.x - grip, clip.Max.y - grip), clip.Max);
    ImGui::SetCursorScreenPos(grip_rect.Min);
    ImGui::ItemSize(grip_rect.GetSize());
    bool hovered = false;
    bool held = false;
    if (ImGui::ItemAdd(grip_rect, grip_id)) {
        // Resizing leaves the keyboard focus where it is.
        ImGui::ButtonBehavior(grip_rect, grip_id, &hovered, &held, ImGuiButtonFlags_NoNavFocus);
    }
    if (held) {
        window.set_requested_size(
            grip_requested_size(ImGui::GetIO().MousePos, clip.Min, grip, minimum));
    }
    // The size a request asks for is the window's from the next frame on, if the host agrees.
    const fw::WindowSize size = window.size();
    bool resized = false;
    if (state.grip_size) {
        resized = size != fw::WindowSize{state.grip_size->width, state.grip_size->height};
        state.grip_size = EditorState::GripSize{size.width, size.height};
        if (!held) state.grip_size.reset();
    } else if (held) {
        state.grip_size = EditorState::GripSize{size.width, size.height};
    }
    const ImGuiCol mark = held ? ImGuiCol_ResizeGripActive
                               : hovered ? ImGuiCol_ResizeGripHovered : ImGuiCol_ResizeGrip;
    // Into the window's corner: the panel's own clipping stops half its padding short of it.
    ImGui::PushClipRect(clip.Min, clip.Max, false);
    ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(grip_rect.Max.x, grip_rect.Min.y), grip_rect.Max,
                                                  ImVec2(grip_rect.Min.x, grip_rect.Max.y),
                                                  ImGui::GetColorU32(mark));
    ImGui::PopClipRect();
    ImGui::EndChild();
    return resized;
}

void editor_update(ImGuiContext& context, fw::ParamSetter& setter, EditorState& state,
                   ScopeQueue& scope_queue, VeltoParams& params) {
    ImGui::SetCurrentContext(&context);
    // Every number the page writes or reads uses a decimal point, whatever the host's locale.
    const ui::CNumericLocale c_locale;

    take_snapshots(state, scope_queue, ImGui::GetIO().DeltaTime);

    const Pattern pattern = params.read_pattern();
    const Settings old_settings = params.settings(pattern);
    Settings new_settings = old_settings;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 8.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("velto", nullptr, kPanelFlags | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar(3);
    const bool resized = editor_panel(new_settings, state, ImGui::GetID("resize grip"),
                                      *params.editor_window, EDITOR_MIN_SIZE);
    ImGui::End();

    const bool pattern_edited = sync_params(params, setter, old_settings, new_settings,
                                            state.pointer_down, state.gesture_open);
    tell_persisted_edit(setter, pattern_edited || resized, state.pointer_down,
                        state.persisted_edit_told);
}

}  // namespace velto
