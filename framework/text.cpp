/*
 * Turns floats into the decimal texts that the host and the saved state show, and reads strict
 * decimal texts back, using std::to_chars and std::from_chars. shortest_digits splits the shortest
 * round-trip scientific form into a digit string and the decimal exponent of the first digit.
 * format_shortest and append_persisted_f32 both lay those digits out by that exponent, and
 * format_fixed rounds to a fixed count of decimals. parse_f32 checks the whole grammar by hand
 * before from_chars sees the text, and json_number_f32 passes JSON number text through it. The
 * UTF-8, white-space and copy helpers work on bytes and never split a multi-byte character.
 */
#include "framework/text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace fw {
namespace {

// Byte length of a Unicode White_Space character starting at text[i], 0 if there is none there.
size_t white_space_at(std::string_view text, size_t i) {
    // Past the end of the text the lambda yields 0, which matches no lead byte or continuation
    // byte below, so a sequence cut off at the end is never taken for white space.
    auto byte = [&](size_t k) { return i + k < text.size() ? uint8_t(text[i + k]) : uint8_t(0); };
    const uint8_t b0 = byte(0);
    if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
    if (b0 == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;    // U+1680
    if (b0 == 0xE2 && byte(1) == 0x80) {
        const uint8_t b2 = byte(2);
        // U+2000..U+200A, U+2028, U+2029, U+202F
        if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
    }
    if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
    return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The shortest digits that read back as the same float, and the decimal exponent of the first.
struct ShortestDigits {
    std::string digits;
    int exponent = 0;
};

// The magnitude must be positive and finite; both callers deal with the sign, zero, NaN and
// infinity first. std::to_chars in scientific form without a precision gives the shortest text
// that reads back exactly. For example, 12.5f gives "1.25e+01", which yields digits "125" and
// exponent 1.
ShortestDigits shortest_digits(float magnitude) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), magnitude, std::chars_format::scientific);
    const std::string_view text(buffer, size_t(result.ptr - buffer));
    const size_t e = text.find('e');
    ShortestDigits shortest;
    for (const char c : text.substr(0, e)) {
        if (c != '.') shortest.digits += c;
    }
    // The scientific form always writes a sign after 'e', so the exponent digits start two places
    // past it.
    const bool negative = text[e + 1] == '-';
    int magnitude_of_exponent = 0;
    std::from_chars(text.data() + e + 2, text.data() + text.size(), magnitude_of_exponent);
    shortest.exponent = negative ? -magnitude_of_exponent : magnitude_of_exponent;
    return shortest;
}

std::optional<std::string> special_float_text(float value) {
    if (std::isnan(value)) return std::string("NaN");
    if (std::isinf(value)) return std::string(value < 0 ? "-inf" : "inf");
    return std::nullopt;
}

}  // namespace

// Only `text` is folded to lower case. `lower` is compared byte for byte, so an upper-case letter
// in it never matches.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool is_valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t b0 = uint8_t(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t min_code;
        uint32_t code;
        // The lead byte fixes the sequence length, the smallest code point that length may carry,
        // and the payload bits. A stray continuation byte, or a lead byte of 0xF8 or above, falls
        // to the else branch.
        if ((b0 & 0xE0) == 0xC0) {
            length = 2, min_code = 0x80, code = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            length = 3, min_code = 0x800, code = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            length = 4, min_code = 0x10000, code = b0 & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const uint8_t b = uint8_t(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            code = (code << 6) | (b & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it
        // fails.
        if (code < min_code || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
    // Leading characters are removed one at a time, each by its own byte length.
    for (size_t n; !text.empty() && (n = white_space_at(text, 0)) > 0;) text.remove_prefix(n);
    bool trimmed = true;
    while (trimmed && !text.empty()) {
        trimmed = false;
        // At the end of the text the start of the last character is unknown, so lengths of 1 to 3
        // bytes are tried. A length is accepted only when white_space_at, reading from that start,
        // spans exactly to the end. For a trailing U+3000, the one-byte and two-byte tries start
        // on continuation bytes and give 0, and the three-byte try gives 3.
        for (size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            if (white_space_at(text, text.size() - n) == n) {
                text.remove_suffix(n);
                trimmed = true;
                break;
            }
        }
    }
    return text;
}

std::string format_shortest(float value) {
    if (auto special = special_float_text(value)) return *special;
    std::string out;
    // The sign comes from the sign bit, so -0.0 prints as "-0".
    if (std::signbit(value)) out += '-';
    const float magnitude = std::fabs(value);
    if (magnitude == 0.0f) return out + "0";
    const ShortestDigits shortest = shortest_digits(magnitude);
    const int count = int(shortest.digits.size());
    const int exponent = shortest.exponent;
    // The digits are placed by their exponent. 0.0001 has digits "1" and exponent -4, giving "0.",
    // three zeros, then "1". 1500 has "15" and exponent 3, padded with two zeros. 12.5 has "125"
    // and exponent 1, split after two digits.
    if (exponent < 0) {
        out += "0.";
        out.append(size_t(-exponent - 1), '0');
        out += shortest.digits;
    } else if (count <= exponent + 1) {
        out += shortest.digits;
        out.append(size_t(exponent + 1 - count), '0');
    } else {
        out.append(shortest.digits, 0, size_t(exponent + 1));
        out += '.';
        out.append(shortest.digits, size_t(exponent + 1));
    }
    return out;
}

std::string format_fixed(float value, int decimals) {
    if (auto special = special_float_text(value)) return *special;
    char buffer[128];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    // to_chars fails when the text does not fit the 128-byte buffer, as for a large value with
    // many decimals; the shortest form is returned then.
    if (result.ec != std::errc()) return format_shortest(value);
    std::string text(buffer, result.ptr);
    // A value that rounds to zero shows no sign: -0.04 is "0.0", not "-0.0".
    if (text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
    return text;
}

void append_persisted_f32(std::string& out, float value) {
    // JSON has no literal for NaN or infinity, so such values are written as null, which the state
    // reader refuses for an f32.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (std::signbit(value)) out += '-';
    const float magnitude = std::fabs(value);
    if (magnitude == 0.0f) {
        out += "0.0";
        return;
    }
    const ShortestDigits shortest = shortest_digits(magnitude);
    const std::string& digits = shortest.digits;
    const int exponent = shortest.exponent;
    const int count = int(digits.size());
    // Exponents from -6 to 12 stay positional, laid out as in format_shortest, except that a whole
    // number gains ".0": 14 becomes "14.0".
    if (exponent >= -6 && exponent <= 12) {
        if (exponent < 0) {
            out += "0.";
            out.append(size_t(-exponent - 1), '0');
            out += digits;
        } else if (count <= exponent + 1) {
            out += digits;
            out.append(size_t(exponent + 1 - count), '0');
            out += ".0";
        } else {
            out.append(digits, 0, size_t(exponent + 1));
            out += '.';
            out.append(digits, size_t(exponent + 1));
        }
        return;
    }
    // Outside that range the form is one digit, then any remaining digits after a point, then a
    // signed, unpadded exponent. Digits "15" with exponent -7 give 1.5e-7, and digits "1" with
    // exponent 13 give 1e+13, with no fraction.
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const uint8_t b = uint8_t(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (b < 0x20) {
                    out += "\\u00";
                    out += kHex[b >> 4];
                    out += kHex[b & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

std::optional<float> parse_f32(std::string_view text) {
    bool negative = false;
    // The sign is taken off here because std::from_chars accepts no leading '+'. It is put back
    // after conversion, which also yields -0.0 and -inf.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
        return negative ? -INFINITY : INFINITY;
    }
    if (equals_ignoring_case(text, "nan")) return negative ? -NAN : NAN;

    // Digits, an optional point, digits (one at least in all), then an optional exponent.
    size_t i = 0;
    // The hand scan admits only the decimal grammar, so from_chars never sees a form the header
    // does not list. Its counts also feed the overflow test at the end.
    size_t mantissa_digits = 0;
    size_t integer_digits = 0;
    size_t leading_zeros = 0;  // zeros before the first significant digit
    bool significant = false;
    while (i < text.size() && is_digit(text[i])) {
        if (text[i] != '0') significant = true;
        // leading_zeros counts every zero before the first nonzero digit, including those after
        // the point: "0.001" has one integer digit and three leading zeros.
        if (!significant) ++leading_zeros;
        ++i, ++mantissa_digits, ++integer_digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            if (text[i] != '0') significant = true;
            if (!significant) ++leading_zeros;
            ++i, ++mantissa_digits;
        }
    }
    if (mantissa_digits == 0) return std::nullopt;
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exponent_negative = text[i] == '-';
            ++i;
        }
        if (i == text.size() || !is_digit(text[i])) return std::nullopt;
        while (i < text.size() && is_digit(text[i])) {
            // Once the exponent reaches a million it stops growing. This keeps it from overflowing
            // int64 while staying far beyond the float range.
            if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;

    float value = 0.0f;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value,
                                        std::chars_format::general);
    // On overflow or underflow, from_chars reports result_out_of_range and leaves value untouched,
    // so the position of the first significant digit decides. "1e40" gives 40 + 1 - 0 = 41, which
    // is positive, so infinity. "0.001e-50" gives -50 + 1 - 3 = -52, so zero.
    if (result.ec == std::errc::result_out_of_range) {
        // The decimal exponent of the first significant digit tells overflow from underflow.
        const int64_t magnitude = exponent + int64_t(integer_digits) - int64_t(leading_zeros);
        value = magnitude > 0 ? INFINITY : 0.0f;
    } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<float> json_number_f32(std::string_view text) {
    std::string digits(text);
    for (char& c : digits) {
        // Any character other than digits, signs and exponent letters is taken as the decimal
        // mark, so "1,5" becomes "1.5".
        if (!is_digit(c) && c != '-' && c != '+' && c != 'e' && c != 'E') c = '.';
    }
    // Letters other than the exponent's became points, so "inf" or "nan" cannot get through.
    return parse_f32(digits);
}

std::optional<int32_t> parse_i32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The negative limit is one larger, so that -2147483648 fits. Checking after each digit keeps
    // the magnitude far below int64 overflow.
    const int64_t limit = negative ? int64_t(1) << 31 : (int64_t(1) << 31) - 1;
    int64_t magnitude = 0;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) return std::nullopt;
    }
    return int32_t(negative ? -magnitude : magnitude);
}

bool copy_text(std::string_view text, char* out, uint64_t capacity) {
    if (out == nullptr || capacity == 0) return false;
    // For example, with capacity 3 and text "aé" (bytes a, C3, A9), length starts at 2. text[2] is
    // the continuation byte A9, so length drops to 1 and only "a" is written.
    size_t length = text.size() < capacity - 1 ? text.size() : size_t(capacity - 1);
    // Step back over continuation bytes so that no character is cut in two.
    if (length < text.size()) {
        while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return true;
}

}  // namespace fw
