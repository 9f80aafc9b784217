// A host that loads and unloads velto.clap again and again (scans, session switches, a plug-in
// removed and the removal undone), opening and closing its editor each time: the editor opens
// every time. A program of its own, since the other window tests keep the library loaded.
#include "tests/support/editor_window.h"
#include "tools/host/editor.h"
#include "tools/host/host.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

namespace {

TEST(EditorReload, TheEditorOpensAfterAThousandLoadsAndUnloads) {
    // A client that stays connected: an X server whose last client leaves starts afresh, and
    // hangs up on whoever connects meanwhile.
    Display* keeper = XOpenDisplay(nullptr);
    ASSERT_NE(keeper, nullptr);
    // Mesa's software renderer starts a thread per core for every context; one renderer thread
    // makes each open several times faster and leaves what is loaded and unloaded as it is.
    setenv("LP_NUM_THREADS", "0", 0);
#if defined(__SANITIZE_ADDRESS__)
    // Six times slower under AddressSanitizer; well past the two hundred or so reloads after
    // which unloaded GL libraries would leave no room for their thread storage.
    constexpr int kCycles = 300;
#else
    constexpr int kCycles = 1000;
#endif
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        std::string error;
        auto library = host::Library::open(test::plugin_path(), error);
        ASSERT_TRUE(library) << error;
        auto instance = host::Instance::create(*library, error);
        ASSERT_TRUE(instance) << error;
        auto editor = host::EditorHost::create(*instance, error);
        ASSERT_TRUE(editor) << error;
        ASSERT_TRUE(editor->open());
        // Every hundredth window draws as well.
        if (cycle % 100 == 99) {
            ASSERT_TRUE(editor->run_frames(2));
        }
        editor.reset();
        instance.reset();
        library.reset();
    }
    XCloseDisplay(keeper);
}

}  // namespace
