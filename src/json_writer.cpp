/*
 * Appends JSON straight to the caller's string; the one flag need_comma_ tells whether the next
 * item needs a comma first.
 */
#include "src/json_writer.h"

#include "framework/text.h"

namespace velto {

// Called before every value, key and opening bracket: a comma goes in only if an item already
// stands at this level.
void JsonWriter::separate() {
    if (need_comma_) out_ += ',';
    need_comma_ = true;
}

JsonWriter& JsonWriter::begin_object() {
    separate();
    out_ += '{';
    need_comma_ = false;
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    out_ += '}';
    // Set after a close so that a following sibling is separated, as in [[1],[2]].
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    separate();
    out_ += '[';
    need_comma_ = false;
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    out_ += ']';
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    fw::append_json_string(out_, name);
    out_ += ':';
    // Cleared so the value after the colon gets no comma: key("a") then i64(1) writes "a":1.
    need_comma_ = false;
    return *this;
}

JsonWriter& JsonWriter::f32(float value) {
    separate();
    fw::append_persisted_f32(out_, value);
    return *this;
}

JsonWriter& JsonWriter::i64(int64_t value) {
    separate();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::u64(uint64_t value) {
    separate();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    separate();
    fw::append_json_string(out_, text);
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

}  // namespace velto
