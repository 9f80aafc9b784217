#include "src/json_reader.h"

#include "framework/text.h"

#include <nlohmann/json.hpp>

#include <new>

namespace velto {

namespace {

// Collects the parser's events as tokens. The parser stops at the first syntax error, and the
// collector stops it at a number whose text does not read, at a value nested too deep and at a
// text of more tokens than MAX_TOKENS.
class TokenCollector {
public:
    using json = nlohmann::json;

    std::vector<JsonToken> tokens;

    bool null() { return push(JsonTokenKind::Null) != nullptr; }
    bool boolean(bool value) {
        JsonToken* t = push(JsonTokenKind::Boolean);
        if (t == nullptr) return false;
        t->boolean = value;
        return true;
    }
    bool number_integer(json::number_integer_t value) {
        JsonToken* n = push(JsonTokenKind::Number);
        if (n == nullptr) return false;
        JsonToken& t = *n;
        t.number_kind = value >= 0 ? JsonNumberKind::Unsigned : JsonNumberKind::Signed;
        t.i64 = value;
        t.u64 = value >= 0 ? uint64_t(value) : 0;
        t.f64 = double(value);
        t.f32 = float(value);
        return true;
    }
    bool number_unsigned(json::number_unsigned_t value) {
        JsonToken* n = push(JsonTokenKind::Number);
        if (n == nullptr) return false;
        JsonToken& t = *n;
        t.number_kind = JsonNumberKind::Unsigned;
        t.u64 = value;
        t.i64 = value <= uint64_t(INT64_MAX) ? int64_t(value) : 0;
        t.f64 = double(value);
        t.f32 = float(value);
        return true;
    }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        // The float straight from the digits, so that it is the nearest one and not a rounding
        // of the nearest double; a text that does not read whole fails the parse.
        const auto nearest = fw::json_number_f32(text);
        if (!nearest) return false;
        JsonToken* n = push(JsonTokenKind::Number);
        if (n == nullptr) return false;
        JsonToken& t = *n;
        t.number_kind = JsonNumberKind::Fraction;
        t.f64 = value;
        t.f32 = *nearest;
        return true;
    }
    bool string(json::string_t& value) { return push_text(JsonTokenKind::String, value); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(size_t) { return enter(JsonTokenKind::ObjectBegin); }
    bool key(json::string_t& value) { return push_text(JsonTokenKind::Key, value); }
    bool end_object() { return leave(JsonTokenKind::ObjectEnd); }
    bool start_array(size_t) { return enter(JsonTokenKind::ArrayBegin); }
    bool end_array() { return leave(JsonTokenKind::ArrayEnd); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    // Null once the text holds more tokens than a record could use.
    JsonToken* push(JsonTokenKind kind) {
        if (tokens.size() == JsonReader::MAX_TOKENS) return nullptr;
        JsonToken& t = tokens.emplace_back();
        t.kind = kind;
        return &t;
    }
    bool push_text(JsonTokenKind kind, json::string_t& value) {
        JsonToken* t = push(kind);
        if (t == nullptr) return false;
        t->text = std::move(value);
        return true;
    }
    // Refused at the first bracket past the limit, before a run of them has cost a token each.
    bool enter(JsonTokenKind kind) {
        if (depth_ == JsonReader::MAX_NESTING) return false;
        ++depth_;
        return push(kind) != nullptr;
    }
    bool leave(JsonTokenKind kind) {
        --depth_;
        return push(kind) != nullptr;
    }

    size_t depth_ = 0;

};

}  // namespace

dsp::Result<JsonReader> JsonReader::parse(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        return dsp::Error{"byte-order mark before the value"};
    }
    TokenCollector collector;
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &collector,
                                           nlohmann::json::input_format_t::json, true, false);
    } catch (const std::bad_alloc&) {
        return dsp::Error{"text too large"};
    }
    if (!parsed) return dsp::Error{"malformed JSON"};
    return JsonReader(std::move(collector.tokens));
}

const JsonToken& JsonReader::peek() const {
    static const JsonToken kEnd;
    return pos_ < tokens_.size() ? tokens_[pos_] : kEnd;
}

const JsonToken& JsonReader::next() {
    const JsonToken& token = peek();
    if (pos_ < tokens_.size()) ++pos_;
    return token;
}

bool JsonReader::skip_value() {
    switch (peek().kind) {
        case JsonTokenKind::ObjectEnd:
        case JsonTokenKind::ArrayEnd:
        case JsonTokenKind::Key:
        case JsonTokenKind::End: return false;
        default: break;
    }
    // The parse has checked the nesting, so counting brackets finds the value's end.
    size_t depth = 0;
    do {
        switch (next().kind) {
            case JsonTokenKind::ObjectBegin:
            case JsonTokenKind::ArrayBegin: ++depth; break;
            case JsonTokenKind::ObjectEnd:
            case JsonTokenKind::ArrayEnd: --depth; break;
            default: break;
        }
    } while (depth > 0);
    return true;
}

}  // namespace velto
