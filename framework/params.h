#pragma once
// Parameter objects and the parameter-set interface. A parameter holds its display name, range,
// unit text, default, flags and optional text conversions, and at run time its current plain and
// normalised values (0..1), the same two without modulation, and the modulation offset. At run
// time a parameter keeps two atomic words: the value last stored (as the normalised or the plain
// value it was given) and the modulation offset; every other value is derived from those two when
// it is read. So the audio thread, the host's main thread and the editor may read and write at
// any time, neither waiting nor allocating, and when two write at once the later write stands
// whole: no reader can see the plain value of one write with the normalised value of another.
// The setters are const for that reason.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The host's parameter id of a parameter's id text: h = h * 31 + byte over its bytes, wrapping at
// 32 bits, then the top bit cleared.
constexpr uint32_t param_hash(std::string_view id) {
    uint32_t h = 0;
    for (const char c : id) h = h * 31u + uint32_t(uint8_t(c));
    return h & 0x7FFFFFFFu;
}

enum class ParamKind : uint8_t { Float, Int, Bool, Enum };

namespace param_flags {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kBypass = 1u << 0;  // the host's bypass switch
}  // namespace param_flags

struct FloatRange {
    enum class Shape : uint8_t { Linear, Skewed };
    Shape shape = Shape::Linear;
    float min = 0.0f;
    float max = 1.0f;
    float factor = 1.0f;  // skew: normalised = linear position ^ factor

    static constexpr FloatRange linear(float min, float max) {
        return {Shape::Linear, min, max, 1.0f};
    }
    static constexpr FloatRange skewed(float min, float max, float factor) {
        return {Shape::Skewed, min, max, factor};
    }

    // Clamps the plain value into the range first; 0 when the range is empty.
    float normalize(float plain) const;
    float unnormalize(float normalized) const;
};

struct EnumVariant {
    const char* name;  // shown to the host
    const char* id;    // stored in a saved state; nullptr to store the index instead
};

using FloatFormatter = std::string (*)(float plain);
using IntFormatter = std::string (*)(int32_t plain);
using IntParser = std::optional<int32_t> (*)(std::string_view text);

struct FloatSpec {
    std::string name;
    float default_value = 0.0f;
    FloatRange range;
    std::string unit;  // appended to the value text as it is, so it starts with its blank
    uint32_t flags = param_flags::kNone;
    FloatFormatter format = nullptr;  // value text without the unit
};

struct IntSpec {
    std::string name;
    int32_t default_value = 0;
    int32_t min = 0;
    int32_t max = 1;
    std::string unit;
    uint32_t flags = param_flags::kNone;
    IntFormatter format = nullptr;
    IntParser parse = nullptr;  // the text without the unit; nullopt rejects it
};

struct BoolSpec {
    std::string name;
    bool default_value = false;
    uint32_t flags = param_flags::kNone;
};

struct EnumSpec {
    std::string name;
    int32_t default_index = 0;
    std::span<const EnumVariant> variants;  // static storage
    uint32_t flags = param_flags::kNone;
};

class Param {
public:
    explicit Param(const FloatSpec& spec);
    explicit Param(const IntSpec& spec);
    explicit Param(const BoolSpec& spec);
    explicit Param(const EnumSpec& spec);
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    ParamKind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    const std::string& unit() const { return unit_; }
    uint32_t flags() const { return flags_; }
    bool stepped() const { return kind_ != ParamKind::Float; }
    // Steps between the lowest and the highest value: max - min, 1 for a boolean, variant count
    // - 1 for an enum; 0 for a float.
    uint32_t step_count() const;
    std::span<const EnumVariant> variants() const { return variants_; }

    double default_plain() const { return default_plain_; }
    float default_normalized() const { return preview_normalized(default_plain_); }

    // Current values, modulation included. Plain values are floats, integers, 0 or 1 for a
    // boolean, and the variant index for an enum.
    double plain() const;
    float normalized() const;
    double unmodulated_plain() const;
    float unmodulated_normalized() const;
    float modulation_offset() const { return modulation_.load(std::memory_order_relaxed); }

    // Conversions of the range, with clamping; a stepped value is rounded to its step.
    float preview_normalized(double plain) const;
    double preview_plain(float normalized) const;

    // Automation: the unmodulated value from a normalised one, clamped to 0..1 and, for stepped
    // kinds, snapped to the nearest step. A value that is not a number is refused. These return
    // whether the current value changed.
    bool set_normalized(float normalized) const;
    // The unmodulated normalised value that set_normalized stores for `normalized`.
    float snap_normalized(float normalized) const;
    // A stored plain value, brought into the range (and, for stepped kinds, to a whole
    // number). A float that is not finite is refused.
    bool set_plain(double plain) const;
    // The host's modulation offset in the normalised domain; not-a-number is refused.
    bool set_modulation(float offset) const;

    // The host's units: normalised for floats, normalised times the step count for stepped kinds.
    double to_host(float normalized) const;
    std::optional<float> from_host(double value) const;  // clamped to 0..1; none for NaN
    std::optional<float> modulation_from_host(double amount) const;

    // The value text with its unit, of a normalised value.
    std::string text(float normalized) const;
    // The normalised value of a text, or none when the text does not convert. White space at
    // both ends is ignored.
    std::optional<float> parse(std::string_view text) const;

    // Every later change of the value or the modulation increments `counter` (after the new
    // value is stored), so that a reader can tell whether anything changed since it last looked.
    // Set once, before the parameter is shared between threads.
    void count_changes_in(std::atomic<uint64_t>* counter) const { change_counter_ = counter; }

private:
    struct Value {
        double plain;
        float normalized;
    };
    // The stored word: the low 32 bits hold a normalised value (a float in 0..1), or with
    // kPlainSource set a plain value (a float, or an integer for the stepped kinds).
    static constexpr uint64_t kPlainSource = uint64_t(1) << 32;
    uint64_t source_of_normalized(float normalized) const;
    uint64_t source_of_plain(double stored) const;
    Value unmodulated_value(uint64_t source) const;
    Value value(uint64_t source, float offset) const;
    // Both store a new word and count the change; they return whether the current value moved.
    bool store(uint64_t source) const;
    bool count_change(Value was, Value now) const;

    ParamKind kind_;
    std::string name_;
    std::string unit_;
    uint32_t flags_ = 0;
    FloatRange range_;
    int32_t min_ = 0;
    int32_t max_ = 1;
    std::span<const EnumVariant> variants_;
    FloatFormatter float_format_ = nullptr;
    IntFormatter int_format_ = nullptr;
    IntParser int_parse_ = nullptr;
    double default_plain_ = 0.0;

    mutable std::atomic<uint64_t> source_{0};
    mutable std::atomic<float> modulation_{0.0f};
    mutable std::atomic<uint64_t>* change_counter_ = nullptr;
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
    static_assert(std::atomic<float>::is_always_lock_free);
};

// Typed views of the four kinds; each owns its parameter object.
class FloatParam {
public:
    explicit FloatParam(const FloatSpec& spec) : param_(spec) {}
    float value() const { return float(param_.plain()); }
    const Param& param() const { return param_; }

private:
    Param param_;
};

class IntParam {
public:
    explicit IntParam(const IntSpec& spec) : param_(spec) {}
    int32_t value() const { return int32_t(param_.plain()); }
    const Param& param() const { return param_; }

private:
    Param param_;
};

class BoolParam {
public:
    explicit BoolParam(const BoolSpec& spec) : param_(spec) {}
    bool value() const { return param_.plain() != 0.0; }
    const Param& param() const { return param_; }

private:
    Param param_;
};

class EnumParam {
public:
    explicit EnumParam(const EnumSpec& spec) : param_(spec) {}
    int32_t index() const { return int32_t(param_.plain()); }
    const Param& param() const { return param_; }

private:
    Param param_;
};

// One parameter of a set: its id text, the object, and its group path ("" at the top, groups
// separated by '/').
struct ParamEntry {
    std::string id;
    const Param* param = nullptr;
    std::string group;
};
using ParamList = std::vector<ParamEntry>;

// Persisted fields: data outside the parameters, keyed and ordered by name, as JSON texts.
using PersistedFields = std::map<std::string, std::string>;

// The parameter-set interface a plug-in implements.
class Params {
public:
    virtual ~Params() = default;
    // The parameters in the host's order.
    virtual ParamList parameter_list() const = 0;
    virtual PersistedFields save_fields() const = 0;
    // Applies the fields that read; the others keep their values.
    virtual void load_fields(const PersistedFields& fields) = 0;
    // A separate set with the same values and fields, on which a state can be tried before it
    // is applied here.
    virtual std::unique_ptr<Params> clone() const = 0;
};

// Gives each parameter of `to` the value and modulation of the parameter at the same position
// of `from`; both lists come from sets of one kind.
void copy_param_values(const ParamList& from, const ParamList& to);

// The host's view of a parameter list: positions, hashed ids and look-ups that neither allocate
// nor wait, so the audio thread may use them.
class ParamTable {
public:
    ParamTable() = default;
    explicit ParamTable(ParamList list);

    size_t size() const { return entries_.size(); }
    const ParamEntry& entry(size_t index) const { return entries_[index]; }
    uint32_t hash(size_t index) const { return hashes_[index]; }
    const Param* find(uint32_t hash) const;
    std::optional<size_t> index_of(uint32_t hash) const;
    std::optional<uint32_t> hash_of(const Param* param) const;
    const ParamEntry* find_id(std::string_view id) const;

private:
    ParamList entries_;
    std::vector<uint32_t> hashes_;
    std::vector<std::pair<uint32_t, size_t>> by_hash_;
    std::vector<std::pair<const Param*, size_t>> by_param_;
};

}  // namespace fw
