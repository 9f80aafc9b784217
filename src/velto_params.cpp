/*
 * Builds the Velto parameter set and turns it into Settings records. The constructor hooks every
 * listed parameter to parameter_changes_, so change_count moves with any parameter edit, while
 * Pattern writes add through the Pattern's own version. parameter_list fixes the order and ids the
 * host sees, and clone copies values through it, so a parameter left out of it is neither counted
 * nor copied. settings() reads everything without waiting and takes a fallback when the Pattern's
 * lock is busy.
 */
#include "src/velto_params.h"

#include "framework/text.h"

#include <algorithm>
#include <mutex>

namespace velto {
namespace {

// Every float parameter gets no flags and an optional text formatter; only Grit passes one here.
fw::FloatParam float_param(const char* name, float default_value, fw::FloatRange range,
                           const char* unit, fw::FloatFormatter format = nullptr) {
    return fw::FloatParam({.name = name,
                           .default_value = default_value,
                           .range = range,
                           .unit = unit,
                           .flags = fw::param_flags::kNone,
                           .format = format});
}

}  // namespace

Pattern SharedPattern::read() const {
    // Returns a copy, so the caller keeps nothing under the lock.
    std::shared_lock lock(mutex_);
    return pattern_;
}

std::optional<Pattern> SharedPattern::try_read() const {
    // try_to_lock never blocks, so the caller gets a copy now or nothing.
    std::shared_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return pattern_;
}

// Goes through write_access so that the version grows in the temporary's destructor, after the
// copy and before the lock is released.
void SharedPattern::write(const Pattern& pattern) { *write_access() = pattern; }

std::string grit_value_text(float value) {
    // -60 is the floor of the Grit range, so the lowest setting shows Off rather than -60.0.
    if (value <= -60.0f) return "Off";
    return fw::format_fixed(value, 1);
}

fw::ParamList pitch_group_path(fw::ParamList list) {
    for (fw::ParamEntry& entry : list) {
        entry.group = entry.group.empty() ? "Pitch" : "Pitch/" + entry.group;
    }
    return list;
}

VeltoParams::VeltoParams()
    : source({.name = "Pitch source", .default_index = 0, .variants = SOURCE_VARIANTS}),
      seed({.name = "Random", .default_index = 0, .variants = SEED_VARIANTS}),
      steps({.name = "Steps",
             .default_value = int32_t(Settings::defaults().steps),
             .min = 1,
             .max = int32_t(MAX_STEPS),
             .unit = ""}),
      edge(float_param("Edge", Settings::defaults().edge, fw::FloatRange::linear(5.0f, 50.0f), " %")),
      level_jitter(float_param("Level jitter", Settings::defaults().level_jitter,
                               fw::FloatRange::linear(0.0f, 6.0f), " dB")),
      time_jitter(float_param("Time jitter", Settings::defaults().time_jitter,
                              fw::FloatRange::linear(0.0f, 10.0f), " %")),
      grit(float_param("Grit", Settings::defaults().grit_level,
                       fw::FloatRange::linear(-60.0f, 0.0f), " dB", grit_value_text)),
      tone(float_param("Tone", Settings::defaults().tone, fw::FloatRange::skewed(4.0f, 64.0f, 0.5f),
                       " \xC3\x97" "f0")),
      position(float_param("Position", Settings::defaults().position,
                           fw::FloatRange::linear(0.0f, 100.0f), " %")),
      length(float_param("Length", Settings::defaults().length,
                         fw::FloatRange::linear(2.0f, 50.0f), " %")),
      gate(float_param("Gate", Settings::defaults().gate, fw::FloatRange::linear(-60.0f, -20.0f),
                       " dB")),
      mix(float_param("Mix", Settings::defaults().mix, fw::FloatRange::linear(0.0f, 100.0f), " %")),
      output(float_param("Output", Settings::defaults().output,
                         fw::FloatRange::linear(-12.0f, 12.0f), " dB")),
      snap({.name = "Snap to semitone", .default_value = Settings::defaults().snap}),
      bypass({.name = "Bypass", .default_value = false, .flags = fw::param_flags::kBypass}),
      editor_window(std::make_shared<EditorWindowState>(EDITOR_DEFAULT_SIZE, EDITOR_MIN_SIZE)),
      pattern(Pattern::defaults()) {
    // parameter_changes_ is already built here, because members are made before the body runs; the
    // Pitch group's entries are hooked as well.
    for (const fw::ParamEntry& entry : parameter_list()) {
        entry.param->count_changes_in(&parameter_changes_);
    }
}

fw::ParamList VeltoParams::parameter_list() const {
    fw::ParamList list;
    list.push_back({"source", &source.param(), ""});
    for (fw::ParamEntry& entry : pitch_group_path(pitch.parameter_list())) {
        list.push_back(std::move(entry));
    }
    const std::pair<const char*, const fw::Param*> own[] = {
        {"seed", &seed.param()},         {"steps", &steps.param()},
        {"edge", &edge.param()},         {"level-jitter", &level_jitter.param()},
        {"time-jitter", &time_jitter.param()}, {"grit", &grit.param()},
        {"tone", &tone.param()},         {"position", &position.param()},
        {"length", &length.param()},     {"gate", &gate.param()},
        {"mix", &mix.param()},           {"output", &output.param()},
        {"snap", &snap.param()},         {"bypass", &bypass.param()},
    };
    for (const auto& [id, param] : own) list.push_back({id, param, ""});
    return list;
}

fw::PersistedFields VeltoParams::save_fields() const {
    fw::PersistedFields fields;
    fields.emplace("editor", editor_size_to_json(editor_window->size()));
    std::string text;
    // The waiting read is used here, so a save sits out a writer instead of taking a fallback.
    pattern.read().to_json(text);
    fields.emplace("velto-pattern", std::move(text));
    return fields;
}

void VeltoParams::load_fields(const fw::PersistedFields& fields) {
    for (const auto& [key, text] : fields) {
        if (key == "editor") {
            // A field that does not read is ignored and the current size stays; an accepted size
            // is brought into range by the window record.
            if (const auto size = editor_size_from_json(text)) editor_window->set_size(*size);
        } else if (key == "velto-pattern") {
            auto loaded = pattern_from_json(text);
            // A failed parse leaves the current Pattern whole, because parse_pattern_value returns
            // either a complete Pattern or an error.
            if (loaded) pattern.write(loaded.value());
        }
    }
    pitch.load_fields(fields);
}

std::unique_ptr<fw::Params> VeltoParams::clone() const {
    // A fresh set at defaults; both lists come from the same parameter_list, so they line up entry
    // for entry.
    auto copy = std::make_unique<VeltoParams>();
    fw::copy_param_values(parameter_list(), copy->parameter_list());
    copy->editor_window->set_size(editor_window->size());
    // The Pattern is read under this set's lock and then written under the copy's, one after the
    // other, so the two locks are never held together.
    copy->pattern.write(pattern.read());
    return copy;
}

Settings VeltoParams::settings(const Pattern& fallback, bool* pattern_read) const {
    const std::optional<Pattern> current = pattern.try_read();
    if (pattern_read != nullptr) *pattern_read = current.has_value();
    const Pattern& steps_pattern = current ? *current : fallback;

    Settings s = Settings::defaults();
    s.grit = steps_pattern.grit;
    // Only the engine's copy is clamped: a stored -30 stays -30 in the Pattern but reaches the
    // engine as -24.
    s.gains = sanitize_step_gains(steps_pattern.gains);
    // Clamped even though the parameter's range is 1..MAX_STEPS, so the engine never sees 0 steps.
    s.steps = size_t(std::clamp<int32_t>(steps.value(), 1, int32_t(MAX_STEPS)));
    s.edge = edge.value();
    s.level_jitter = level_jitter.value();
    s.time_jitter = time_jitter.value();
    s.grit_level = grit.value();
    s.tone = tone.value();
    s.position = position.value();
    s.length = length.value();
    s.gate = gate.value();
    s.mix = mix.value();
    s.output = output.value();
    s.pitch = pitch.read_pitch();
    // Index 1 is Free; 0 and any other index give SameEveryNote.
    s.seed = seed.index() == 1 ? Seed::Free : Seed::SameEveryNote;
    s.snap = snap.value();
    s.bypass = bypass.value();
    const int32_t source_index = source.index();
    // 1 is MIDI and 2 is Note, as in SOURCE_VARIANTS; 0 and any other index give Audio.
    s.source = source_index == 1 ? Source::Midi : source_index == 2 ? Source::Note : Source::Audio;
    return s;
}

}  // namespace velto
