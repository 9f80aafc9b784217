#pragma once
// The compact JSON text that the saved state and the persisted fields are made of: no white
// space, and every 32-bit float in one fixed form, so that a saved state is the same bytes on
// every platform. A float is the shortest decimal that reads back as the same float, always
// with a fraction (0.0, -14.0, 12.5), in exponent form below 1e-6 and from 1e13 on (1.5e-7,
// 1e+13), and null when it is not finite.

#include <cstdint>
#include <string>
#include <string_view>

namespace velto {

// Appends one float in the persisted number form.
void append_json_f32(std::string& out, float value);

// Appends a JSON string: quotes, with the quotation mark, backslash and control characters
// escaped; every other byte (UTF-8 included) is copied as it is.
void append_json_string(std::string& out, std::string_view text);

// Appends values to a text in order, placing the commas and colons. The caller nests begin and
// end calls correctly and gives a key before every value inside an object.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);

    JsonWriter& f32(float value);
    JsonWriter& i64(int64_t value);
    JsonWriter& u64(uint64_t value);
    JsonWriter& boolean(bool value);
    JsonWriter& string(std::string_view text);
    JsonWriter& null();

private:
    void separate();

    std::string& out_;
    bool need_comma_ = false;
};

}  // namespace velto
