// velto-eval: runs the note follower, tuned as in the plug-in, over the synthetic test corpus and
// prints how well it follows each signal; optionally writes the corpus as WAV files.
//
//   velto-eval [--sample-rate HZ] [--wav DIR]

#include "plugins/common/dsp/evaluation.h"
#include "plugins/common/dsp/test_signals.h"
#include "plugins/common/dsp/tracker.h"
#include "plugins/common/dsp/wav.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The accepted range, inclusive, which the usage text repeats.
constexpr uint32_t DEFAULT_SAMPLE_RATE = 48000;
constexpr uint32_t MIN_SAMPLE_RATE = 8000;
constexpr uint32_t MAX_SAMPLE_RATE = 768000;

constexpr int EXIT_WRITE_FAILED = 1;
constexpr int EXIT_USAGE = 2;

const char* const USAGE =
    "usage: velto-eval [--sample-rate HZ] [--wav DIR]\n"
    "  --sample-rate HZ  whole number from 8000 to 768000 (default 48000)\n"
    "  --wav DIR         also write every test signal to DIR as a 32-bit float WAV file\n";

// Filled by parse_arguments. The help flag makes main print usage and exit 0 before any work.
struct Options {
    uint32_t sample_rate = DEFAULT_SAMPLE_RATE;
    std::optional<std::string> wav_dir;
    bool help = false;
};

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "velto-eval: %s\n", message.c_str());
    return code;
}

// Requires the whole text to be digits: "48000x" fails on ptr != end, and "", "-1" or a value too
// large for uint32_t fail through ec. "7999" parses but is out of range.
std::optional<uint32_t> parse_sample_rate(std::string_view text) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || value < MIN_SAMPLE_RATE || value > MAX_SAMPLE_RATE) {
        return std::nullopt;
    }
    return value;
}

// Parses the arguments, or returns the one-line reason they are unusable.
std::optional<std::string> parse_arguments(int argc, char** argv, Options& options) {
    // A flag that takes a value consumes the next argument with ++k. A repeated flag overrides the
    // earlier one. --help does not stop parsing, so a later bad argument still reports an error.
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--sample-rate") {
            if (k + 1 >= argc) {
                return "--sample-rate needs a value";
            }
            const std::optional<uint32_t> rate = parse_sample_rate(argv[++k]);
            if (!rate) {
                return "sample rate must be a whole number from 8000 to 768000, not '" +
                       std::string(argv[k]) + "'";
            }
            options.sample_rate = *rate;
        } else if (arg == "--wav") {
            // An empty folder is refused here, which lets write_corpus read dir.back() without
            // checking for emptiness.
            if (k + 1 >= argc || std::string_view(argv[k + 1]).empty()) {
                return "--wav needs a folder";
            }
            options.wav_dir = argv[++k];
        } else {
            return "unknown argument '" + std::string(arg) + "' (see --help)";
        }
    }
    return std::nullopt;
}

// "808 slide" -> "808-slide.wav": file names without blanks.
std::string wav_file_name(const char* signal_name) {
    // Only spaces are replaced; other characters pass through unchanged.
    std::string name = signal_name;
    for (char& c : name) {
        if (c == ' ') {
            c = '-';
        }
    }
    return name + ".wav";
}

// Creates the folder when it is missing; every file is written whole or not at all.
std::optional<std::string> write_corpus(const std::string& dir,
                                        const std::vector<dsp::TestSignal>& corpus,
                                        uint32_t sample_rate) {
    std::error_code ec;
    // The error_code overload does not throw. An existing folder is fine, while an existing
    // regular file at the path is caught by the is_directory check.
    std::filesystem::create_directories(std::filesystem::path(dir), ec);
    if (ec || !std::filesystem::is_directory(std::filesystem::path(dir), ec)) {
        return "cannot use '" + dir + "' as a folder" + (ec ? ": " + ec.message() : "");
    }
    // Avoids a doubled separator: "out/" and "out" both lead to "out/808-slide.wav".
    const bool has_separator = dir.back() == '/' || dir.back() == '\\';
    for (const dsp::TestSignal& signal : corpus) {
        const std::string path = dir + (has_separator ? "" : "/") + wav_file_name(signal.name);
        dsp::WavData data;
        data.samples = signal.samples;
        data.sample_rate = sample_rate;
        data.channels = 1;
        const dsp::FileStatus status = dsp::write_wav_file(path, data);
        // Stops at the first failed file; files written before it stay on disk.
        if (!status) {
            return "cannot write '" + path + "': " + status.message;
        }
    }
    return std::nullopt;
}

struct Row {
    const char* name;
    double seconds;
    double starts;
    double expected;
    double extra_per_s;
    double wrong;
    double missed;
};

// decimals applies to starts and expected only: 0 for the whole counts of each signal, 3 for the
// mean row.
void print_row(const Row& row, int decimals) {
    std::printf("%-12s %8.3f %7.*f %9.*f %8.3f %8.4f %8.4f\n", row.name, row.seconds, decimals,
                row.starts, decimals, row.expected, row.extra_per_s, row.wrong, row.missed);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<std::string> error = parse_arguments(argc, argv, options)) {
        return fail(EXIT_USAGE, *error);
    }
    if (options.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }

    const float sample_rate = static_cast<float>(options.sample_rate);
    // The corpus is built at the chosen rate and used both for the WAV files and for the
    // evaluation.
    const std::vector<dsp::TestSignal> corpus = dsp::test_signal_corpus(sample_rate);
    if (options.wav_dir) {
        if (const std::optional<std::string> error =
                write_corpus(*options.wav_dir, corpus, options.sample_rate)) {
            return fail(EXIT_WRITE_FAILED, *error);
        }
    }

    // Default-constructed configuration and options serve as the tracker settings for every
    // signal.
    const dsp::TrackerConfig config;
    const dsp::TrackerOptions tracker_options;
    std::vector<Row> rows;
    for (const dsp::TestSignal& signal : corpus) {
        const dsp::Result<dsp::TrackerEvaluation> result = dsp::evaluate_tracker(
            sample_rate, config, tracker_options, signal.samples, signal.labels);
        if (!result) {
            return fail(EXIT_USAGE, result.error());
        }
        const dsp::TrackerEvaluation& e = *result;
        // The start count is recovered from the rate: 2.5 starts/s over 4 s rounds to 10.
        rows.push_back({signal.name, e.seconds, std::round(double(e.starts_per_s) * e.seconds),
                        double(dsp::expected_note_starts(signal.labels)), e.extra_starts_per_s,
                        e.wrong_fraction, e.missed_fraction});
    }

    // An unweighted mean: each signal counts once, whatever its length.
    Row mean{"mean", 0, 0, 0, 0, 0, 0};
    for (const Row& row : rows) {
        mean.seconds += row.seconds;
        mean.starts += row.starts;
        mean.expected += row.expected;
        mean.extra_per_s += row.extra_per_s;
        mean.wrong += row.wrong;
        mean.missed += row.missed;
    }
    // With no rows the divisor is 1, so the mean row prints zeros instead of dividing by zero.
    const double count = rows.empty() ? 1.0 : double(rows.size());
    mean.seconds /= count;
    mean.starts /= count;
    mean.expected /= count;
    mean.extra_per_s /= count;
    mean.wrong /= count;
    mean.missed /= count;

    std::printf("note follower on the test corpus at %u Hz\n", options.sample_rate);
    std::printf("%-12s %8s %7s %9s %8s %8s %8s\n", "signal", "seconds", "starts", "expected",
                "extra/s", "wrong", "missed");
    for (const Row& row : rows) {
        print_row(row, 0);
    }
    // The mean row is printed last, after every per-signal row.
    print_row(mean, 3);
    return 0;
}
