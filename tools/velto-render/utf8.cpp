/*
 * Converts text between UTF-8 and wide UTF-16 on Windows and gives the program's arguments as
 * UTF-8; on other systems argv is returned unchanged.
 */
#include "tools/velto-render/utf8.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#endif

namespace render {

#ifdef _WIN32

std::wstring wide_of(const std::string& utf8) {
    // The first call measures and the second fills; an empty or unconvertible input gives an empty
    // string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
    return wide;
}

std::string utf8_of(const wchar_t* wide) {
    // A length of -1 makes n count the terminating null, which the resize then drops.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(size_t(n > 1 ? n : 1), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
    text.resize(n > 1 ? size_t(n - 1) : 0);
    return text;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    // argv is used only when the wide command line cannot be split.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr) {
        arguments.assign(argv, argv + argc);
        return arguments;
    }
    for (int i = 0; i < count; ++i) arguments.push_back(utf8_of(wide[i]));
    LocalFree(wide);
    return arguments;
}

#else

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

#endif

}  // namespace render
