// velto-render: renders WAV files offline through the velto.clap plug-in.

#include "plugins/common/dsp/notes.h"
#include "plugins/common/dsp/test_signals.h"
#include "plugins/common/dsp/wav.h"
#include "src/identity.h"
#include "tools/velto-render/interrupt.h"
#include "tools/velto-render/render.h"
#include "tools/velto-render/utf8.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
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

#ifdef _WIN32
#include <io.h>
#include <stdlib.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The console checks in ProgressLine use the POSIX names; on Windows they map to the C runtime's
// underscore forms.
#define isatty _isatty
#define fileno _fileno
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Printed by print_help above the parameter table. The exit codes it lists are the ones main
// returns: 2 for a UsageError, 1 for any other exception or failure.
constexpr char USAGE[] =
    "usage: velto-render [options] INPUT.wav OUTPUT.wav\n"
    "       velto-render [options] --corpus DIR\n"
    "\n"
    "Renders INPUT.wav through the plug-in at the file's sample rate into OUTPUT.wav (32-bit\n"
    "float). The output is aligned with the input: the plug-in's latency is rendered out and\n"
    "dropped from the start, so output sample n belongs to input sample n (but for the time\n"
    "jitter's shift, a few % of a cycle). INPUT.wav may be integer PCM of 8, 16, 24 or 32 bits\n"
    "or float of 32 or 64 bits, also WAVE_FORMAT_EXTENSIBLE, from a file or a pipe. OUTPUT.wav\n"
    "may also be a pipe or a device (/dev/stdout, /dev/null), and - stands for standard input\n"
    "or output. An existing OUTPUT.wav is replaced only when the render succeeds, and keeps its\n"
    "permissions.\n"
    "With --corpus, writes the eight test signals (48000 Hz) into DIR and renders each with\n"
    "the default parameters: NAME.wav beside NAME-velto.wav.\n"
    "\n"
    "options:\n"
    "  --plugin PATH            the plug-in to load (default: the build's velto.clap, else\n"
    "                           the installed one)\n"
    "  --block N                block size in samples, 1 to 65536 (default 512)\n"
    "  --mono, --stereo         the plug-in's layout (default: that of the input file); --mono\n"
    "                           mixes all channels of the input, --stereo takes a mono or\n"
    "                           stereo input only\n"
    "  --raw                    the host's view instead: as long as the input and delayed by\n"
    "                           the plug-in's latency\n"
    "  --set ID=VALUE           set a parameter by its id, the value as hosts show it\n"
    "                           (--set mix=50 --set source=MIDI --set note=A1); see below;\n"
    "                           a value outside the range is refused\n"
    "  --note-on POS:KEY[:VEL]  note on at sample POS; KEY a MIDI key 0..127 or a note name\n"
    "                           (A1, F#0, Bb2); velocity 0..1 (default 1); only the MIDI\n"
    "                           source (--set source=MIDI) follows notes\n"
    "  --note-off POS:KEY       note off at sample POS\n"
    "  --corpus DIR             write the eight test signals into DIR and render each (see\n"
    "                           above); takes no --set, notes or files\n"
    "  -h, --help               this text\n"
    "  --version                the version\n"
    "\n"
    "Exit codes: 0 done, 1 failed (files, plug-in), 2 bad usage.\n";

// Used both as the rate of every test signal written and as the rate the corpus is rendered at,
// cast to uint32_t for the WAV header.
constexpr float CORPUS_SAMPLE_RATE = 48000.0f;

// Thrown for a mistake on the command line, or for a layout or setting the render refuses as
// usage. main turns it into exit status 2. It does not derive from std::exception, so it never
// falls into the status-1 handlers.
struct UsageError {
    std::string message;
};

// The parsed command line. An empty corpus_dir means file mode, where files holds exactly the
// input and the output once parse_command returns without help or version.
struct Command {
    std::string plugin;
    std::string corpus_dir;
    std::vector<std::string> files;
    render::Options options;
    bool help = false;
    bool version = false;
};

// Accepts a text only if from_chars reads all of it. "12" gives 12, while "12x", "", "+3" and a
// value past T's range give none. For an unsigned T, a leading minus fails too.
template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Empty parts are kept, so "480::1" gives three parts and "" gives one empty part. The loop runs
// one step past the end so that the last part is emitted as well.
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

// Example: "480:60" is key 60 at sample 480 with full velocity; "480:A1:0.5" takes the key from
// the note name and a velocity of 0.5. A note-off accepts exactly two parts.
render::NoteEvent parse_note(std::string_view text, bool on) {
    const std::vector<std::string_view> parts = split(text, ':');
    const char* form = on ? "--note-on takes POS:KEY[:VELOCITY]" : "--note-off takes POS:KEY";
    // One part is too few for either form. The upper bound is 3 for --note-on and 2 for
    // --note-off.
    if (parts.size() < 2 || parts.size() > (on ? 3u : 2u)) {
        throw UsageError{std::string(form) + ", not '" + std::string(text) + "'"};
    }
    const std::string option = std::string(on ? "--note-on " : "--note-off ") + std::string(text);
    const std::optional<uint64_t> position = parse_number<uint64_t>(parts[0]);
    if (!position) {
        throw UsageError{option + ": the position is a sample number (" + form + ")"};
    }
    std::optional<uint8_t> key;
    // A text that reads as an unsigned number is always taken as a MIDI key. 128 therefore leaves
    // key empty and is refused, rather than being tried as a note name.
    if (const std::optional<unsigned> number = parse_number<unsigned>(parts[1])) {
        if (*number <= 127) key = static_cast<uint8_t>(*number);
    } else {
        key = dsp::parse_note_name(parts[1]);
    }
    if (!key) {
        throw UsageError{option + ": the key is a MIDI key 0..127 or a note name C-1..G9 (" +
                         form + ")"};
    }
    // Velocity starts at 1.0 and is replaced only when a third part is given. The full option text
    // is kept with the event.
    render::NoteEvent note{*position, *key, 1.0, on, option};
    if (parts.size() == 3) {
        const std::optional<double> velocity = parse_number<double>(parts[2]);
        // The negated range test also refuses NaN, which from_chars reads from "nan".
        if (!velocity || !(*velocity >= 0.0 && *velocity <= 1.0)) {
            throw UsageError{option + ": the velocity lies in 0..1"};
        }
        note.velocity = *velocity;
    }
    return note;
}

Command parse_command(const std::vector<std::string>& argv) {
    // argv[0] is the program name, so parsing starts at 1. value() consumes the following argument
    // and advances i, so an option's value is never seen again as an option or a file.
    const int argc = int(argv.size());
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
        } else if (arg == "--version") {
            command.version = true;
        } else if (arg == "--plugin") {
            command.plugin = value();
            if (command.plugin.empty()) {
                throw UsageError{"--plugin takes the path of a plug-in, not an empty one"};
            }
        } else if (arg == "--corpus") {
            command.corpus_dir = value();
        } else if (arg == "--block") {
            const std::string_view text = value();
            const std::optional<uint32_t> block = parse_number<uint32_t>(text);
            if (!block || *block < 1 || *block > 65536) {
                throw UsageError{"--block takes 1 to 65536, not '" + std::string(text) + "'"};
            }
            command.options.block_frames = *block;
        } else if (arg == "--raw") {
            command.options.raw = true;
        } else if (arg == "--mono" || arg == "--stereo") {
            // --mono and --stereo may repeat but may not disagree. A channels value of 0 means
            // neither was given, and layout_channels then follows the input.
            const uint32_t channels = arg == "--mono" ? 1 : 2;
            if (command.options.channels != 0 && command.options.channels != channels) {
                throw UsageError{"--mono and --stereo exclude each other"};
            }
            command.options.channels = channels;
        } else if (arg == "--set") {
            const std::string_view text = value();
            const size_t equals = text.find('=');
            // A missing '=' or an empty id is refused here. An empty value after '=' passes
            // through to resolve_param.
            if (equals == std::string_view::npos || equals == 0) {
                throw UsageError{"--set takes ID=VALUE, not '" + std::string(text) + "'"};
            }
            command.options.params.push_back({std::string(text.substr(0, equals)),
                                              std::string(text.substr(equals + 1)),
                                              "--set " + std::string(text)});
        } else if (arg == "--note-on" || arg == "--note-off") {
            command.options.notes.push_back(parse_note(value(), arg == "--note-on"));
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option " + std::string(arg)};
        } else {
            command.files.emplace_back(arg);
        }
    }
    // Help and version skip the file checks, so "--help" alone is valid.
    if (command.help || command.version) {
        return command;
    }
    // Corpus mode and file mode exclude each other. In corpus mode, --block, --raw and the layout
    // options still apply.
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

// Candidates in order of preference; find_plugin takes the first one that is a regular file.
// VELTO_BUILT_PLUGIN comes first when the build defines it.
std::vector<std::string> default_plugin_paths() {
    std::vector<std::string> paths;
#ifdef VELTO_BUILT_PLUGIN
    paths.emplace_back(VELTO_BUILT_PLUGIN);
#endif
#ifdef _WIN32
    // A Windows executable is copied elsewhere to run: the plug-in beside it, then the CLAP
    // folders of the user and of the machine.
    std::wstring self(32768, L'\0');
    // GetModuleFileNameW truncates when the buffer is too small. A length equal to the buffer size
    // therefore counts as a failure, and so does 0.
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
    if (length > 0 && length < self.size()) {
        self.resize(length);
        const size_t slash = self.find_last_of(L"\\/");
        if (slash != std::wstring::npos) {
            paths.push_back(render::utf8_of(self.substr(0, slash)) + "\\velto.clap");
        }
    }
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA")) {
        paths.push_back(render::utf8_of(local) + "\\Programs\\Common\\CLAP\\velto.clap");
    }
    if (const wchar_t* common = _wgetenv(L"COMMONPROGRAMFILES")) {
        paths.push_back(render::utf8_of(common) + "\\CLAP\\velto.clap");
    }
#else
    if (const char* home = std::getenv("HOME")) {
        paths.push_back(std::string(home) + "/.clap/velto.clap");
    }
#endif
    return paths;
}

// A name without a folder is a file in the current folder, as for every other path of the
// command line; the dynamic loader would look for it on its library path instead.
std::string plugin_path(const std::string& given) {
#ifdef _WIN32
    // Only a text with no slash, backslash or drive colon is treated as a bare name and gets the
    // current-folder prefix.
    if (given.find_first_of("/\\:") == std::string::npos) return ".\\" + given;
#else
    if (given.find('/') == std::string::npos) return "./" + given;
#endif
    return given;
}

std::string find_plugin(const Command& command) {
    // A path given with --plugin is not checked for existence here. A bad one shows up as the
    // error from Library::open in run or print_help.
    if (!command.plugin.empty()) {
        return plugin_path(command.plugin);
    }
    std::string looked;
    for (const std::string& path : default_plugin_paths()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(render::path_of(path), ec)) {
            return path;
        }
        // Collects every candidate that was tried, so the failure message lists them all,
        // separated by commas.
        looked += (looked.empty() ? "" : ", ") + path;
    }
    throw std::runtime_error("no velto.clap found (looked for " + looked +
                             "): pass --plugin PATH");
}

// Progress on standard error once a render has taken a second: one line redrawn on a terminal,
// a line every few seconds elsewhere.
class ProgressLine {
public:
    // last_ starts equal to start_, so the first line may appear as soon as one second has passed.
    // terminal_ is decided once, from standard error.
    explicit ProgressLine(uint32_t sample_rate)
        : sample_rate_(sample_rate), start_(Clock::now()), last_(start_),
          terminal_(isatty(fileno(stderr)) != 0) {}
    // Ends a redrawn terminal line with its missing newline, then clears the flag so that an
    // interrupt after this point writes no second newline.
    ~ProgressLine() {
        if (shown_ && terminal_) std::fputc('\n', stderr);
        render::progress_line_open(false);
    }

    // Within the first second nothing prints. After that a line prints at most every 200 ms on a
    // terminal and every 3 s elsewhere. The final call (done ≥ total) skips that interval but
    // prints only once, because shown_ becomes 2.
    void update(uint64_t done, std::optional<uint64_t> total) {
        const Clock::time_point now = Clock::now();
        // With an unknown total (a stream), no call counts as the last, so every line is subject
        // to the interval.
        const bool last = total && done >= *total;
        if (now - start_ < std::chrono::seconds(1) ||
            (!last && now - last_ < (terminal_ ? std::chrono::milliseconds(200)
                                               : std::chrono::milliseconds(3000))) ||
            (last && shown_ == 2)) {
            return;
        }
        last_ = now;
        std::string line = "velto-render: rendered " + duration(done);
        // The percentage needs a known, nonzero total. Example: 24000 done of 48000 gives 50%.
        if (total && *total > 0) {
            line += " of " + duration(*total) + " (" + std::to_string(done * 100 / *total) + "%)";
        }
        // On a terminal, "\r" returns to the start of the line so that the next update overwrites
        // it; elsewhere each update is its own line.
        std::fprintf(stderr, terminal_ ? "\r%s" : "%s\n", line.c_str());
        std::fflush(stderr);
        shown_ = last ? 2 : 1;
        // Tells the interrupt handler that a newline is owed if a signal ends the program
        // mid-line.
        if (terminal_) render::progress_line_open(true);
    }

private:
    using Clock = std::chrono::steady_clock;

    std::string duration(uint64_t frames) const {
        // Whole seconds only; the max with 1 keeps a rate of 0 from dividing by zero. Example:
        // 4320000 frames at 48000 Hz is 90 s, shown as "1:30".
        const uint64_t seconds = frames / std::max<uint32_t>(sample_rate_, 1);
        char text[32];
        std::snprintf(text, sizeof text, "%llu:%02u", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned>(seconds % 60));
        return text;
    }

    uint32_t sample_rate_;
    Clock::time_point start_;
    Clock::time_point last_;
    bool terminal_;
    int shown_ = 0;  // 1: a line is showing, 2: the finished line was shown
};

// error.usage chooses exit status 2 over 1. output.finish is reached only after render succeeds,
// and its failure reason becomes the exception text.
void render_or_throw(const host::Library& library, render::FrameSource& input,
                     render::WavOutput& output, const render::Options& options,
                     const render::ProgressFn& progress) {
    render::RenderError error;
    // Warnings go to standard error and never stop the render.
    const render::WarningFn warn = [](const std::string& warning) {
        std::fprintf(stderr, "velto-render: warning: %s\n", warning.c_str());
    };
    if (!render::render(library, input, output, options, progress, warn, error)) {
        if (error.usage) throw UsageError{error.message};
        throw std::runtime_error(error.message);
    }
    std::string reason;
    if (!output.finish(reason)) throw std::runtime_error(reason);
}

// Each test signal is first written as a mono WAV through OutputFile (open, write, commit), then
// rendered from memory into NAME-velto.wav. Spaces in a signal's name become hyphens in both file
// names. Any failure throws and leaves the remaining signals undone.
void render_corpus(const host::Library& library, const Command& command) {
    const std::filesystem::path dir = render::path_of(command.corpus_dir);
    if (const dsp::FileStatus made = dsp::make_folders(command.corpus_dir); !made) {
        throw std::runtime_error("cannot create " + command.corpus_dir + ": " + made.message);
    }
    const std::vector<dsp::TestSignal> corpus = dsp::test_signal_corpus(CORPUS_SAMPLE_RATE);
    size_t done = 0;
    for (const dsp::TestSignal& signal : corpus) {
        std::string base = signal.name;
        for (char& c : base) {
            c = c == ' ' ? '-' : c;
        }
        const std::string in_path = render::utf8_of(dir / (base + ".wav"));
        const std::string out_path = render::utf8_of(dir / (base + "-velto.wav"));
        dsp::WavData input;
        input.samples = signal.samples;
        input.sample_rate = static_cast<uint32_t>(CORPUS_SAMPLE_RATE);
        input.channels = 1;
        dsp::OutputFile file;
        // remove_on_interrupt is handed to open so that a signal during the write removes the
        // fresh file. Each later step runs only while status is still a success.
        dsp::FileStatus status = file.open(in_path, render::remove_on_interrupt);
        if (status) status = file.write(dsp::encode_wav(input));
        if (status) status = file.commit();
        if (!status) throw std::runtime_error("cannot write " + in_path + ": " + status.message);
        // The render reads the samples already in memory, not the file just written.
        render::MemorySource source(input.samples, 1, input.sample_rate);
        render::RenderError layout_error;
        // The input is always one channel, so --stereo renders the mono signal in stereo and
        // --mono keeps it mono.
        const std::optional<uint32_t> channels =
            render::layout_channels(command.options, 1, layout_error);
        if (!channels) throw UsageError{layout_error.message};
        render::WavOutput output(out_path, static_cast<uint16_t>(*channels), input.sample_rate,
                                 source.frames());
        // No progress callback is passed: corpus mode prints one counted line per signal instead
        // of a progress line.
        render_or_throw(library, source, output, command.options, nullptr);
        // The line is flushed at once, so each appears as its render ends even when standard
        // output is a pipe.
        std::printf("[%zu/%zu] %s: %s -> %s\n", ++done, corpus.size(), signal.name,
                    in_path.c_str(), out_path.c_str());
        std::fflush(stdout);
    }
}

// Usage always prints, and the command returns 0 even if the plug-in cannot be found or loaded.
// The parameter table needs a live instance, so any failure there is reported in place of the
// table.
void print_help(const Command& command) {
    std::fputs(USAGE, stdout);
    std::fputs("\n", stdout);
    try {
        std::string error;
        const std::unique_ptr<host::Library> library =
            host::Library::open(find_plugin(command), error);
        std::unique_ptr<host::Instance> instance =
            library ? host::Instance::create(*library, error) : nullptr;
        if (!instance) throw std::runtime_error(error);
        std::fputs(render::params_help(render::describe_params(*instance)).c_str(), stdout);
    } catch (const std::exception& e) {
        std::printf("The parameters are listed here when the plug-in loads: %s\n", e.what());
    }
}

// Which of standard input, output and error the program was started without (0<&- >&- 2>&-).
bool standard_closed[3] = {false, false, false};

// A descriptor 0, 1 or 2 that is closed is held by /dev/null (read-only, so that a write there
// fails), so that no file the program opens takes its place and is mistaken for it.
void hold_standard_descriptors() {
#ifndef _WIN32
    for (int fd = 0; fd < 3; ++fd) {
        // The descriptor is treated as closed only when F_GETFD fails with EBADF; any other result
        // leaves it alone.
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        standard_closed[fd] = true;
        // Filling 0, 1 and 2 in order means open, which takes the lowest free descriptor, normally
        // returns fd itself. dup2 moves it there otherwise.
        const int held = open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
#endif
}

std::string shown_name(const std::string& path, const char* standard) {
    return path == "-" ? standard : path;
}

// Parses the command, answers help or version, loads the plug-in, then renders either the corpus
// or one input into one output. Errors leave as exceptions for main to turn into an exit status.
int run(const std::vector<std::string>& arguments) {
    const Command command = parse_command(arguments);
    if (command.help) {
        print_help(command);
        return 0;
    }
    if (command.version) {
        std::printf("velto-render %s\n", velto::PLUGIN_VERSION);
        return 0;
    }
    // The plug-in is found and opened before the mode is chosen, so both corpus and file mode fail
    // early if it is missing.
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
    const std::string& in_path = command.files[0];
    const std::string& out_path = command.files[1];
    // A closed standard descriptor is held by /dev/null, so reading or writing "-" would otherwise
    // quietly see an empty input or a refused write.
    if (in_path == "-" && standard_closed[0]) {
        throw std::runtime_error("cannot read standard input: it is closed");
    }
    if (out_path == "-" && standard_closed[1]) {
        throw std::runtime_error("cannot write standard output: it is closed");
    }
    const std::string in_name = shown_name(in_path, "standard input");
    std::string warning;
    const std::unique_ptr<render::WavInput> input =
        render::WavInput::open(in_path, error, warning);
    if (!input) {
        throw std::runtime_error("cannot read " + in_name + ": " + error);
    }
    // Checked before any output is opened, so that writing cannot clobber the input while it is
    // being read.
    if (input->reads_from(out_path)) {
        throw UsageError{"the output " + shown_name(out_path, "standard output") +
                         " is the input " + in_name + " itself: write the render elsewhere"};
    }
    if (!warning.empty()) {
        std::fprintf(stderr, "velto-render: warning: %s: %s\n", in_name.c_str(), warning.c_str());
    }
    render::RenderError layout_error;
    const std::optional<uint32_t> channels =
        render::layout_channels(command.options, input->channels(), layout_error);
    if (!channels) throw UsageError{layout_error.message};
    // The expected frame count comes from the input header and may be absent for a stream.
    render::WavOutput output(out_path, static_cast<uint16_t>(*channels),
                             input->sample_rate(), input->frames());
    {
        // Scoped so that its destructor ends the terminal line before the warning below is
        // printed.
        ProgressLine progress(input->sample_rate());
        render_or_throw(*library, *input, output, command.options,
                        [&](uint64_t done, std::optional<uint64_t> total) {
                            progress.update(done, total);
                        });
    }
    // The render still succeeds; only a warning tells that the data chunk promised more frames
    // than arrived.
    if (input->ended_early()) {
        // A file's length is checked when it is opened; a stream's only shows at its end.
        std::string text = in_name + ": the data chunk claims " +
                           std::to_string(input->frames().value_or(0)) +
                           " frames but the input ended after " +
                           std::to_string(input->frames_read()) + ": rendered what came";
        // A header written up front, when the output could not be rewritten, can claim more frames
        // than it holds. Example: a header of 48000 frames over 30000 written.
        if (output.header_frames() && *output.header_frames() != output.frames_written()) {
            text += "; the header of " + shown_name(out_path, "standard output") + " claims " +
                    std::to_string(*output.header_frames()) + " frames, more than it holds (" +
                    std::to_string(output.frames_written()) + ")";
        }
        std::fprintf(stderr, "velto-render: warning: %s\n", text.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before anything opens a file, so a closed 0, 1 or 2 cannot be taken by a file the
    // program opens.
    hold_standard_descriptors();
    render::handle_interrupts();
#ifdef _WIN32
    // Messages carry paths in UTF-8.
    SetConsoleOutputCP(CP_UTF8);
#endif
    try {
        // The arguments are converted to UTF-8 strings before parsing, so every path is handled as
        // UTF-8.
        return run(render::utf8_arguments(argc, argv));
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
