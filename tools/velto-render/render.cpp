#include "tools/velto-render/render.h"

#include <algorithm>
#include <memory>

namespace render {
namespace {

// One input frame's channel c, as the plug-in's layout sees it: a mono file feeds both channels
// of a stereo layout, a stereo file is averaged into a mono one.
float input_sample(const dsp::WavData& input, size_t frame, uint32_t c, uint32_t layout_channels) {
    const size_t base = frame * input.channels;
    if (layout_channels == 1 && input.channels > 1) {
        return (input.samples[base] + input.samples[base + 1]) * 0.5f;
    }
    return input.samples[base + std::min<uint32_t>(c, input.channels - 1u)];
}

bool check_notes(const Options& options, size_t frames, std::string& error) {
    for (const NoteEvent& note : options.notes) {
        if (note.position >= frames) {
            error = "note at sample " + std::to_string(note.position) + " lies beyond the input's " +
                    std::to_string(frames) + " samples";
            return false;
        }
    }
    return true;
}

// Host values for the requested settings, checked against the plug-in's own parameter list and
// text parser.
bool resolve_params(const host::Instance& instance, const Options& options,
                    host::InputEvents& events, std::string& error) {
    for (const ParamSetting& setting : options.params) {
        const clap_id id = param_id(setting.id);
        if (!instance.param_info_by_id(id)) {
            error = "unknown parameter id: " + setting.id;
            return false;
        }
        const std::optional<double> value = instance.text_to_value(id, setting.value.c_str());
        if (!value) {
            error = "bad value for " + setting.id + ": '" + setting.value + "'";
            return false;
        }
        events.param_value(0, id, *value);
    }
    return true;
}

bool select_layout(host::Instance& instance, uint32_t channels, std::string& error) {
    if (channels == 2) {
        return true;  // the plug-in starts in its stereo layout
    }
    if (instance.audio_ports_config == nullptr ||
        !instance.audio_ports_config->select(&instance.plugin(), 1)) {
        error = "the plug-in offers no mono layout";
        return false;
    }
    return true;
}

}  // namespace

clap_id param_id(std::string_view text) {
    uint32_t h = 0;
    for (const char c : text) {
        h = h * 31u + static_cast<uint8_t>(c);
    }
    return h & 0x7FFFFFFFu;
}

bool render(const host::Library& library, const dsp::WavData& input, const Options& options,
            dsp::WavData& output, std::string& error) {
    if (input.channels == 0) {
        error = "the input has no channels";
        return false;
    }
    const uint32_t channels = options.channels != 0 ? options.channels : input.channels;
    if (channels != 1 && channels != 2) {
        error = "the input has " + std::to_string(input.channels) +
                " channels: choose --mono or --stereo";
        return false;
    }
    const size_t frames = input.samples.size() / input.channels;
    if (!check_notes(options, frames, error)) {
        return false;
    }

    std::unique_ptr<host::Instance> instance = host::Instance::create(library, error);
    if (!instance || !select_layout(*instance, channels, error)) {
        return false;
    }
    host::InputEvents settings;
    if (!resolve_params(*instance, options, settings, error)) {
        return false;
    }
    instance->flush(&settings);
    const uint32_t block = options.block_frames;
    if (!instance->activate(input.sample_rate, 1, block)) {
        error = "the plug-in refused to run at " + std::to_string(input.sample_rate) + " Hz";
        return false;
    }
    if (!instance->start_processing()) {
        error = "the plug-in refused to start processing";
        return false;
    }

    std::vector<NoteEvent> notes = options.notes;
    std::stable_sort(notes.begin(), notes.end(), [](const NoteEvent& a, const NoteEvent& b) {
        return a.position < b.position;
    });
    std::vector<std::vector<float>> in(channels, std::vector<float>(block));
    std::vector<std::vector<float>> out(channels, std::vector<float>(block));
    std::vector<const float*> in_ptrs;
    std::vector<float*> out_ptrs;
    for (uint32_t c = 0; c < channels; ++c) {
        in_ptrs.push_back(in[c].data());
        out_ptrs.push_back(out[c].data());
    }

    output = dsp::WavData{};
    output.sample_rate = input.sample_rate;
    output.channels = static_cast<uint16_t>(channels);
    output.samples.resize(frames * channels);
    host::InputEvents events;
    size_t next_note = 0;
    for (size_t start = 0; start < frames; start += block) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, frames - start));
        for (uint32_t c = 0; c < channels; ++c) {
            for (uint32_t i = 0; i < n; ++i) {
                in[c][i] = input_sample(input, start + i, c, channels);
            }
        }
        events.clear();
        for (; next_note < notes.size() && notes[next_note].position < start + n; ++next_note) {
            const NoteEvent& note = notes[next_note];
            const auto time = static_cast<uint32_t>(note.position - start);
            if (note.on) {
                events.note_on(time, note.key, note.velocity);
            } else {
                events.note_off(time, note.key);
            }
        }
        host::ProcessCall call;
        call.frames = n;
        call.channels = channels;
        call.inputs = in_ptrs.data();
        call.outputs = out_ptrs.data();
        call.events = &events;
        if (instance->process(call) == CLAP_PROCESS_ERROR) {
            error = "the plug-in failed on the block at sample " + std::to_string(start);
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t c = 0; c < channels; ++c) {
                output.samples[(start + i) * channels + c] = out[c][i];
            }
        }
    }
    return true;
}

}  // namespace render
