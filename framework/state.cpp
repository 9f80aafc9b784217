/*
 * Saves and restores parameter state as JSON text carried over CLAP byte streams with an 8-byte
 * length in front. write_state_json builds the text by hand: a version string, a "params" object
 * of one-key tagged values sorted by id, and a "fields" object of strings. read_state_json runs
 * nlohmann's SAX parser into StateReader, a state machine that accepts only that shape, refuses
 * repeated keys and skips unknown top-level keys. apply_state_params then maps the stored values
 * onto the table's parameters by kind. write_state_stream and read_state_stream add and strip the
 * length prefix.
 */
#include "framework/state.h"

#include "framework/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>
#include <vector>

namespace fw {
namespace {

// Writes the unmodulated plain value as an object with one key naming its type; every kind leaves
// the object open for the closing brace after the switch.
void append_value(std::string& out, const Param& param) {
    const double plain = param.unmodulated_plain();
    switch (param.kind()) {
        case ParamKind::Float:
            out += "{\"f32\":";
            append_persisted_f32(out, float(plain));
            break;
        case ParamKind::Int:
            // The cast truncates toward zero, so a plain value of 3.7 is written as 3.
            out += "{\"i32\":" + std::to_string(int64_t(plain));
            break;
        case ParamKind::Bool:
            // Any nonzero plain value counts as true.
            out += plain != 0.0 ? "{\"bool\":true" : "{\"bool\":false";
            break;
        case ParamKind::Enum: {
            const auto variants = param.variants();
            const int64_t index = int64_t(plain);
            // An enum is saved by its variant id, which apply_state_params matches back to the
            // id's current position. An index out of range or a variant without an id falls back
            // to the raw index, e.g. index 2 whose variant id is null writes {"i32":2}.
            if (index >= 0 && size_t(index) < variants.size() && variants[size_t(index)].id) {
                out += "{\"string\":";
                append_json_string(out, variants[size_t(index)].id);
            } else {
                out += "{\"i32\":" + std::to_string(index);
            }
            break;
        }
    }
    out += '}';
}

// Reads the state document from the parser's events; every rule that fails returns false, which
// ends the parse.
class StateReader {
public:
    using json = nlohmann::json;

    // Filled as values are read; it holds a whole state only when complete() is true.
    StateDocument document;

    // Done is reached only when the top object closes after both "params" and "fields" were seen.
    bool complete() const { return expect_ == Expect::Done; }

    bool null() { return scalar(Scalar::Null); }
    bool boolean(bool value) {
        bool_ = value;
        return scalar(Scalar::Bool);
    }
    bool number_integer(json::number_integer_t value) {
        integer_ = value;
        // Every number also fills float_, so an F32 tag accepts integer text such as 1.
        float_ = float(value);
        return scalar(Scalar::Integer);
    }
    bool number_unsigned(json::number_unsigned_t value) {
        unsigned_ = value;
        float_ = float(value);
        // Values above the int64 maximum become BigUnsigned, which F32 accepts through float_ and
        // I32 refuses.
        return scalar(value <= uint64_t(std::numeric_limits<int64_t>::max()) ? Scalar::Unsigned
                                                                             : Scalar::BigUnsigned);
    }
    bool number_float(json::number_float_t, const json::string_t& text) {
        // From the text, so that the float is the nearest one and not a rounding of the nearest
        // double; a text that does not read whole ends the read.
        const auto nearest = json_number_f32(text);
        if (!nearest) return false;
        float_ = *nearest;
        return scalar(Scalar::Fraction);
    }
    bool string(json::string_t& value) {
        string_ = std::move(value);
        return scalar(Scalar::String);
    }
    // Binary values have no place in the document, so they end the parse.
    bool binary(json::binary_t&) { return false; }

    bool start_object(std::size_t) {
        // While skipping, a nested container only deepens the count; skip_next_ marks the value of
        // an unknown top-level key.
        if (skip_depth_ > 0 || skip_next_) return enter_skip();
        switch (expect_) {
            case Expect::TopStart: expect_ = Expect::TopKey; return true;
            case Expect::ParamsStart: expect_ = Expect::ParamKey; return true;
            case Expect::ValueStart: expect_ = Expect::ValueKey; return true;
            case Expect::FieldsStart: expect_ = Expect::FieldKey; return true;
            default: return false;
        }
    }
    bool start_array(std::size_t) {
        if (skip_depth_ > 0 || skip_next_) return enter_skip();
        // Arrays are accepted only inside a value being skipped.
        return false;
    }
    // A closing bracket is valid only while skipping; at depth 0 leave_skip fails.
    bool end_array() { return leave_skip(); }

    bool key(json::string_t& key) {
        // Keys inside a skipped value are ignored.
        if (skip_depth_ > 0) return true;
        switch (expect_) {
            case Expect::TopKey:
                // A repeated top-level key fails, even an unknown one.
                if (!top_keys_.insert(key).second) return false;
                if (key == "version") {
                    expect_ = Expect::Version;
                } else if (key == "params") {
                    expect_ = Expect::ParamsStart;
                } else if (key == "fields") {
                    expect_ = Expect::FieldsStart;
                } else {
                    // The value of an unknown key, scalar or container, is consumed without
                    // effect.
                    skip_next_ = true;
                }
                return true;
            case Expect::ParamKey:
                // A repeated parameter id fails instead of overwriting the first.
                if (document.params.count(key) > 0) return false;
                param_id_ = std::move(key);
                expect_ = Expect::ValueStart;
                return true;
            // Only one key is allowed per value object: after its scalar the state is ValueEnd,
            // where any further key fails.
            case Expect::ValueKey:
                if (key == "f32") {
                    tag_ = Tag::F32;
                } else if (key == "i32") {
                    tag_ = Tag::I32;
                } else if (key == "bool") {
                    tag_ = Tag::Bool;
                } else if (key == "string") {
                    tag_ = Tag::String;
                } else {
                    return false;
                }
                expect_ = Expect::ValueScalar;
                return true;
            case Expect::FieldKey:
                // A repeated field key fails in the same way.
                if (document.fields.count(key) > 0) return false;
                field_key_ = std::move(key);
                expect_ = Expect::FieldValue;
                return true;
            default:
                return false;
        }
    }

    bool end_object() {
        if (skip_depth_ > 0) return leave_skip();
        switch (expect_) {
            case Expect::TopKey:
                // "version" is optional but "params" and "fields" are required, so
                // {"params":{},"fields":{}} completes.
                if (top_keys_.count("params") == 0 || top_keys_.count("fields") == 0) return false;
                expect_ = Expect::Done;
                return true;
            case Expect::ParamKey:
            case Expect::FieldKey:
                expect_ = Expect::TopKey;
                return true;
            case Expect::ValueEnd:
                // Closes a value object such as {"f32":1}; an empty {} is still in ValueKey here
                // and fails.
                expect_ = Expect::ParamKey;
                return true;
            default:
                return false;
        }
    }

    // Any syntax error ends the parse as a failure.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    // Names the next event the reader will accept.
    enum class Expect {
        TopStart, TopKey, Version, ParamsStart, ParamKey, ValueStart, ValueKey, ValueScalar,
        ValueEnd, FieldsStart, FieldKey, FieldValue, Done,
    };
    enum class Scalar { Null, Bool, Integer, Unsigned, BigUnsigned, Fraction, String };
    enum class Tag { F32, I32, Bool, String };

    // Clearing skip_next_ leaves only the depth count in charge, so the closing of the outermost
    // skipped container ends the skip.
    bool enter_skip() {
        skip_next_ = false;
        ++skip_depth_;
        return true;
    }
    bool leave_skip() {
        if (skip_depth_ == 0) return false;
        --skip_depth_;
        return true;
    }

    bool scalar(Scalar kind) {
        // Scalars inside skipped containers are ignored, and a skipped scalar value just clears
        // the flag.
        if (skip_depth_ > 0) return true;
        if (skip_next_) {
            skip_next_ = false;
            return true;
        }
        switch (expect_) {
            case Expect::Version:
                // The version must be a string, but its text is not kept.
                if (kind != Scalar::String) return false;
                expect_ = Expect::TopKey;
                return true;
            case Expect::FieldValue:
                if (kind != Scalar::String) return false;
                document.fields.emplace(std::move(field_key_), std::move(string_));
                expect_ = Expect::FieldKey;
                return true;
            case Expect::ValueScalar:
                if (!store_value(kind)) return false;
                expect_ = Expect::ValueEnd;
                return true;
            default:
                return false;
        }
    }

    // Converts the last scalar according to the tag read before it and stores it under param_id_;
    // a scalar of the wrong kind fails the parse.
    bool store_value(Scalar kind) {
        StoredValue value;
        switch (tag_) {
            case Tag::F32:
                if (kind != Scalar::Integer && kind != Scalar::Unsigned &&
                    kind != Scalar::BigUnsigned && kind != Scalar::Fraction) {
                    return false;
                }
                // Beyond the float range the number would be held as infinity and saved again as
                // null, which no load takes: it is taken as the largest float of its sign, which
                // the parameter holds to its range like any other number outside it.
                value = std::isfinite(float_) ? float_
                                              : std::copysign(std::numeric_limits<float>::max(),
                                                              float_);
                break;
            case Tag::I32:
                // Only whole numbers within int32 pass: -5 is stored, 2147483648 arrives as
                // Unsigned above the limit and fails, and 1.0 arrives as Fraction and fails.
                if (kind == Scalar::Integer && integer_ >= std::numeric_limits<int32_t>::min() &&
                    integer_ <= std::numeric_limits<int32_t>::max()) {
                    value = int32_t(integer_);
                } else if (kind == Scalar::Unsigned &&
                           unsigned_ <= uint64_t(std::numeric_limits<int32_t>::max())) {
                    value = int32_t(unsigned_);
                } else {
                    return false;
                }
                break;
            case Tag::Bool:
                if (kind != Scalar::Bool) return false;
                value = bool_;
                break;
            case Tag::String:
                if (kind != Scalar::String) return false;
                value = std::move(string_);
                break;
        }
        // The id cannot already be present, because key() refused repeated ids.
        document.params.emplace(std::move(param_id_), std::move(value));
        return true;
    }

    Expect expect_ = Expect::TopStart;
    // Records every top-level key, known or not, for the duplicate check and the completeness
    // check.
    std::set<std::string> top_keys_;
    bool skip_next_ = false;
    int skip_depth_ = 0;
    std::string param_id_;
    std::string field_key_;
    Tag tag_ = Tag::F32;
    bool bool_ = false;
    int64_t integer_ = 0;
    uint64_t unsigned_ = 0;
    float float_ = 0.0f;
    std::string string_;
};

// Loops because a read may return fewer bytes than asked; zero, a negative count, or more than was
// asked all fail.
bool read_exact(const clap_istream_t* stream, char* buffer, uint64_t size) {
    while (size > 0) {
        const int64_t n = stream->read(stream, buffer, size);
        if (n <= 0 || uint64_t(n) > size) return false;
        buffer += n;
        size -= uint64_t(n);
    }
    return true;
}

}  // namespace

std::string write_state_json(std::string_view version, const ParamTable& table,
                             const PersistedFields& fields) {
    std::vector<const ParamEntry*> sorted;
    // Sorting by id makes the text independent of the table's order.
    for (size_t i = 0; i < table.size(); ++i) sorted.push_back(&table.entry(i));
    std::sort(sorted.begin(), sorted.end(),
              [](const ParamEntry* a, const ParamEntry* b) { return a->id < b->id; });

    std::string out;
    out.reserve(128);
    out += "{\"version\":";
    append_json_string(out, version);
    out += ",\"params\":{";
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, sorted[i]->id);
        out += ':';
        append_value(out, *sorted[i]->param);
    }
    out += "},\"fields\":{";
    bool first = true;
    for (const auto& [key, text] : fields) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_json_string(out, text);
    }
    out += "}}";
    return out;
}

std::optional<StateDocument> read_state_json(std::string_view text) {
    StateReader reader;
    // strict set to true refuses text after the document, and the last argument keeps comments
    // disallowed; any handler returning false makes sax_parse return false.
    const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                                  nlohmann::json::input_format_t::json, true, false);
    // Both checks are needed: a parse can only be trusted as a state once the reader has closed
    // the whole top object.
    if (!parsed || !reader.complete()) return std::nullopt;
    return std::move(reader.document);
}

// Returns true if set_plain reported true for at least one parameter; ids the table lacks are
// skipped, and so are values whose tag does not suit the parameter's kind.
bool apply_state_params(const ParamTable& table, const StateDocument& document) {
    bool changed = false;
    for (const auto& [id, value] : document.params) {
        const ParamEntry* entry = table.find_id(id);
        if (entry == nullptr) continue;
        const Param& param = *entry->param;
        std::optional<double> plain;
        switch (param.kind()) {
            case ParamKind::Float:
                // A Float parameter takes only f32 values, so a saved i32 is dropped.
                if (const float* v = std::get_if<float>(&value)) plain = *v;
                break;
            case ParamKind::Int:
                if (const int32_t* v = std::get_if<int32_t>(&value)) plain = *v;
                break;
            case ParamKind::Bool:
                if (const bool* v = std::get_if<bool>(&value)) plain = *v ? 1.0 : 0.0;
                break;
            case ParamKind::Enum:
                if (const int32_t* v = std::get_if<int32_t>(&value)) {
                    // An enum index is passed as given, without a check against the number of
                    // variants.
                    plain = *v;
                } else if (const std::string* s = std::get_if<std::string>(&value)) {
                    const auto variants = param.variants();
                    for (size_t i = 0; i < variants.size(); ++i) {
                        if (variants[i].id != nullptr && *s == variants[i].id) {
                            // Maps the variant id to its current position; a string that matches
                            // no variant leaves plain empty and the parameter untouched.
                            plain = double(i);
                            break;
                        }
                    }
                }
                break;
        }
        if (plain && param.set_plain(*plain)) changed = true;
    }
    return changed;
}

// Writes the length as 8 bytes, least significant first, then the JSON bytes; a length of 300
// gives 2C 01 00 00 00 00 00 00.
bool write_state_stream(const clap_ostream_t* stream, std::string_view json) {
    if (stream == nullptr || stream->write == nullptr) return false;
    char header[8];
    uint64_t length = json.size();
    for (char& byte : header) {
        byte = char(length & 0xFF);
        length >>= 8;
    }
    auto write_all = [&](const char* data, uint64_t size) {
        while (size > 0) {
            const int64_t n = stream->write(stream, data, size);
            // Continues after partial writes, and fails on a count that is zero, negative or
            // larger than was asked.
            if (n <= 0 || uint64_t(n) > size) return false;
            data += n;
            size -= uint64_t(n);
        }
        return true;
    };
    return write_all(header, sizeof(header)) && write_all(json.data(), json.size());
}

std::optional<std::string> read_state_stream(const clap_istream_t* stream) {
    if (stream == nullptr || stream->read == nullptr) return std::nullopt;
    char header[8];
    if (!read_exact(stream, header, sizeof(header))) return std::nullopt;
    uint64_t length = 0;
    // Rebuilds the length from byte 7 down to byte 0, the inverse of the order write_state_stream
    // uses.
    for (int i = 7; i >= 0; --i) length = length << 8 | uint8_t(header[i]);
    std::string text;
    // Checked before any cast to size_t, so a length the string cannot hold fails.
    if (length > text.max_size()) return std::nullopt;
    // Grow with the bytes that really arrive, so that a false length cannot claim the memory.
    constexpr uint64_t kChunk = 1 << 16;
    while (text.size() < length) {
        const uint64_t chunk = std::min<uint64_t>(kChunk, length - text.size());
        const size_t at = text.size();
        // With a length of 200000 the loop reads 65536, 65536, 65536 and then 3392 bytes, so a
        // stream that ends early fails before the rest is allocated.
        text.resize(at + size_t(chunk));
        if (!read_exact(stream, text.data() + at, chunk)) return std::nullopt;
    }
    return text;
}

}  // namespace fw
