#pragma once
// The plug-in interface: what a plug-in gives the framework (its identity, audio layouts,
// parameter set, editor and lifecycle operations) and what the framework hands it in return.

#include "framework/events.h"
#include "framework/params.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace fw {

class Editor;

// One audio port configuration: the main input and output channel counts (0 for none).
struct AudioIOLayout {
    const char* name;
    uint32_t main_input_channels;
    uint32_t main_output_channels;
    const char* main_input_name;
    const char* main_output_name;
};

enum class ProcessMode : uint8_t { Realtime, Offline };

struct BufferConfig {
    float sample_rate = 0.0f;
    uint32_t min_buffer_size = 0;
    uint32_t max_buffer_size = 0;
    ProcessMode process_mode = ProcessMode::Realtime;
};

// Collects what a plug-in reports while it initialises.
class InitContext {
public:
    void set_latency_samples(uint32_t samples) { latency_ = samples; }
    std::optional<uint32_t> latency_samples() const { return latency_; }

private:
    std::optional<uint32_t> latency_;
};

// The host's main output channels for one block part, processed in place.
class AudioBuffer {
public:
    AudioBuffer(float* const* channels, uint32_t channel_count, uint32_t offset, uint32_t samples)
        : channels_(channels), channel_count_(channel_count), offset_(offset), samples_(samples) {}

    uint32_t channels() const { return channel_count_; }
    uint32_t samples() const { return samples_; }
    float* channel(uint32_t index) const { return channels_[index] + offset_; }

private:
    float* const* channels_;
    uint32_t channel_count_;
    uint32_t offset_;
    uint32_t samples_;
};

// What a block asks of the host afterwards.
struct ProcessStatus {
    enum class Kind : uint8_t { Error, Normal, Tail, KeepAlive };
    Kind kind = Kind::Normal;
    uint32_t tail_samples = 0;

    static constexpr ProcessStatus normal() { return {Kind::Normal, 0}; }
    static constexpr ProcessStatus keep_alive() { return {Kind::KeepAlive, 0}; }
    static constexpr ProcessStatus error() { return {Kind::Error, 0}; }
    static constexpr ProcessStatus tail(uint32_t samples) { return {Kind::Tail, samples}; }
};

// What an activation puts in force: the plug-in's engine for one layout and buffer
// configuration. The plug-in builds it on the main thread outside the plug-in lock; the framework
// only resets, hands over and frees it, so the audio thread never waits for a build.
class Engine {
public:
    virtual ~Engine() = default;
    // Brings the engine to the state a reset gives, before it is put in force; runs with
    // flush-to-zero on, as every reset does.
    virtual void reset() = 0;
};

// The plug-in object. The framework serialises install_engine, reset and process with one lock;
// process and reset run on the audio thread with flush-to-zero on.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::shared_ptr<Params> params() const = 0;
    // Called once, when the instance is created; may return null for a plug-in without editor.
    virtual std::unique_ptr<Editor> create_editor() = 0;
    // A new engine for the layout and buffer configuration with the parameter values of
    // `values` (the plug-in's own set, or a copy of it holding a state about to be loaded), and
    // its latency reported to the context; null when they make no working engine. Runs outside
    // the lock and touches nothing the audio thread uses.
    virtual std::unique_ptr<Engine> build_engine(const AudioIOLayout& layout,
                                                 const BufferConfig& config, const Params& values,
                                                 InitContext& context) = 0;
    // Under the lock: puts the engine in force, and leaves in `engine` the one it replaces (or
    // an empty one), which the framework frees after the lock. Allocates and frees nothing.
    virtual void install_engine(Engine& engine) = 0;
    virtual void reset() = 0;
    virtual ProcessStatus process(AudioBuffer& buffer, ProcessContext& context) = 0;
};

// The descriptor texts and fixed properties of one plug-in.
struct PluginInfo {
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const char* description;
    const char* const* features;  // ends with nullptr
    std::span<const AudioIOLayout> layouts;  // the first is in force until the host selects one
    bool note_input;                         // one note input port taking CLAP and MIDI events
    std::unique_ptr<Plugin> (*create)();
};

}  // namespace fw
