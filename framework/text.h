#pragma once
// Text helpers at the host boundary: UTF-8 checks, Unicode white space, number texts in the forms
// the host and the saved state see, and strict number parsers that accept exactly the decimal
// forms listed with each.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The text without Unicode White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// The shortest decimal that reads back as the same float, positional, never with an exponent, a
// whole number without a decimal point: 15, 12.5, -42, 0.0001. "NaN", "inf" and "-inf" otherwise.
std::string format_shortest(float value);

// The nearest decimal with exactly `decimals` digits after the point: -9.0, -59.9, and 0.0 for
// anything that rounds to zero, without a sign. Not-a-number is "NaN", infinities "inf" and "-inf".
std::string format_fixed(float value, int decimals);

// The persisted number form: the shortest decimal that reads back as the same float, always with
// a fraction (0.0, -14.0), positional for decimal exponents -6 to 12, else in exponent form
// (1e+13, 1.5e-7); "null" when the value is not finite.
void append_persisted_f32(std::string& out, float value);

// A JSON string literal of the text: quotation mark, backslash and control characters escaped.
void append_json_string(std::string& out, std::string_view text);

// True when the text equals `lower` (given in lower case) without regard to ASCII letter case.
bool equals_ignoring_case(std::string_view text, std::string_view lower);

// A decimal floating-point number: an optional sign, then digits with an optional point (at least
// one digit on either side) and an optional exponent, or "inf", "infinity", "nan" in any letter
// case. Nothing else, not even white space. Rounded to the nearest float; beyond its range the
// value is an infinity or a zero.
std::optional<float> parse_f32(std::string_view text);

// The float nearest to a JSON number as the JSON parser hands over its text: the parser writes
// the C locale's decimal mark in place of the point, which is undone here, so every locale reads
// the same number. ±infinity or ±0 beyond the float range; none when the text is not one whole
// number.
std::optional<float> json_number_f32(std::string_view text);

// A decimal 32-bit integer with an optional sign and at least one digit; nothing else.
std::optional<int32_t> parse_i32(std::string_view text);

// Copies text into a buffer of `capacity` bytes: at most capacity - 1 bytes, never cutting a UTF-8
// character, then a zero byte. False when there is no room even for the zero byte.
bool copy_text(std::string_view text, char* out, uint64_t capacity);

}  // namespace fw
