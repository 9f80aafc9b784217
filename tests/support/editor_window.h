#pragma once
// What the real-window tests share: velto.clap loaded once per test program, and the window's
// picture as a person sees it. The test program defines VELTO_CLAP_PATH (the built plug-in) and
// VELTO_PICTURE_DIR (where its PNGs go).

#include "tools/host/editor.h"
#include "tools/host/host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test {

inline std::string plugin_path() {
    const std::string built = VELTO_CLAP_PATH;
#ifdef _WIN32
    // Under wine the tests run in the build folder, where the plug-in lies.
    std::error_code ec;
    if (!std::filesystem::exists(built, ec)) return std::filesystem::path(built).filename().string();
#endif
    return built;
}

// The plug-in's library, opened on first use; a test program without it cannot go on.
inline const host::Library& velto() {
    static std::string error;
    static const std::unique_ptr<host::Library> library = host::Library::open(plugin_path(), error);
    if (!library) {
        ADD_FAILURE() << "the plug-in does not load: " << error;
        std::abort();
    }
    return *library;
}

inline std::string picture_path(const std::string& name) {
#ifdef _WIN32
    return std::string(VELTO_PICTURE_DIR) + "/" + name + "-windows.png";
#else
    return std::string(VELTO_PICTURE_DIR) + "/" + name + "-linux.png";
#endif
}

// What a person sees of the window: the X server's picture on Linux; under wine a child window's
// GL pixels only come back through the frame read-back.
inline host::Image picture(const host::EditorHost& editor) {
#ifdef _WIN32
    return editor.captured();
#else
    return editor.screenshot();
#endif
}

// The window is opaque on screen; the alpha that blending leaves in a GL read-back is not what
// anyone sees.
inline host::Image opaque(host::Image image) {
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    return image;
}

// Writes a picture of the window into the build folder as `name`-linux.png or -windows.png,
// opaque as on screen.
inline void write_picture(const std::string& name, const host::Image& image) {
    const std::string path = picture_path(name);
    EXPECT_TRUE(host::write_png(path, opaque(image))) << path;
}

// Presses at `from`, moves to `to` with the button held, and runs the frames between.
inline void drag(host::EditorHost& editor, std::pair<int, int> from, std::pair<int, int> to) {
    using namespace std::chrono_literals;
    editor.put_cursor(from.first, from.second);
    editor.pointer_move(from.first, from.second);
    editor.run_for(60ms);
    editor.button(from.first, from.second, true);
    editor.run_for(60ms);
    editor.put_cursor(to.first, to.second);
    editor.pointer_move(to.first, to.second);
    editor.run_for(150ms);
}

// The instance's saved state with the editor's size "[1040,650]" replaced by `size` (a JSON
// array, or anything else a state might hold there).
inline std::vector<uint8_t> state_with_editor_size(host::Instance& instance, const std::string& size) {
    const auto saved = instance.save();
    EXPECT_TRUE(saved);
    if (!saved || saved->size() < 8) return {};
    std::string json(saved->begin() + 8, saved->end());
    const std::string from = "[1040,650]";
    const size_t at = json.find(from);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return {};
    json.replace(at, from.size(), size);
    std::vector<uint8_t> stream(8);
    for (int i = 0; i < 8; ++i) stream[size_t(i)] = uint8_t(uint64_t(json.size()) >> (8 * i));
    stream.insert(stream.end(), json.begin(), json.end());
    return stream;
}

// A loud sine of about 109 Hz through an activated, processing instance, 512 frames a block, so
// that the engine follows a note and sends Snapshots; `between` runs after every block.
inline void play_sine(host::Instance& instance, int blocks,
                      const std::function<void(int block)>& between = {}) {
    constexpr uint32_t kFrames = 512;
    std::vector<float> input(kFrames), left(kFrames), right(kFrames);
    const float* inputs[2] = {input.data(), input.data()};
    float* outputs[2] = {left.data(), right.data()};
    host::ProcessCall call;
    call.frames = kFrames;
    call.channels = 2;
    call.inputs = inputs;
    call.outputs = outputs;
    for (int block = 0; block < blocks; ++block) {
        for (uint32_t i = 0; i < kFrames; ++i) {
            input[i] = 0.5f * std::sin(float(uint32_t(block) * kFrames + i) * 0.0143f);
        }
        instance.process(call);
        if (between) between(block);
    }
}

}  // namespace test
