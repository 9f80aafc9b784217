#pragma once
// The framework's log: warnings and errors with the thread, the message and the source location.
// The destination is chosen by the environment variable CLAPFW_LOG when the log is set up:
// "stderr", "debugger" (the debugger output on Windows) or a file path to append to. Without it
// the log goes to the debugger output when a debugger is attached (Windows), else to standard
// error. Never call it on the audio thread: it formats text and takes a lock.

#include <string_view>

namespace fw {

enum class LogLevel { Warning, Error };

inline constexpr const char* kLogEnvironmentVariable = "CLAPFW_LOG";

// Opens the destination; called when the plug-in library is initialised. Repeated calls reopen.
void log_setup();
// Closes a log file; later lines go to standard error.
void log_teardown();

void log_message(LogLevel level, std::string_view message, const char* file, int line);

}  // namespace fw

#define FW_LOG_WARNING(message) ::fw::log_message(::fw::LogLevel::Warning, (message), __FILE__, __LINE__)
#define FW_LOG_ERROR(message) ::fw::log_message(::fw::LogLevel::Error, (message), __FILE__, __LINE__)
