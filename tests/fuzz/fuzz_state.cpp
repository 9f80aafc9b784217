// A state stream of any bytes loaded through the plug-in's C interface, as a host restores a
// project. A load that succeeds leaves a state that saves, loads into another instance and saves
// again to the same bytes, and that activates; a load that fails leaves the state as it was.

#include "tests/fuzz/plugin.h"

#include <span>

namespace {

// Activated and deactivated once, as in a host after playback, so that an input gives the same
// outcome as the first of a run as it does after any other (a successful load activates it too).
host::Instance& loader() {
    static const auto instance = [] {
        auto made = fuzz::new_plugin_instance();
        FUZZ_CHECK(made->activate(48000.0, 1, 512), "the default state does not activate");
        made->deactivate();
        return made;
    }();
    return *instance;
}

host::Instance& reloader() {
    static const auto instance = fuzz::new_plugin_instance();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Instance& first = loader();
    host::Instance& second = reloader();
    const auto before = first.save();
    FUZZ_CHECK(before, "the state does not save");

    const bool loaded = first.load(std::span(data, size));
    first.run_main_thread_callbacks();
    const auto saved = first.save();
    FUZZ_CHECK(saved, "the state does not save after a load");
    fuzz::forget_log(first);
    if (!loaded) {
        FUZZ_CHECK(*saved == *before, "a load that failed changed the state");
        return 0;
    }

    // Small reads, as some hosts give them.
    FUZZ_CHECK(second.load(*saved, 7), "a saved state does not load");
    second.run_main_thread_callbacks();
    const auto resaved = second.save();
    FUZZ_CHECK(resaved, "a reloaded state does not save");
    FUZZ_CHECK(*resaved == *saved, "a saved state saves different bytes once reloaded");
    fuzz::forget_log(second);

    FUZZ_CHECK(first.activate(48000.0, 1, 512), "a loaded state does not activate");
    first.deactivate();
    fuzz::forget_log(first);
    return 0;
}
