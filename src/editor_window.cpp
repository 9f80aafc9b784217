/*
 * Writes the editor window size as JSON of the form {"size":[width,height]} and reads it back.
 * Reading accepts that object form or an array form, and returns nothing for any other shape, a
 * missing size or an out-of-range number. Each top-level form reads its pair through
 * read_size_pair, which reads its numbers through read_u32.
 */
#include "src/editor_window.h"

#include "src/json_reader.h"

#include <cstdint>

namespace velto {
namespace {

bool read_u32(JsonReader& reader, uint32_t& out) {
    const JsonToken& token = reader.next();
    // Negative, fractional and too-large numbers fail here, and `out` is left untouched on
    // failure.
    if (token.kind != JsonTokenKind::Number || token.number_kind != JsonNumberKind::Unsigned ||
        token.u64 > UINT32_MAX) {
        return false;
    }
    out = uint32_t(token.u64);
    return true;
}

std::optional<fw::WindowSize> read_size_pair(JsonReader& reader) {
    fw::WindowSize size;
    if (reader.next().kind != JsonTokenKind::ArrayBegin) return std::nullopt;
    if (!read_u32(reader, size.width) || !read_u32(reader, size.height)) return std::nullopt;
    // A third element fails here, so [800,600,1] is rejected.
    if (reader.next().kind != JsonTokenKind::ArrayEnd) return std::nullopt;
    return size;
}

}  // namespace

std::string editor_size_to_json(fw::WindowSize size) {
    return "{\"size\":[" + std::to_string(size.width) + "," + std::to_string(size.height) + "]}";
}

std::optional<fw::WindowSize> editor_size_from_json(std::string_view text) {
    auto parsed = JsonReader::parse(text);
    if (!parsed) return std::nullopt;
    JsonReader& reader = parsed.value();
    std::optional<fw::WindowSize> size;
    const JsonTokenKind first = reader.next().kind;
    if (first == JsonTokenKind::ObjectBegin) {
        // Keys other than "size" are skipped with their values, while a second "size" key or none
        // at all rejects the text.
        while (reader.peek().kind == JsonTokenKind::Key) {
            const bool is_size = reader.next().text == "size";
            if (!is_size) {
                if (!reader.skip_value()) return std::nullopt;
                continue;
            }
            if (size) return std::nullopt;
            size = read_size_pair(reader);
            if (!size) return std::nullopt;
        }
        if (reader.next().kind != JsonTokenKind::ObjectEnd || !size) return std::nullopt;
    } else if (first == JsonTokenKind::ArrayBegin) {
        size = read_size_pair(reader);
        if (!size || reader.next().kind != JsonTokenKind::ArrayEnd) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Anything after the top-level value, such as a second object, rejects the text.
    if (reader.next().kind != JsonTokenKind::End) return std::nullopt;
    return size;
}

}  // namespace velto
