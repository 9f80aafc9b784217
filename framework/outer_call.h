#pragma once
// Calls into the plug-in on the main thread nest: a host may answer a request of ours (a resize,
// a parameter flush, a main-thread callback, a gesture) by calling us again before it returns,
// even to close the editor, to open it again in another window, or to destroy the plug-in.
// Every entry from the host or the window system that can lead to such a request runs inside an
// OuterCall; a teardown asked for while one is under way waits until the outermost returns, so
// that nothing is freed while a function of it is still on the stack. Main thread only.

#include <functional>

namespace fw {

class OuterCall {
public:
    OuterCall();
    // The outermost call carries out the teardowns put off while it ran, in the order asked.
    ~OuterCall();
    OuterCall(const OuterCall&) = delete;
    OuterCall& operator=(const OuterCall&) = delete;

    // Whether a call is under way: a teardown now would pull objects from under it.
    static bool active();
    // Runs `teardown` at once when no call is under way, else when the outermost one returns.
    static void defer(std::function<void()> teardown);
};

}  // namespace fw
