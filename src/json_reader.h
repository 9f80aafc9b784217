#pragma once
// A pull reader over a JSON text that has already been checked whole: the syntax (and a number
// beyond the 64-bit float range) is settled by the parse, and the record readers then walk the
// tokens, see every key (duplicates included) and keep their own rules. Nothing throws.
// A text nested deeper than MAX_NESTING arrays and objects is refused like a malformed one: no
// record comes near it, and each open bracket would otherwise cost a token's memory. So is a text
// of more than MAX_TOKENS tokens (keys, values and brackets): a record has a few dozen, and every
// token costs some 90 bytes while the text is read, far more than the one or two of its text.

#include "plugins/common/dsp/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

enum class JsonTokenKind : uint8_t {
    ObjectBegin,
    ObjectEnd,
    ArrayBegin,
    ArrayEnd,
    Key,
    String,
    Number,
    Boolean,
    Null,
    End,  // past the last token
};

enum class JsonNumberKind : uint8_t {
    Signed,    // an integer that fits int64
    Unsigned,  // a non-negative integer that fits uint64 (also set for those that fit int64)
    Fraction,  // with fraction or exponent, or an integer too large for 64 bits
};

struct JsonToken {
    JsonTokenKind kind = JsonTokenKind::End;
    JsonNumberKind number_kind = JsonNumberKind::Fraction;
    bool boolean = false;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    double f64 = 0.0;
    float f32 = 0.0f;  // the float nearest to the written number (±infinity beyond its range)
    std::string text;  // a key or a string value, escapes resolved
};

class JsonReader {
public:
    static constexpr size_t MAX_NESTING = 64;
    static constexpr size_t MAX_TOKENS = 16384;

    // One JSON value with only white space (space, tab, line feed, carriage return) around it.
    // A byte-order mark is not white space.
    static dsp::Result<JsonReader> parse(std::string_view text);

    const JsonToken& peek() const;
    // Returns the current token and moves past it; stays at End.
    const JsonToken& next();
    // Moves past one whole value (scalar, array or object); false when no value starts here.
    bool skip_value();

private:
    explicit JsonReader(std::vector<JsonToken> tokens) : tokens_(std::move(tokens)) {}

    std::vector<JsonToken> tokens_;
    size_t pos_ = 0;
};

}  // namespace velto
