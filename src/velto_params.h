#pragma once
// The plug-in's parameter set: fifteen host parameters of its own, the nested Pitch group, and two
// persisted fields the host cannot see as parameters: the editor window size and the step
// Pattern. Shared by the plug-in object, the editor and the framework.

#include "plugins/velto/core/pitch_params.h"
#include "plugins/velto/core/settings.h"
#include "src/editor_window.h"
#include "src/pattern.h"

#include "framework/params.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace velto {

inline constexpr std::array<fw::EnumVariant, 3> SOURCE_VARIANTS = {{
    {"Audio", "audio"},
    {"MIDI", "midi"},
    {"Note", "note"},
}};

inline constexpr std::array<fw::EnumVariant, 2> SEED_VARIANTS = {{
    {"Same every note", "same"},
    {"Free", "free"},
}};

// The Pattern behind a reader-writer lock. The audio thread only ever tries the read side.
class SharedPattern {
public:
    explicit SharedPattern(const Pattern& pattern) : pattern_(pattern) {}

    // Waits while a writer holds the lock.
    Pattern read() const;
    // None when the lock cannot be had at once.
    std::optional<Pattern> try_read() const;
    // Waits for readers to leave.
    void write(const Pattern& pattern);
    // Grows with every write access, once its changes are in place (before the lock is let go).
    uint64_t version() const { return version_.load(std::memory_order_acquire); }

    // The Pattern under the write side of the lock, held until the access object goes.
    class WriteAccess {
    public:
        WriteAccess(const WriteAccess&) = delete;
        WriteAccess& operator=(const WriteAccess&) = delete;
        ~WriteAccess() { version_.fetch_add(1, std::memory_order_release); }
        Pattern& operator*() { return pattern_; }
        Pattern* operator->() { return &pattern_; }

    private:
        friend class SharedPattern;
        WriteAccess(std::shared_mutex& mutex, Pattern& pattern, std::atomic<uint64_t>& version)
            : lock_(mutex), pattern_(pattern), version_(version) {}
        std::unique_lock<std::shared_mutex> lock_;
        Pattern& pattern_;
        std::atomic<uint64_t>& version_;
    };
    WriteAccess write_access() { return WriteAccess(mutex_, pattern_, version_); }

private:
    mutable std::shared_mutex mutex_;
    Pattern pattern_;
    std::atomic<uint64_t> version_{0};
};

// "Off" at -60 dB and below, otherwise one digit after the point: -9.0, -59.9.
std::string grit_value_text(float value);

// A group's list with each path placed under "Pitch": "" becomes "Pitch", p becomes "Pitch/p".
fw::ParamList pitch_group_path(fw::ParamList list);

class VeltoParams : public fw::Params {
public:
    VeltoParams();

    fw::ParamList parameter_list() const override;
    fw::PersistedFields save_fields() const override;
    void load_fields(const fw::PersistedFields& fields) override;
    std::unique_ptr<fw::Params> clone() const override;

    // A copy of the current Pattern; waits for the lock.
    Pattern read_pattern() const { return pattern.read(); }
    // One Settings record from the current values, with the fallback Pattern when the Pattern's
    // lock is busy (then `pattern_read`, if given, is set false; true otherwise); never waits and
    // allocates nothing. Not validated.
    Settings settings(const Pattern& fallback, bool* pattern_read = nullptr) const;
    // Grows with every change of a parameter's value or modulation and every write of the
    // Pattern: a record built after reading a count stays the current one while the count
    // stays.
    uint64_t change_count() const {
        return parameter_changes_.load(std::memory_order_acquire) + pattern.version();
    }

    fw::EnumParam source;
    PitchParams pitch;
    fw::EnumParam seed;
    fw::IntParam steps;
    fw::FloatParam edge;
    fw::FloatParam level_jitter;
    fw::FloatParam time_jitter;
    fw::FloatParam grit;
    fw::FloatParam tone;
    fw::FloatParam position;
    fw::FloatParam length;
    fw::FloatParam gate;
    fw::FloatParam mix;
    fw::FloatParam output;
    fw::BoolParam snap;
    fw::BoolParam bypass;
    std::shared_ptr<EditorWindowState> editor_window;
    SharedPattern pattern;

private:
    std::atomic<uint64_t> parameter_changes_{0};
};

}  // namespace velto
