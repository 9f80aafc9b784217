#pragma once
// The plug-in object: owns the engine's Processor, keeps a fallback copy of the step Pattern,
// shares the parameter set with the editor and the framework, and hands Snapshots to the editor.
// Per block it builds one Settings record, applies it, plays the block's note events into the
// engine at their samples, runs every frame through it and publishes a Snapshot about 30 times a
// second.

#include "plugins/velto/core/processor.h"
#include "src/pattern.h"
#include "src/scope_queue.h"
#include "src/velto_params.h"

#include "framework/plugin.h"

#include <cstdint>
#include <memory>

namespace velto {

// Makes the plug-in's editor on the parameter set and the Snapshot queue. The plug-in is given
// it where the module is put together, so that it knows nothing of the editor itself.
using EditorFactory = std::unique_ptr<fw::Editor> (*)(std::shared_ptr<VeltoParams> params,
                                                      std::shared_ptr<ScopeQueue> scope_queue);

inline constexpr uint64_t INITIAL_SNAPSHOT_INTERVAL = 1600;

// What a build puts in force: the Processor with the Pattern and snapshot interval that belong
// to it. After the swap it holds the Processor it replaced, to be freed off the audio thread.
struct VeltoEngine final : fw::Engine {
    std::unique_ptr<Processor> processor;
    Pattern pattern;
    uint64_t snapshot_interval = INITIAL_SNAPSHOT_INTERVAL;
    bool was_reset = false;  // the snapshot count starts again when it goes in force

    void reset() override;
};

class VeltoPlugin : public fw::Plugin {
public:
    // Without an editor factory the plug-in has no editor.
    explicit VeltoPlugin(EditorFactory editor_factory = nullptr);

    std::shared_ptr<fw::Params> params() const override { return params_; }
    std::unique_ptr<fw::Editor> create_editor() override;
    std::unique_ptr<fw::Engine> build_engine(const fw::AudioIOLayout& layout,
                                             const fw::BufferConfig& config,
                                             const fw::Params& values,
                                             fw::InitContext& context) override;
    void install_engine(fw::Engine& engine) override;
    // Builds an engine from the plug-in's own values and puts it in force; false (and nothing
    // changed) when the configuration or the values make no working engine.
    bool initialize(const fw::AudioIOLayout& layout, const fw::BufferConfig& config,
                    fw::InitContext& context);
    void reset() override;
    fw::ProcessStatus process(fw::AudioBuffer& buffer, fw::ProcessContext& context) override;

    const std::shared_ptr<VeltoParams>& velto_params() const { return params_; }
    const std::shared_ptr<ScopeQueue>& scope_queue() const { return scope_queue_; }
    // None until the first successful initialisation.
    const Processor* processor() const { return processor_.get(); }
    const Pattern& cached_pattern() const { return cached_pattern_; }
    uint64_t samples_since_snapshot() const { return samples_since_snapshot_; }
    uint64_t snapshot_interval() const { return snapshot_interval_; }

private:
    void apply(const fw::NoteEvent& event);

    EditorFactory editor_factory_;
    std::unique_ptr<Processor> processor_;
    Pattern cached_pattern_;
    std::shared_ptr<VeltoParams> params_;
    std::shared_ptr<ScopeQueue> scope_queue_;
    uint64_t samples_since_snapshot_ = 0;
    uint64_t snapshot_interval_ = INITIAL_SNAPSHOT_INTERVAL;
    // The parameters' change count when the record in force was built, and whether that record
    // still stands for them (false after a reset, a new engine, or a build with a busy Pattern).
    uint64_t settings_changes_ = 0;
    bool settings_current_ = false;
};

}  // namespace velto
