// velto-render: renders WAV files offline through the velto.clap plug-in.

#include "plugins/common/dsp/test_signals.h"
#include "plugins/common/dsp/wav.h"
#include "tools/velto-render/render.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr char USAGE[] =
    "usage: velto-render [options] INPUT.wav OUTPUT.wav\n"
    "       velto-render [options] --corpus DIR\n"
    "\n"
    "Renders INPUT.wav through the plug-in at the file's sample rate and writes OUTPUT.wav\n"
    "(32-bit float, as long as the input; the plug-in's latency is not compensated).\n"
    "With --corpus, writes the eight test signals (48000 Hz) into DIR and renders each with\n"
    "the default parameters: NAME.wav beside NAME-velto.wav.\n"
    "\n"
    "options:\n"
    "  --plugin PATH            the plug-in to load (default: the build's velto.clap, else\n"
    "                           the installed one)\n"
    "  --block N                block size in samples, 1 to 65536 (default 512)\n"
    "  --mono, --stereo         the plug-in's layout (default: that of the input file)\n"
    "  --set ID=VALUE           set a parameter by its id, the value as the plug-in reads\n"
    "                           it (--set mix=50 --set source=MIDI --set note=A1)\n"
    "  --note-on POS:KEY[:VEL]  note on at sample POS, MIDI key 0..127, velocity 0..1 (1)\n"
    "  --note-off POS:KEY       note off at sample POS\n"
    "  -h, --help               this text\n";

constexpr float CORPUS_SAMPLE_RATE = 48000.0f;

struct UsageError {
    std::string message;
};

struct Command {
    std::string plugin;
    std::string corpus_dir;
    std::vector<std::string> files;
    render::Options options;
    bool help = false;
};

template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

render::NoteEvent parse_note(std::string_view text, bool on) {
    const std::vector<std::string_view> parts = split(text, ':');
    const char* form = on ? "--note-on takes POS:KEY[:VELOCITY]" : "--note-off takes POS:KEY";
    if (parts.size() < 2 || parts.size() > (on ? 3u : 2u)) {
        throw UsageError{form};
    }
    const std::optional<uint64_t> position = parse_number<uint64_t>(parts[0]);
    const std::optional<unsigned> key = parse_number<unsigned>(parts[1]);
    if (!position || !key || *key > 127) {
        throw UsageError{std::string(form) + ", not '" + std::string(text) + "'"};
    }
    render::NoteEvent note{*position, static_cast<uint8_t>(*key), 1.0, on};
    if (parts.size() == 3) {
        const std::optional<double> velocity = parse_number<double>(parts[2]);
        if (!velocity || !(*velocity >= 0.0 && *velocity <= 1.0)) {
            throw UsageError{"velocity must lie in 0..1, not '" + std::string(parts[2]) + "'"};
        }
        note.velocity = *velocity;
    }
    return note;
}

Command parse_command(int argc, char** argv) {
    Command command;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) {
                throw UsageError{std::string(arg) + " needs a value"};
            }
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            command.help = true;
        } else if (arg == "--plugin") {
            command.plugin = value();
        } else if (arg == "--corpus") {
            command.corpus_dir = value();
        } else if (arg == "--block") {
            const std::string_view text = value();
            const std::optional<uint32_t> block = parse_number<uint32_t>(text);
            if (!block || *block < 1 || *block > 65536) {
                throw UsageError{"--block takes 1 to 65536, not '" + std::string(text) + "'"};
            }
            command.options.block_frames = *block;
        } else if (arg == "--mono") {
            command.options.channels = 1;
        } else if (arg == "--stereo") {
            command.options.channels = 2;
        } else if (arg == "--set") {
            const std::string_view text = value();
            const size_t equals = text.find('=');
            if (equals == std::string_view::npos || equals == 0) {
                throw UsageError{"--set takes ID=VALUE, not '" + std::string(text) + "'"};
            }
            command.options.params.push_back(
                {std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))});
        } else if (arg == "--note-on" || arg == "--note-off") {
            command.options.notes.push_back(parse_note(value(), arg == "--note-on"));
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option " + std::string(arg)};
        } else {
            command.files.emplace_back(arg);
        }
    }
    if (command.help) {
        return command;
    }
    if (!command.corpus_dir.empty()) {
        if (!command.files.empty()) {
            throw UsageError{"--corpus takes no input or output file"};
        }
        if (!command.options.params.empty() || !command.options.notes.empty()) {
            throw UsageError{"--corpus renders with the default parameters and no notes"};
        }
    } else if (command.files.size() != 2) {
        throw UsageError{"expected an input and an output file (see --help)"};
    }
    return command;
}

std::vector<std::string> default_plugin_paths() {
    std::vector<std::string> paths;
#ifdef VELTO_BUILT_PLUGIN
    paths.emplace_back(VELTO_BUILT_PLUGIN);
#endif
#ifdef _WIN32
    if (const char* local = std::getenv("LOCALAPPDATA")) {
        paths.push_back(std::string(local) + "\\Programs\\Common\\CLAP\\velto.clap");
    }
#else
    if (const char* home = std::getenv("HOME")) {
        paths.push_back(std::string(home) + "/.clap/velto.clap");
    }
#endif
    return paths;
}

std::string find_plugin(const Command& command) {
    if (!command.plugin.empty()) {
        return command.plugin;
    }
    std::string looked;
    for (const std::string& path : default_plugin_paths()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            return path;
        }
        looked += (looked.empty() ? "" : ", ") + path;
    }
    throw std::runtime_error("no velto.clap found (looked for " + looked +
                             "): pass --plugin PATH");
}

dsp::WavData read_wav(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        throw std::runtime_error("cannot read " + path);
    }
    dsp::Result<dsp::WavData> wav = dsp::parse_wav(bytes);
    if (!wav) {
        throw std::runtime_error(path + ": " + wav.error());
    }
    return std::move(wav.value());
}

void write_wav(const std::string& path, const dsp::WavData& wav) {
    const dsp::FileStatus status = dsp::write_wav_file(path, wav);
    if (!status) {
        throw std::runtime_error("cannot write " + path + ": " + status.message);
    }
}

dsp::WavData render_or_throw(const host::Library& library, const dsp::WavData& input,
                             const render::Options& options, const std::string& what) {
    dsp::WavData output;
    std::string error;
    if (!render::render(library, input, options, output, error)) {
        throw std::runtime_error(what + ": " + error);
    }
    return output;
}

void render_corpus(const host::Library& library, const Command& command) {
    const std::filesystem::path dir(command.corpus_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        throw std::runtime_error("cannot create " + command.corpus_dir + ": " + ec.message());
    }
    const std::vector<dsp::TestSignal> corpus = dsp::test_signal_corpus(CORPUS_SAMPLE_RATE);
    size_t done = 0;
    for (const dsp::TestSignal& signal : corpus) {
        std::string base = signal.name;
        for (char& c : base) {
            c = c == ' ' ? '-' : c;
        }
        const std::string in_path = (dir / (base + ".wav")).string();
        const std::string out_path = (dir / (base + "-velto.wav")).string();
        dsp::WavData input;
        input.samples = signal.samples;
        input.sample_rate = static_cast<uint32_t>(CORPUS_SAMPLE_RATE);
        input.channels = 1;
        const dsp::WavData output = render_or_throw(library, input, command.options, base);
        write_wav(in_path, input);
        write_wav(out_path, output);
        std::printf("[%zu/%zu] %s: %s -> %s\n", ++done, corpus.size(), signal.name,
                    in_path.c_str(), out_path.c_str());
        std::fflush(stdout);
    }
}

int run(int argc, char** argv) {
    const Command command = parse_command(argc, argv);
    if (command.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    const std::string plugin_path = find_plugin(command);
    std::string error;
    const std::unique_ptr<host::Library> library = host::Library::open(plugin_path, error);
    if (!library) {
        throw std::runtime_error(error);
    }
    if (!command.corpus_dir.empty()) {
        render_corpus(*library, command);
        return 0;
    }
    const dsp::WavData input = read_wav(command.files[0]);
    write_wav(command.files[1], render_or_throw(*library, input, command.options,
                                                command.files[0]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "velto-render: %s\n", e.message.c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velto-render: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "velto-render: unexpected failure\n");
        return 1;
    }
}
