// What a host sees of the library before any audio: entry, factory, descriptor, ports, layouts,
// note ports, the extension list and the editor's sizing answers.

#include "tests/host/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace hosttest {
namespace {

#ifdef _WIN32
// The editor API the build's platform accepts, and the other platform's API, used only to check
// refusals.
constexpr char NATIVE_GUI_API[] = "win32";
constexpr char FOREIGN_GUI_API[] = "x11";
#else
constexpr char NATIVE_GUI_API[] = "x11";
constexpr char FOREIGN_GUI_API[] = "win32";
#endif

// The entry reports CLAP 1.2.2 and yields a factory only for the plugin factory id; a /2 variant
// of that id, a preset-discovery id, the empty string and a single letter all get null.
TEST(Entry, ReportsVersionAndOffersOnlyThePluginFactory) {
    const host::Library* library = velto();
    ASSERT_NE(library, nullptr);
    const clap_plugin_entry_t& entry = library->entry();
    EXPECT_EQ(entry.clap_version.major, 1u);
    EXPECT_EQ(entry.clap_version.minor, 2u);
    EXPECT_EQ(entry.clap_version.revision, 2u);
    EXPECT_NE(entry.get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
    for (const char* id : {"clap.preset-discovery-factory/2", "clap.plugin-factory/2", "", "x"}) {
        EXPECT_EQ(entry.get_factory(id), nullptr) << id;
    }
}

// Opens the same path a second time; that handle is closed when the inner block ends, and the
// first handle must still create an instance afterwards.
TEST(Entry, NestedInitAndDeinitKeepTheLibraryUsable) {
    ASSERT_NE(velto(), nullptr);
    {
        std::string error;
        const std::unique_ptr<host::Library> second = host::Library::open(velto()->path(), error);
        ASSERT_TRUE(second) << error;
    }
    EXPECT_TRUE(new_instance());
}

// Exactly one descriptor, at index 0, with index 1 refused; its fields are pinned one by one, down
// to which strings are empty and which are null.
TEST(Factory, DescribesExactlyOnePlugin) {
    ASSERT_NE(velto(), nullptr);
    const clap_plugin_factory_t& factory = velto()->factory();
    ASSERT_EQ(factory.get_plugin_count(&factory), 1u);
    const clap_plugin_descriptor_t* d = factory.get_plugin_descriptor(&factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(factory.get_plugin_descriptor(&factory, 1), nullptr);

    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    ASSERT_NE(d->id, nullptr);
    const std::string id = d->id;
    // The id needs at least two dots, and only its last segment is checked, ignoring case. Were no
    // dot found, rfind's npos + 1 wraps to 0 and the whole id would be compared.
    EXPECT_GE(std::count(id.begin(), id.end(), '.'), 2) << id;
    std::string last = id.substr(id.rfind('.') + 1);
    for (char& c : last) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(last, "velto") << id;
    EXPECT_STREQ(d->name, "Velto");
    EXPECT_STREQ(d->vendor, "Brelvik");
    ASSERT_NE(d->url, nullptr);
    // The url must be an empty string, not null, while the manual and support urls must be null.
    EXPECT_STREQ(d->url, "");
    EXPECT_EQ(d->manual_url, nullptr);
    EXPECT_EQ(d->support_url, nullptr);
    EXPECT_STREQ(d->version, "0.3.0");
    EXPECT_STREQ(d->description,
                 "Texture per cycle of the played note: patterns, jitter and grit that fit every "
                 "note");
    const char* const expected[] = {"audio-effect", "distortion", "stereo", "mono"};
    ASSERT_NE(d->features, nullptr);
    size_t n = 0;
    // The n < 8 bound stops the walk even if the array lacks its null terminator; features are
    // compared in order, and the final count catches a missing one.
    for (; d->features[n] != nullptr && n < 8; ++n) {
        ASSERT_LT(n, std::size(expected)) << d->features[n];
        EXPECT_STREQ(d->features[n], expected[n]) << n;
    }
    EXPECT_EQ(n, std::size(expected));
}

// create_plugin must match the id exactly: empty, one character more, one character fewer, a
// changed case and a null id all give null, while the exact id gives a plugin whose desc is the
// factory's own descriptor.
TEST(Factory, CreatesOnlyForItsExactId) {
    ASSERT_NE(velto(), nullptr);
    const clap_plugin_factory_t& factory = velto()->factory();
    const std::string id = factory.get_plugin_descriptor(&factory, 0)->id;
    std::string changed = id;
    // XOR with 0x20 flips the case of an ASCII letter; the last character is a letter, since the
    // previous test requires the last segment to lower-case to a fixed word.
    changed.back() = static_cast<char>(changed.back() ^ 0x20);
    const std::string foreign[] = {"", id + "x", id.substr(0, id.size() - 1), changed};
    host::Host h;
    for (const std::string& other : foreign) {
        EXPECT_EQ(factory.create_plugin(&factory, h.clap(), other.c_str()), nullptr) << other;
    }
    EXPECT_EQ(factory.create_plugin(&factory, h.clap(), nullptr), nullptr);
    const clap_plugin_t* plugin = factory.create_plugin(&factory, h.clap(), id.c_str());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->desc, factory.get_plugin_descriptor(&factory, 0));
    EXPECT_TRUE(plugin->init(plugin));
    plugin->destroy(plugin);
}

// The ten listed extensions must be present. The last list holds extensions that are not offered,
// a versioned id the plugin does not answer and the empty string, all giving null.
TEST(Extensions, OffersTheListedOnesAndNothingElse) {
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    for (const char* id : {"clap.audio-ports", "clap.audio-ports-config", "clap.gui",
                           "clap.latency", "clap.note-ports", "clap.params",
                           "clap.remote-controls/2", "clap.render", "clap.state", "clap.tail"}) {
        EXPECT_NE(instance->extension(id), nullptr) << id;
    }
    // The X11 editor window draws from the host's timer and reads its display connection when
    // the host sees it readable; a Win32 window has a timer of its own.
    for (const char* id : {"clap.timer-support", "clap.posix-fd-support"}) {
#ifdef _WIN32
        EXPECT_EQ(instance->extension(id), nullptr) << id;
#else
        EXPECT_NE(instance->extension(id), nullptr) << id;
#endif
    }
    for (const char* id : {"clap.voice-info", "clap.note-name", "clap.audio-ports-config-info/1",
                           "", "clap.params/2"}) {
        EXPECT_EQ(instance->extension(id), nullptr) << id;
    }
}

// One audio-ports configuration: its id, display name, channel count and port type, shared by the
// config list and by the ports checked after selection.
struct LayoutCase {
    clap_id config;
    const char* name;
    uint32_t channels;
    const char* port_type;
};
const LayoutCase LAYOUTS[] = {{0, "Stereo", 2, "stereo"}, {1, "Mono", 1, "mono"}};

TEST(AudioPorts, ConfigsListStereoThenMono) {
    auto instance = new_instance();
    ASSERT_TRUE(instance && instance->audio_ports_config);
    const auto& configs = *instance->audio_ports_config;
    const clap_plugin_t* p = &instance->plugin();
    ASSERT_EQ(configs.count(p), 2u);
    for (const LayoutCase& layout : LAYOUTS) {
        host::audio_ports_config c;
        // Zeroed first, so any field get leaves unset reads as zero or null rather than leftover
        // memory.
        std::memset(&c, 0, sizeof c);
        ASSERT_TRUE(configs.get(p, layout.config, &c)) << layout.name;
        EXPECT_EQ(c.id, layout.config);
        EXPECT_STREQ(c.name, layout.name);
        EXPECT_EQ(c.input_port_count, 1u);
        EXPECT_EQ(c.output_port_count, 1u);
        EXPECT_TRUE(c.has_main_input);
        EXPECT_TRUE(c.has_main_output);
        EXPECT_EQ(c.main_input_channel_count, layout.channels);
        EXPECT_EQ(c.main_output_channel_count, layout.channels);
        EXPECT_STREQ(c.main_input_port_type, layout.port_type);
        EXPECT_STREQ(c.main_output_port_type, layout.port_type);
    }
    host::audio_ports_config c;
    // Id 2, the first past both configurations, is refused by get and by select.
    EXPECT_FALSE(configs.get(p, 2, &c));
    EXPECT_FALSE(configs.select(p, 2));
}

// Stereo is the layout a new instance starts in, so only Mono is selected explicitly; after that,
// each direction has one main port carrying that layout's channels and type.
TEST(AudioPorts, FollowTheSelectedLayout) {
    for (const LayoutCase& layout : LAYOUTS) {
        auto instance = new_instance();
        ASSERT_TRUE(instance && instance->audio_ports && instance->audio_ports_config);
        const clap_plugin_t* p = &instance->plugin();
        if (layout.config != 0) {
            ASSERT_TRUE(instance->audio_ports_config->select(p, layout.config)) << layout.name;
        }
        const auto& ports = *instance->audio_ports;
        ASSERT_EQ(ports.count(p, true), 1u) << layout.name;
        ASSERT_EQ(ports.count(p, false), 1u) << layout.name;
        for (const bool is_input : {true, false}) {
            clap_audio_port_info_t info;
            std::memset(&info, 0, sizeof info);
            ASSERT_TRUE(ports.get(p, 0, is_input, &info)) << layout.name;
            EXPECT_EQ(info.id, is_input ? 0u : 1u) << layout.name;
            EXPECT_STREQ(info.name, is_input ? "Input" : "Output") << layout.name;
            EXPECT_EQ(info.flags, uint32_t{CLAP_AUDIO_PORT_IS_MAIN}) << layout.name;
            EXPECT_EQ(info.channel_count, layout.channels) << layout.name;
            EXPECT_STREQ(info.port_type, layout.port_type) << layout.name;
            // Input id 0 and output id 1 name each other as in-place pairs.
            EXPECT_EQ(info.in_place_pair, is_input ? 1u : 0u) << layout.name;
            EXPECT_FALSE(ports.get(p, 1, is_input, &info)) << layout.name;
        }
    }
}

// One note input, id 0, accepting both CLAP and MIDI dialects and preferring CLAP; there is no
// note output, so index 0 on the output side is refused.
TEST(NotePorts, OneClapAndMidiInputNoOutput) {
    auto instance = new_instance();
    ASSERT_TRUE(instance && instance->note_ports);
    const auto& ports = *instance->note_ports;
    const clap_plugin_t* p = &instance->plugin();
    ASSERT_EQ(ports.count(p, true), 1u);
    EXPECT_EQ(ports.count(p, false), 0u);
    clap_note_port_info_t info;
    std::memset(&info, 0, sizeof info);
    ASSERT_TRUE(ports.get(p, 0, true, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(info.supported_dialects, uint32_t{CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI});
    EXPECT_EQ(info.preferred_dialect, uint32_t{CLAP_NOTE_DIALECT_CLAP});
    EXPECT_STREQ(info.name, "Note Input");
    EXPECT_FALSE(ports.get(p, 1, true, &info));
    EXPECT_FALSE(ports.get(p, 0, false, &info));
}

// No remote-control pages exist, so page 0 is refused. render->set accepts every mode, even the
// unknown 7, there is no hard real-time requirement, and activation works in offline mode.
TEST(Extensions, RemoteControlsHaveNoPagesAndRenderAcceptsEveryMode) {
    auto instance = new_instance();
    ASSERT_TRUE(instance && instance->remote_controls && instance->render);
    const clap_plugin_t* p = &instance->plugin();
    EXPECT_EQ(instance->remote_controls->count(p), 0u);
    host::remote_controls_page page;
    EXPECT_FALSE(instance->remote_controls->get(p, 0, &page));
    EXPECT_FALSE(instance->render->has_hard_realtime_requirement(p));
    for (const int32_t mode : {host::RENDER_OFFLINE, host::RENDER_REALTIME, int32_t{7}}) {
        EXPECT_TRUE(instance->render->set(p, mode)) << mode;
    }
    EXPECT_TRUE(instance->render->set(p, host::RENDER_OFFLINE));
    EXPECT_TRUE(instance->activate(RATE, 1, 512)) << "offline activation";
}

// Latency reads 0 before activation. The tail is 0 after start_processing and before any block,
// and UINT32_MAX once a block has been processed.
TEST(Extensions, LatencyIsZeroBeforeActivationAndTailFollowsTheLastBlock) {
    auto instance = new_instance();
    ASSERT_TRUE(instance && instance->latency && instance->tail);
    const clap_plugin_t* p = &instance->plugin();
    EXPECT_EQ(instance->latency->get(p), 0u);
    ASSERT_TRUE(instance->activate(RATE, 1, 512));
    ASSERT_TRUE(instance->start_processing());
    EXPECT_EQ(instance->tail->get(p), 0u) << "after start_processing, before the first block";
    run(*instance, sine(2, 512, 55.0f));
    EXPECT_EQ(instance->tail->get(p), UINT32_MAX) << "the plug-in asks to keep processing";
}

// Only the native API, embedded, is supported: floating and the foreign or cocoa APIs are refused,
// the preferred API is native and not floating, and create refuses floating and the foreign API.
TEST(Gui, SupportsOnlyTheNativeEmbeddedApi) {
    auto instance = new_instance();
    ASSERT_TRUE(instance && instance->gui);
    const auto& gui = *instance->gui;
    const clap_plugin_t* p = &instance->plugin();
    EXPECT_TRUE(gui.is_api_supported(p, NATIVE_GUI_API, false));
    EXPECT_FALSE(gui.is_api_supported(p, NATIVE_GUI_API, true));
    EXPECT_FALSE(gui.is_api_supported(p, FOREIGN_GUI_API, false));
    EXPECT_FALSE(gui.is_api_supported(p, "cocoa", false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui.get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, NATIVE_GUI_API);
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui.create(p, NATIVE_GUI_API, true));
    EXPECT_FALSE(gui.create(p, FOREIGN_GUI_API, false));
}

// The default size 1040 x 650 is multiplied by the scale: 1.5 gives 1560 x 975. The editor cannot
// resize, so set_size accepts only the exact current size, and the previous one is refused once
// the scale changes. show, hide and set_transient return false here.
TEST(Gui, SizeIsTheStoredSizeTimesTheScaleAndCannotChange) {
    auto instance = new_instance();
    ASSERT_TRUE(instance && instance->gui);
    const auto& gui = *instance->gui;
    const clap_plugin_t* p = &instance->plugin();
    ASSERT_TRUE(gui.create(p, NATIVE_GUI_API, false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui.get_size(p, &w, &h));
    EXPECT_EQ(w, 1040u);
    EXPECT_EQ(h, 650u);
    EXPECT_FALSE(gui.can_resize(p));
    clap_gui_resize_hints_t hints;
    EXPECT_FALSE(gui.get_resize_hints(p, &hints));
    uint32_t aw = 1200, ah = 700;
    EXPECT_FALSE(gui.adjust_size(p, &aw, &ah));
    EXPECT_TRUE(gui.set_size(p, 1040, 650));
    EXPECT_FALSE(gui.set_size(p, 1041, 650));
    EXPECT_FALSE(gui.set_size(p, 1040, 649));
    EXPECT_FALSE(gui.show(p));
    EXPECT_FALSE(gui.hide(p));
    EXPECT_FALSE(gui.set_transient(p, nullptr));

    ASSERT_TRUE(gui.set_scale(p, 1.5));
    ASSERT_TRUE(gui.get_size(p, &w, &h));
    EXPECT_EQ(w, 1560u);
    EXPECT_EQ(h, 975u);
    EXPECT_TRUE(gui.set_size(p, 1560, 975));
    EXPECT_FALSE(gui.set_size(p, 1040, 650));
    ASSERT_TRUE(gui.set_scale(p, 1.2505));  // 1300.52 x 812.8 to the nearest integer
    ASSERT_TRUE(gui.get_size(p, &w, &h));
    EXPECT_EQ(w, 1301u);
    EXPECT_EQ(h, 813u);
    gui.destroy(p);
}

// Cases run in order on one editor, so each refused scale must leave the size of the last accepted
// one: 0.5 gives 520 x 325, which stays through zero, negative, NaN, infinite, tiny and huge
// scales. At 16, 1040 x 16 = 16640 is over 16384, so the width is held there while 650 x 16 =
// 10400 fits; 17.5 is refused, and 960 x 17.5 = 16800 is over 16384 even for the smallest width,
// 960, that the next test shows.
TEST(Gui, AScaleThatLeavesNoWorkableWindowIsRefusedAndTheOldOneKept) {
    struct Case {
        double scale;
        bool taken;
        uint32_t width, height;  // get_size afterwards
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.5, true, 520u, 325u},
        {0.0, false, 520u, 325u},
        {-1.0, false, 520u, 325u},
        {std::nan(""), false, 520u, 325u},
        {1e-300, false, 520u, 325u},
        {inf, false, 520u, 325u},
        {-inf, false, 520u, 325u},
        {100.0, false, 520u, 325u},
        {1e7, false, 520u, 325u},
        {2.0, true, 2080u, 1300u},
        // The smallest window still fits: the stored size gives up what 16384 pixels cannot hold.
        {16.0, true, 16384u, 10400u},
        {17.5, false, 16384u, 10400u},
    };
    auto instance = new_instance();
    ASSERT_TRUE(instance && instance->gui);
    const auto& gui = *instance->gui;
    const clap_plugin_t* p = &instance->plugin();
    ASSERT_TRUE(gui.create(p, NATIVE_GUI_API, false));
    for (const Case& c : cases) {
        EXPECT_EQ(gui.set_scale(p, c.scale), c.taken) << c.scale;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(gui.get_size(p, &w, &h)) << c.scale;
        EXPECT_EQ(w, c.width) << c.scale;
        EXPECT_EQ(h, c.height) << c.scale;
        // set_size must accept exactly what get_size reports, after refused scales as well.
        EXPECT_TRUE(gui.set_size(p, c.width, c.height)) << c.scale;
    }
    gui.destroy(p);
}

// A width or height loaded from the state is held between 960 x 630 and 8192 x 8192, each axis on
// its own: 800 x 500 becomes 960 x 630 and 100000 x 610 becomes 8192 x 630. The held size, not the
// stored one, is what the next save writes.
TEST(Gui, ALoadedEditorSizeIsKeptBetweenTheSmallestAndTheLargestWindow) {
    struct Case {
        const char* size;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"[1300,800]", 1300u, 800u},
        {"[800,500]", 960u, 630u},
        {"[0,0]", 960u, 630u},
        {"[40000,30000]", 8192u, 8192u},
        {"[32767,32767]", 8192u, 8192u},
        {"[4294967295,4294967295]", 8192u, 8192u},
        {"[100000,610]", 8192u, 630u},
    };
    for (const Case& c : cases) {
        auto instance = new_instance();
        ASSERT_TRUE(instance && instance->gui);
        // Only the editor size of the default state is replaced, so the load differs in nothing
        // else.
        const std::string json = replaced(std::string(DEFAULT_STATE_JSON), "[1040,650]", c.size);
        ASSERT_TRUE(instance->load(state_stream(json))) << c.size;
        const clap_plugin_t* p = &instance->plugin();
        ASSERT_TRUE(instance->gui->create(p, NATIVE_GUI_API, false));
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(instance->gui->get_size(p, &w, &h)) << c.size;
        EXPECT_EQ(w, c.width) << c.size;
        EXPECT_EQ(h, c.height) << c.size;
        const auto saved = instance->save();
        ASSERT_TRUE(saved);
        // The editor's size sits inside the saved state with escaped quotes, so the expected text
        // carries a backslash before each quote.
        std::string kept = "{\\\"size\\\":[";
        kept.append(std::to_string(c.width)).append(",").append(std::to_string(c.height)).append("]}");
        EXPECT_NE(std::string(saved->begin(), saved->end()).find(kept), std::string::npos)
            << c.size << " is saved as " << kept;
        EXPECT_TRUE(instance->record().resize_requests.empty()) << "no window is open";
        instance->gui->destroy(p);
    }
}

}  // namespace
}  // namespace hosttest
