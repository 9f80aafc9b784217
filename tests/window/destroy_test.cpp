// A host may destroy the plug-in from inside any callback the plug-in makes into it, in any call
// of the plug-in's C interface. Every entry that calls the host is run against a host that
// destroys the plug-in inside each callback that entry makes, one case at a time: the plug-in must
// touch nothing of itself afterwards (the sanitizer build and wine watch), must not call the host
// again once the destroy returned, and must leave no timer or fd registered with it.
#include "tests/support/editor_window.h"
#include "tools/host/editor.h"
#include "tools/host/events.h"
#include "tools/host/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test::drag;

// The streams and output list the host hands to one call, telling its hook of every use.
struct HookedOutput {
    explicit HookedOutput(host::Host& h) : host(&h) {
        list.ctx = this;
        list.try_push = [](const clap_output_events_t* l, const clap_event_header_t*) {
            static_cast<HookedOutput*>(l->ctx)->host->called("out_events.try_push");
            return true;
        };
    }
    host::Host* host;
    clap_output_events_t list{};
};

struct HookedInput {
    HookedInput(host::Host& h, std::vector<uint8_t> data) : host(&h), bytes(std::move(data)) {
        stream.ctx = this;
        stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<HookedInput*>(s->ctx);
            self->host->called("istream.read");
            const uint64_t n = std::min<uint64_t>(size, self->bytes.size() - self->at);
            std::memcpy(buffer, self->bytes.data() + self->at, size_t(n));
            self->at += size_t(n);
            return int64_t(n);
        };
    }
    host::Host* host;
    std::vector<uint8_t> bytes;
    size_t at = 0;
    clap_istream_t stream{};
};

struct HookedSink {
    explicit HookedSink(host::Host& h) : host(&h) {
        stream.ctx = this;
        stream.write = [](const clap_ostream_t* s, const void*, uint64_t size) -> int64_t {
            static_cast<HookedSink*>(s->ctx)->host->called("ostream.write");
            return int64_t(size);
        };
    }
    host::Host* host;
    clap_ostream_t stream{};
};

// One plug-in with its host, and the editor's window when the case needs it. The plug-in is
// created and initialised here unless the case is init itself.
struct Rig {
    std::unique_ptr<host::Host> bare;  // the init case: the host of a plug-in not yet initialised
    const clap_plugin_t* bare_plugin = nullptr;
    std::unique_ptr<host::Instance> instance;
    std::unique_ptr<host::EditorHost> editor;

    host::Host& host() { return bare ? *bare : instance->host(); }
    bool destroyed() const { return bare ? bare_plugin == nullptr : instance->destroyed(); }
    void destroy() {
        if (!bare) {
            instance->destroy_plugin();
        } else if (const clap_plugin_t* p = std::exchange(bare_plugin, nullptr)) {
            p->destroy(p);
        }
    }
    ~Rig() {
        editor.reset();
        if (bare) destroy();
    }
};

// A state of this plug-in with another editor size and another Mix, so that a load asks for a
// resize and a rescan.
std::vector<uint8_t> changed_state(host::Instance& instance) {
    const auto saved = instance.save();
    EXPECT_TRUE(saved);
    if (!saved) return {};
    std::string json(saved->begin() + 8, saved->end());
    for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"[1040,650]",
                                                                                  "[1100,700]"},
                                   {"\"mix\":{\"f32\":100.0}", "\"mix\":{\"f32\":50.0}"}}) {
        const size_t at = json.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) json.replace(at, from.size(), to);
    }
    std::vector<uint8_t> stream(8);
    for (int i = 0; i < 8; ++i) stream[size_t(i)] = uint8_t(uint64_t(json.size()) >> (8 * i));
    stream.insert(stream.end(), json.begin(), json.end());
    return stream;
}

constexpr std::pair<int, int> kKnob = {112, 520};
constexpr std::pair<int, int> kKnobDragged = {112, 470};
constexpr std::pair<int, int> kGrip = {1030, 640};
constexpr std::pair<int, int> kGripDragged = {1130, 700};

struct EntryCase {
    const char* entry;
    bool window;  // the editor is open before the call
    host::EditorHost::Options options;
    std::function<void(Rig&)> before;  // what the host did before the call
    std::function<void(Rig&)> call;    // the entry, called once (or the event loop that calls it)
    // Callbacks the entry makes at least: the cases below cover them whatever else it makes.
    std::vector<std::string_view> makes;
};

void nothing(Rig&) {}

bool gives_back(std::string_view callback) {
    return callback == "timer-support.unregister_timer" ||
           callback == "posix-fd-support.unregister_fd";
}

// Callbacks of the lists and streams that one call hands the plug-in, not of the host.
bool is_argument(std::string_view callback) {
    for (std::string_view prefix : {"out_events.", "istream.", "ostream."}) {
        if (callback.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

host::EditorHost::Options without_timer_support() {
    host::EditorHost::Options options;
    options.timer_support = false;
    options.posix_fd_support = false;
    return options;
}

const std::vector<EntryCase>& entry_cases() {
    static const std::vector<EntryCase> cases = {
        {"init", false, {}, nothing,
         [](Rig& r) { r.bare_plugin->init(r.bare_plugin); },
         {"get_extension"}},
        {"activate", false, {}, nothing,
         [](Rig& r) { r.instance->activate(48000.0, 1, 4096); },
         {"latency.changed", "thread-check.is_main_thread"}},
        {"params.flush", true, {},
         // The knob's gestures wait in the queue for a flush (nobody answers request_flush).
         [](Rig& r) {
             drag(*r.editor, kKnob, kKnobDragged);
             const auto& asked = r.instance->record().params_request_flush;
             for (int i = 0; i < 100 && asked == 0; ++i) r.editor->run_for(20ms);
             ASSERT_GT(asked.load(), 0) << "the knob was not turned";
         },
         [](Rig& r) {
             host::InputEvents in;
             const auto info = r.instance->param_info(0);
             ASSERT_TRUE(info);
             in.param_value(0, info->id, 0.0);  // one of the two changes the value
             in.param_value(0, info->id, 1.0);
             HookedOutput out(r.host());
             r.instance->params->flush(&r.instance->plugin(), in.clap(), &out.list);
         },
         {"out_events.try_push", "thread-check.is_main_thread"}},
        {"state.save", false, {}, nothing,
         [](Rig& r) {
             HookedSink sink(r.host());
             r.instance->state->save(&r.instance->plugin(), &sink.stream);
         },
         {"ostream.write"}},
        {"state.load, editor open", true, {}, nothing,
         [](Rig& r) {
             HookedInput input(r.host(), changed_state(*r.instance));
             r.instance->state->load(&r.instance->plugin(), &input.stream);
         },
         {"istream.read", "gui.request_resize", "params.rescan"}},
        {"state.load, active", false, {},
         [](Rig& r) { ASSERT_TRUE(r.instance->activate(48000.0, 1, 4096)); },
         [](Rig& r) {
             HookedInput input(r.host(), changed_state(*r.instance));
             r.instance->state->load(&r.instance->plugin(), &input.stream);
         },
         {"istream.read", "params.rescan"}},
        {"gui.set_parent", false, {},
         [](Rig& r) {
             ASSERT_TRUE(r.editor->gui_create());
             const auto size = r.editor->get_size();
             ASSERT_TRUE(size);
             r.editor->resize_parent(size->first, size->second);
         },
         [](Rig& r) { r.editor->set_parent(); },
#ifdef _WIN32
         {}},
#else
         {"timer-support.register_timer", "posix-fd-support.register_fd"}},
#endif
        {"gui.destroy", true, {}, nothing,
         [](Rig& r) { r.instance->gui->destroy(&r.instance->plugin()); },
#ifdef _WIN32
         {}},
#else
         {"timer-support.unregister_timer", "posix-fd-support.unregister_fd"}},
#endif
        // The editor's frames: the host's timer and fd callbacks on Linux, the window's own
        // timer on Windows, each with the requests a drag makes.
        {"editor frames, a knob turned", true, {}, nothing,
         [](Rig& r) { drag(*r.editor, kKnob, kKnobDragged); },
         {"frame-capture.frame", "params.request_flush"}},
        {"editor frames, the grip dragged", true, {}, nothing,
         [](Rig& r) { drag(*r.editor, kGrip, kGripDragged); },
         {"frame-capture.frame", "gui.request_resize"}},
#ifndef _WIN32
        {"on_main_thread: frames without timer-support", true, without_timer_support(), nothing,
         // The pointer resting on a knob changes the picture, so that frames are drawn.
         [](Rig& r) {
             r.editor->pointer_move(kKnob.first, kKnob.second);
             r.editor->run_for(300ms);
         },
         {"frame-capture.frame"}},
#endif
    };
    return cases;
}

std::unique_ptr<Rig> new_rig(const EntryCase& c) {
    auto rig = std::make_unique<Rig>();
    const host::Library& library = test::velto();
    if (std::string_view(c.entry) == "init") {
        rig->bare = std::make_unique<host::Host>();
        const clap_plugin_factory_t& factory = library.factory();
        rig->bare_plugin = factory.create_plugin(
            &factory, rig->bare->clap(), factory.get_plugin_descriptor(&factory, 0)->id);
        EXPECT_NE(rig->bare_plugin, nullptr);
        return rig->bare_plugin ? std::move(rig) : nullptr;
    }
    std::string error;
    rig->instance = host::Instance::create(library, error);
    EXPECT_TRUE(rig->instance) << error;
    if (!rig->instance) return nullptr;
    if (c.window || std::string_view(c.entry).rfind("gui.", 0) == 0) {
        rig->editor = host::EditorHost::create(*rig->instance, c.options, error);
        EXPECT_TRUE(rig->editor) << error;
        if (!rig->editor) return nullptr;
    }
    if (c.window) {
        EXPECT_TRUE(rig->editor->open());
        EXPECT_TRUE(rig->editor->run_frames(2));
    }
    return rig;
}

class DestroyInside : public testing::TestWithParam<size_t> {};

TEST_P(DestroyInside, EachCallbackOfTheEntry) {
    const EntryCase& c = entry_cases()[GetParam()];
    // What the entry calls, in a first run that destroys nothing.
    std::vector<std::string> made;
    {
        auto rig = new_rig(c);
        ASSERT_TRUE(rig);
        c.before(*rig);
        rig->host().on_call = [&](std::string_view name) {
            if (std::find(made.begin(), made.end(), name) == made.end()) {
                made.emplace_back(name);
            }
        };
        c.call(*rig);
        rig->host().on_call = nullptr;
    }
    for (std::string_view wanted : c.makes) {
        EXPECT_NE(std::find(made.begin(), made.end(), wanted), made.end())
            << "the entry no longer calls " << wanted;
    }

    for (const std::string& callback : made) {
        SCOPED_TRACE("destroyed inside " + callback);
        auto rig = new_rig(c);
        ASSERT_TRUE(rig);
        c.before(*rig);
        enum class Phase { Armed, Destroying, Destroyed } phase = Phase::Armed;
        std::vector<std::string> after;
        rig->host().on_call = [&](std::string_view name) {
            switch (phase) {
                case Phase::Armed:
                    if (name != callback) return;
                    phase = Phase::Destroying;  // what the destroy calls is its own
                    rig->destroy();
                    phase = Phase::Destroyed;
                    return;
                case Phase::Destroying:
                    return;
                case Phase::Destroyed:
                    // The lists and streams of the call stay the host's to give until the
                    // call returns, and what the host handed out before (a timer it was
                    // registering when it destroyed the plug-in) is given back; the host
                    // hears nothing else.
                    if (!is_argument(name) && !gives_back(name)) after.emplace_back(name);
                    return;
            }
        };
        c.call(*rig);
        // Frames come when they come: the host's loop goes on until the callback has come again.
        for (int i = 0; i < 150 && phase == Phase::Armed && rig->editor; ++i) {
            rig->editor->run_for(20ms);
        }
        rig->host().on_call = nullptr;
        ASSERT_EQ(phase, Phase::Destroyed);
        EXPECT_TRUE(rig->destroyed());
        EXPECT_TRUE(after.empty()) << "the plug-in called " << after.front()
                                   << " after its destroy";
        if (rig->editor) {
            EXPECT_EQ(rig->editor->timers(), 0u) << "a timer is left with the host";
            EXPECT_EQ(rig->editor->fds(), 0u) << "an fd is left with the host";
            rig->editor->run_for(30ms);  // the host goes on as it chose
        }
    }
}

std::string case_name(const testing::TestParamInfo<size_t>& info) {
    std::string name;
    for (const char c : std::string_view(entry_cases()[info.param].entry)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Entries, DestroyInside, testing::Range<size_t>(0, entry_cases().size()),
                         case_name);

}  // namespace
