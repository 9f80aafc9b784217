/*
 * Streams an input through a new plug-in instance, one block at a time, into an output. render
 * settles the channel layout, sorts the notes, creates the instance, selects its layout and
 * applies every parameter setting in one flush before activating and starting it. Each pass of its
 * loop fills a block from the input, converted by to_layout, or with silence once the input has
 * ended. It sends that block with its note events to process, drops the first latency frames of
 * the output and writes the rest. MemorySource serves a buffer in memory as the input.
 */
#include "tools/velto-render/render.h"

#include <algorithm>
#include <memory>

namespace render {
namespace {

// Samples of the input read at a time: 4 MB as floats, at most 8 MB of 64-bit samples in the
// reader's buffer.
constexpr size_t kPieceSamples = size_t(1) << 20;

// The sample rates the plug-in runs at.
constexpr uint32_t kLowestRate = 8000;
// Used only to add the accepted range to the message when activation fails at a rate outside it.
constexpr uint32_t kHighestRate = 768000;

// One input frame in the plug-in's layout: a mono file feeds both channels of a stereo layout,
// a file of several channels is averaged into a mono one.
void to_layout(const float* frame, uint16_t input_channels, float* out, uint32_t layout) {
    // Mono layout from several channels: the mean of all of them, e.g. 0.2 and 0.6 give 0.4.
    if (layout == 1 && input_channels > 1) {
        float sum = 0.0f;
        for (uint16_t c = 0; c < input_channels; ++c) sum += frame[c];
        out[0] = sum / float(input_channels);
        return;
    }
    // The min repeats the input's last channel: mono into stereo gives frame[0] to both outputs,
    // and stereo into stereo copies straight across.
    for (uint32_t c = 0; c < layout; ++c) out[c] = frame[std::min<uint32_t>(c, input_channels - 1u)];
}

// Always returns false so that callers can return its result directly; the error counts as a usage
// error.
bool note_beyond(const NoteEvent& note, uint64_t frames, RenderError& error) {
    error = {note.option + ": sample " + std::to_string(note.position) +
                 " lies beyond the input's " + std::to_string(frames) + " samples",
             true};
    return false;
}

// Stereo needs no request. A mono layout needs the audio-ports-config extension to accept the
// selection; a missing extension or a refusal is not a usage error.
bool select_layout(host::Instance& instance, uint32_t channels, RenderError& error) {
    if (channels == 2) {
        return true;  // the plug-in starts in its stereo layout
    }
    if (instance.audio_ports_config == nullptr ||
        !instance.audio_ports_config->select(&instance.plugin(), 1)) {
        error = {"the plug-in offers no mono layout", false};
        return false;
    }
    return true;
}

// The Pitch source's text once the settings are applied.
std::string source_text(const std::vector<ParamDescription>& params,
                        const std::vector<ParamSetting>& settings) {
    // Later assignments win: the parameter's default first, then each setting of "source" in
    // order, so the last one given holds. Empty when no parameter has the id "source".
    std::string text;
    for (const ParamDescription& p : params) {
        if (p.id == "source") text = p.default_value;
    }
    for (const ParamSetting& setting : settings) {
        if (setting.id == "source") text = setting.value;
    }
    return text;
}

}  // namespace

// Copies whole frames only, as many as fit both in `out` and in what is left. For example, with 2
// channels, room for 1000 samples and 300 left, 150 frames are copied. At the end 0 frames are
// read, which render takes as the end of the input.
bool MemorySource::read(std::span<float> out, size_t& frames_read, std::string&) {
    const size_t count = std::min(out.size() / channels_, (samples_.size() - next_) / channels_);
    std::copy_n(samples_.begin() + std::ptrdiff_t(next_), count * channels_, out.begin());
    next_ += count * channels_;
    frames_read = count;
    return true;
}

std::optional<uint32_t> layout_channels(const Options& options, uint16_t input_channels,
                                        RenderError& error) {
    // An explicit mono layout accepts any channel count, since to_layout mixes the channels;
    // stereo only accepts one or two.
    if (options.channels == 2 && input_channels > 2) {
        error = {"--stereo: the input has " + std::to_string(input_channels) +
                     " channels and --stereo takes a mono or stereo file; --mono mixes them all",
                 true};
        return std::nullopt;
    }
    if (options.channels != 0) return options.channels;
    if (input_channels > 2) {
        error = {"the input has " + std::to_string(input_channels) +
                     " channels: --mono mixes them all into one",
                 true};
        return std::nullopt;
    }
    return input_channels;
}

bool render(const host::Library& library, FrameSource& input, FrameSink& output,
            const Options& options, const ProgressFn& progress, const WarningFn& warn,
            RenderError& error) {
    const uint16_t in_channels = input.channels();
    const std::optional<uint32_t> layout = layout_channels(options, in_channels, error);
    if (!layout) return false;
    const uint32_t channels = *layout;

    std::vector<NoteEvent> notes = options.notes;
    // A stable sort keeps notes at the same sample in the order they were given, e.g. an off
    // before an on.
    std::stable_sort(notes.begin(), notes.end(), [](const NoteEvent& a, const NoteEvent& b) {
        return a.position < b.position;
    });
    const std::optional<uint64_t> frames = input.frames();
    // Only the last note needs checking, because the notes are sorted. When the length is unknown,
    // the same check happens in the loop once the input runs dry.
    if (frames && !notes.empty() && notes.back().position >= *frames) {
        return note_beyond(notes.back(), *frames, error);
    }

    std::string reason;
    // `reason` is reused below for messages from parameters, from the input and from the output.
    std::unique_ptr<host::Instance> instance = host::Instance::create(library, reason);
    if (!instance) {
        error = {reason, false};
        return false;
    }
    if (!select_layout(*instance, channels, error)) return false;
    const std::vector<ParamDescription> params = describe_params(*instance);
    host::InputEvents settings;
    for (const ParamSetting& setting : options.params) {
        const std::optional<double> value = resolve_param(*instance, params, setting, reason);
        if (!value) {
            error = {reason, true};
            return false;
        }
        // Every setting goes at time 0 into one event list, which the flush below applies before
        // activation.
        settings.param_value(0, param_id(setting.id), *value);
    }
    instance->flush(&settings);
    if (!notes.empty() && warn && source_text(params, options.params) != "MIDI") {
        warn("note events are used only by the MIDI source (--set source=MIDI)");
    }
    const uint32_t block = options.block_frames;
    // No process call below gets more than `block` frames; the last input block and the tail
    // blocks may get fewer.
    if (!instance->activate(input.sample_rate(), 1, block)) {
        const uint32_t rate = input.sample_rate();
        // Inside the range, the plug-in refused for some other reason, so no range is added to the
        // message.
        error = {"the plug-in refused to run at " + std::to_string(rate) + " Hz" +
                     (rate < kLowestRate || rate > kHighestRate
                          ? ": it takes " + std::to_string(kLowestRate) + " to " +
                                std::to_string(kHighestRate) + " Hz"
                          : std::string()),
                 false};
        return false;
    }
    if (!instance->start_processing()) {
        error = {"the plug-in refused to start processing", false};
        return false;
    }
    // A latency of 0 turns off both the silent tail and the skipping of output, so the output is
    // exactly as long as the input.
    const uint64_t latency =
        options.raw || instance->latency == nullptr ? 0 : instance->latency->get(&instance->plugin());

    // The input is read in pieces of at most kPieceSamples, so that memory stays bounded
    // whatever the input's channel count and the block size.
    const size_t piece_frames = std::clamp<size_t>(kPieceSamples / in_channels, 1, block);
    std::vector<float> read_buffer(piece_frames * in_channels);
    std::vector<float> frame(channels);
    std::vector<std::vector<float>> in(channels, std::vector<float>(block));
    std::vector<std::vector<float>> out(channels, std::vector<float>(block));
    // The plug-in works on separate channel buffers (in, out); the sink takes the output
    // interleaved.
    std::vector<float> interleaved(size_t(block) * channels);
    std::vector<const float*> in_ptrs;
    std::vector<float*> out_ptrs;
    for (uint32_t c = 0; c < channels; ++c) {
        in_ptrs.push_back(in[c].data());
        out_ptrs.push_back(out[c].data());
    }

    host::InputEvents events;
    size_t next_note = 0;
    uint64_t position = 0;      // frames given to the plug-in
    uint64_t input_frames = 0;  // of them from the input
    bool input_ended = false;
    // Both counters start at the latency, which keeps the lengths equal. With a latency of 64 and
    // 1000 input frames, 1064 frames are processed, the first 64 outputs are dropped and 1000 are
    // written.
    uint64_t tail_left = latency;
    uint64_t skip_left = latency;
    for (;;) {
        size_t n = 0;
        if (!input_ended) {
            // A short read means the end of the input.
            while (n < block) {
                size_t got = 0;
                const size_t wanted = std::min<size_t>(piece_frames, block - n);
                if (!input.read({read_buffer.data(), wanted * in_channels}, got, reason)) {
                    error = {"cannot read the input: " + reason, false};
                    return false;
                }
                for (size_t i = 0; i < got; ++i) {
                    to_layout(&read_buffer[i * in_channels], in_channels, frame.data(), channels);
                    for (uint32_t c = 0; c < channels; ++c) in[c][n + i] = frame[c];
                }
                n += got;
                // A short read ends this block early. The next pass then reads 0 frames, which
                // marks the end of the input.
                if (got < wanted) break;
            }
            input_ended = n == 0;
            // Notes not yet sent lie at or past the input's end. The last note is named because it
            // lies furthest.
            if (input_ended && next_note < notes.size()) {
                return note_beyond(notes.back(), input_frames, error);
            }
            input_frames += n;
        }
        if (input_ended) {
            // After the input, silent blocks feed the latency tail; once it is used up, n is 0 and
            // the loop ends.
            n = size_t(std::min<uint64_t>(block, tail_left));
            tail_left -= n;
            for (uint32_t c = 0; c < channels; ++c) std::fill_n(in[c].begin(), n, 0.0f);
        }
        if (n == 0) break;

        events.clear();
        for (; next_note < notes.size() && notes[next_note].position < position + n; ++next_note) {
            const NoteEvent& note = notes[next_note];
            // This is the offset within the block: at position 1024, a note at sample 1100 goes at
            // time 76.
            const auto time = static_cast<uint32_t>(note.position - position);
            if (note.on) {
                events.note_on(time, note.key, note.velocity);
            } else {
                events.note_off(time, note.key);
            }
        }
        host::ProcessCall call;
        call.frames = static_cast<uint32_t>(n);
        call.channels = channels;
        call.inputs = in_ptrs.data();
        call.outputs = out_ptrs.data();
        call.events = &events;
        if (instance->process(call) == CLAP_PROCESS_ERROR) {
            error = {"the plug-in failed on the block at sample " + std::to_string(position),
                     false};
            return false;
        }
        // The skip can span several blocks. With a latency of 700 and blocks of 512, the first
        // block writes nothing and the second drops 188 frames.
        const size_t skip = size_t(std::min<uint64_t>(skip_left, n));
        skip_left -= skip;
        for (size_t i = skip; i < n; ++i) {
            for (uint32_t c = 0; c < channels; ++c) {
                interleaved[(i - skip) * channels + c] = out[c][i];
            }
        }
        if (n > skip && !output.write({interleaved.data(), (n - skip) * channels}, reason)) {
            error = {reason, false};
            return false;
        }
        position += n;
        // Progress counts input frames only, so the tail adds nothing; `frames` is empty for an
        // input of unknown length.
        if (progress) progress(input_frames, frames);
    }
    return true;
}

}  // namespace render
