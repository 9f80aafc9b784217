#include "tools/velto-render/interrupt.h"

#ifndef _WIN32
#include <atomic>
#include <csignal>
#include <string>
#include <unistd.h>
#endif

namespace render {

#ifndef _WIN32
namespace {

// The handler reads only the pointer; the text it points at is never changed while published.
std::atomic<const char*> pending{nullptr};
std::string pending_text;

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_interrupt(int signal_number) {
    if (const char* path = pending.load()) unlink(path);
    // The default action, raised again, ends the program with the status a shell expects.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
}

}  // namespace

void handle_interrupts() {
    static_assert(std::atomic<const char*>::is_always_lock_free);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    for (const int signal_number : kInterrupts) {
        struct sigaction old {};
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        // One interrupt at a time: a second signal must not cut the first one's clean-up short.
        for (const int other : kInterrupts) sigaddset(&action.sa_mask, other);
        sigaction(signal_number, &action, nullptr);
    }
}

void remove_on_interrupt(const std::filesystem::path& path) {
    pending.store(nullptr);
    pending_text = path.native();
    if (!pending_text.empty()) pending.store(pending_text.c_str());
}

#else

void handle_interrupts() {}
void remove_on_interrupt(const std::filesystem::path&) {}

#endif

}  // namespace render
