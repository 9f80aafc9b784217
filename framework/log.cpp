/*
 * Writes warning and error lines to one destination shared by every thread through a single
 * process-wide state guarded by a mutex. log_setup reads the environment variable and opens a file
 * when one is named, log_message formats each line outside the lock and writes it under the lock,
 * and log_teardown closes the file and falls back to standard error.
 */
#include "framework/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace fw {
namespace {

enum class Destination { StandardError, Debugger, File };

// file is set only by log_setup and, outside the lock, is non-null exactly when destination is
// File.
struct LogState {
    std::mutex mutex;
    Destination destination = Destination::StandardError;
    FILE* file = nullptr;
};

LogState& state() {
    static LogState instance;
    return instance;
}

bool debugger_attached() {
#ifdef _WIN32
    return IsDebuggerPresent() != 0;
#else
    return false;
#endif
}

// Names the line's thread: on Windows the numeric thread id, elsewhere the pthread name when one
// is set, else the word thread.
std::string thread_name() {
#ifdef _WIN32
    return "thread " + std::to_string(GetCurrentThreadId());
#else
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof(name)) == 0 && name[0] != '\0') return name;
    return "thread";
#endif
}

void close_file(LogState& s) {
    if (s.file != nullptr) std::fclose(s.file);
    s.file = nullptr;
}

}  // namespace

void log_setup() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    // Closing first makes a repeated setup reopen rather than keep the earlier file; an unset or
    // empty variable picks the debugger only when one is attached.
    close_file(s);
    const char* choice = std::getenv(kLogEnvironmentVariable);
    const std::string value = choice != nullptr ? choice : "";
    if (value.empty()) {
        s.destination = debugger_attached() ? Destination::Debugger : Destination::StandardError;
    } else if (value == "stderr") {
        s.destination = Destination::StandardError;
    } else if (value == "debugger") {
        s.destination = Destination::Debugger;
    } else {
        s.file = std::fopen(value.c_str(), "a");
        s.destination = s.file != nullptr ? Destination::File : Destination::StandardError;
    }
}

void log_teardown() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    close_file(s);
    s.destination = Destination::StandardError;
}

void log_message(LogLevel level, std::string_view message, const char* file, int line) {
    try {
        std::string text;
        // The whole line, such as "[main] ERROR src/a.cpp:12: text", is built before the lock is
        // taken, so formatting never keeps other threads waiting.
        text.append("[").append(thread_name()).append("] ");
        text.append(level == LogLevel::Error ? "ERROR " : "WARNING ");
        text.append(file != nullptr ? file : "?").append(":").append(std::to_string(line));
        text.append(": ").append(message).append("\n");
        LogState& s = state();
        std::lock_guard lock(s.mutex);
        switch (s.destination) {
            case Destination::File:
                std::fputs(text.c_str(), s.file);
                // Flushing after each line leaves every written line in the file even when
                // teardown never runs.
                std::fflush(s.file);
                break;
            case Destination::Debugger:
#ifdef _WIN32
                OutputDebugStringA(text.c_str());
                break;
#else
                [[fallthrough]];
#endif
            case Destination::StandardError:
                std::fputs(text.c_str(), stderr);
                break;
        }
    } catch (...) {
        // A log line that cannot be built is lost; logging never fails its caller.
    }
}

}  // namespace fw
