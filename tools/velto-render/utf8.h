#pragma once
// Paths travel through velto-render as UTF-8 text on every system: on Windows they come from the
// wide command line and meet the file system through its wide functions, so that any name works,
// not only those of the ANSI code page.

#include <filesystem>
#include <string>
#include <vector>

namespace render {

inline std::filesystem::path path_of(const std::string& utf8) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// The program's arguments as UTF-8: argv itself, or on Windows the wide command line.
std::vector<std::string> utf8_arguments(int argc, char** argv);

#ifdef _WIN32
std::wstring wide_of(const std::string& utf8);
std::string utf8_of(const wchar_t* wide);
#endif

}  // namespace render
