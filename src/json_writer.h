#pragma once
// The compact JSON text that the saved state and the persisted fields are made of: no white
// space, and every 32-bit float in the persisted number form (fw::append_persisted_f32), so that
// a saved state is the same bytes on every platform.

#include <cstdint>
#include <string>
#include <string_view>

namespace velto {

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
