#include "tools/velto-render/interrupt.h"

#ifndef _WIN32
#include <atomic>
#include <csignal>
#include <deque>
#include <mutex>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace render {

#ifndef _WIN32
namespace {

// The handler reads only the pointer, on any thread; the record it points at is never changed or
// freed while the program runs, so a handler that loaded it a moment ago still reads it whole.
std::atomic<const dsp::PendingFile*> pending{nullptr};
std::deque<dsp::PendingFile> records;
std::mutex records_lock;
std::atomic<bool> progress_shown{false};

// The signals whose default is to end the process and that others send to end it.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

extern "C" void on_interrupt(int signal_number) {
    if (const dsp::PendingFile* file = pending.load()) {
        unlinkat(file->folder, file->name.c_str(), 0);
    }
    if (progress_shown.load()) {
        const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
        (void)ignored;
    }
    // The default action, raised again, ends the program with the status a shell expects.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
}

}  // namespace

void handle_interrupts() {
    static_assert(std::atomic<const dsp::PendingFile*>::is_always_lock_free);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // A file-size limit (ulimit -f) is then a write that fails with EFBIG, said and cleaned up
    // as any other failed write, instead of an end without a word.
    sigaction(SIGXFSZ, &ignore, nullptr);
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

void remove_on_interrupt(const dsp::PendingFile& file) {
    if (file.name.empty()) {
        pending.store(nullptr);
        return;
    }
    const std::lock_guard<std::mutex> hold(records_lock);
    records.push_back(file);
    pending.store(&records.back());
}

void progress_line_open(bool open) { progress_shown.store(open); }

#else

void handle_interrupts() {}
void remove_on_interrupt(const dsp::PendingFile&) {}
void progress_line_open(bool) {}

#endif

}  // namespace render
