#include "src/velto_plugin.h"

#include "framework/gui.h"

#include <optional>
#include <utility>

namespace velto {

VeltoPlugin::VeltoPlugin(EditorFactory editor_factory)
    : editor_factory_(editor_factory), cached_pattern_(Pattern::defaults()),
      params_(std::make_shared<VeltoParams>()), scope_queue_(std::make_shared<ScopeQueue>()) {}

std::unique_ptr<fw::Editor> VeltoPlugin::create_editor() {
    if (editor_factory_ == nullptr) return nullptr;
    return editor_factory_(params_, scope_queue_);
}

void VeltoEngine::reset() {
    if (processor) processor->reset();
    was_reset = true;
}

std::unique_ptr<fw::Engine> VeltoPlugin::build_engine(const fw::AudioIOLayout& layout,
                                                      const fw::BufferConfig& config,
                                                      const fw::Params& values,
                                                      fw::InitContext& context) {
    const auto* velto_values = dynamic_cast<const VeltoParams*>(&values);
    if (velto_values == nullptr) return nullptr;
    auto created = Processor::create(config.sample_rate, layout.main_input_channels);
    if (!created) return nullptr;
    auto engine = std::make_unique<VeltoEngine>();
    engine->processor = std::make_unique<Processor>(std::move(created).value());

    // The main thread may wait for the Pattern's lock; the cached copy belongs to the audio thread.
    const Settings settings = velto_values->settings(velto_values->read_pattern());
    if (!engine->processor->set_settings(settings)) return nullptr;
    engine->pattern.grit = settings.grit;
    engine->pattern.gains = settings.gains;
    engine->snapshot_interval = uint64_t(config.sample_rate / 30.0f);
    context.set_latency_samples(engine->processor->latency());
    return engine;
}

void VeltoPlugin::install_engine(fw::Engine& engine) {
    auto& incoming = static_cast<VeltoEngine&>(engine);
    std::swap(processor_, incoming.processor);
    cached_pattern_ = incoming.pattern;
    snapshot_interval_ = incoming.snapshot_interval;
    if (incoming.was_reset) samples_since_snapshot_ = 0;
    settings_current_ = false;
}

bool VeltoPlugin::initialize(const fw::AudioIOLayout& layout, const fw::BufferConfig& config,
                             fw::InitContext& context) {
    std::unique_ptr<fw::Engine> engine = build_engine(layout, config, *params_, context);
    if (!engine) return false;
    install_engine(*engine);
    return true;
}

void VeltoPlugin::reset() {
    if (processor_) processor_->reset();
    samples_since_snapshot_ = 0;
    // The smoothed values jump to the next record handed over, so one is handed over.
    settings_current_ = false;
}

void VeltoPlugin::apply(const fw::NoteEvent& event) {
    switch (event.kind) {
        case fw::NoteEventKind::NoteOn:
            if (event.value > 0.0f) {
                processor_->note_on(event.note);
            } else {
                processor_->note_off(event.note);
            }
            return;
        case fw::NoteEventKind::NoteOff:
        case fw::NoteEventKind::Choke:
            processor_->note_off(event.note);
            return;
        case fw::NoteEventKind::PolyPressure:
        case fw::NoteEventKind::Expression:
            return;
    }
}

fw::ProcessStatus VeltoPlugin::process(fw::AudioBuffer& buffer, fw::ProcessContext& context) {
    if (!processor_) return fw::ProcessStatus::normal();

    // The record is rebuilt and handed over only when something changed since the last one,
    // or when that one was built with the cached Pattern because the Pattern's lock was busy.
    const uint64_t changes = params_->change_count();
    if (!settings_current_ || changes != settings_changes_) {
        bool pattern_read = false;
        const Settings settings = params_->settings(cached_pattern_, &pattern_read);
        cached_pattern_.grit = settings.grit;
        cached_pattern_.gains = settings.gains;
        // A record that fails validation leaves the previous settings in force; the same record
        // would fail again until something changes.
        (void)processor_->set_settings(settings);
        settings_changes_ = changes;
        settings_current_ = pattern_read;
    }

    const uint32_t samples = buffer.samples();
    if (samples == 0 || buffer.channels() == 0) return fw::ProcessStatus::keep_alive();

    float* left = buffer.channel(0);
    float* right = buffer.channels() > 1 ? buffer.channel(1) : nullptr;
    std::optional<fw::NoteEvent> next = context.next_event();
    uint32_t t = 0;
    while (t < samples) {
        while (next && next->timing <= t) {
            apply(*next);
            next = context.next_event();
        }
        // The frames up to the next event or the next Snapshot, whichever comes first, in one go.
        uint32_t end = samples;
        if (next && next->timing < end) end = next->timing;
        const uint64_t to_snapshot = samples_since_snapshot_ < snapshot_interval_
                                         ? snapshot_interval_ - samples_since_snapshot_
                                         : 1;
        if (to_snapshot < end - t) end = t + static_cast<uint32_t>(to_snapshot);
        processor_->process_block(left + t, right != nullptr ? right + t : nullptr, end - t);
        samples_since_snapshot_ += end - t;
        if (samples_since_snapshot_ >= snapshot_interval_) {
            scope_queue_->push(processor_->snapshot());
            samples_since_snapshot_ = 0;
        }
        t = end;
    }
    // Only a part that ends at a transport event can leave events behind: those the host listed
    // before it at the same sample. They are applied now, before the next part's first frame,
    // which is their sample, rather than lost (a lost note-off would leave a note sounding).
    for (; next; next = context.next_event()) apply(*next);
    return fw::ProcessStatus::keep_alive();
}

}  // namespace velto
