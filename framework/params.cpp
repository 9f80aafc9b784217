/*
 * Implements parameter value storage, the range and text conversions, and the host-facing lookup
 * table. A write packs either a clamped normalised value or a range-bounded plain value into one
 * 64-bit atomic word, tagged by bit 32, and each read decodes that word and combines it with the
 * separate atomic modulation offset. Stepped kinds snap to whole steps when the word is decoded,
 * not when it is written. ParamTable sorts hash and pointer pairs once, so its look-ups are binary
 * searches.
 */
#include "framework/params.h"

#include "framework/log.h"
#include "framework/text.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace fw {
namespace {

float clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

// Nearest integer, halves away from zero.
double round_half_away(double value) { return std::round(value); }

// Removes the unit from the end as many times as it repeats, so with unit " dB" the text "3 dB dB"
// becomes "3"; text without that exact suffix, such as "3dB", comes back unchanged, and an empty
// unit removes nothing.
std::string_view strip_unit(std::string_view text, std::string_view unit) {
    if (unit.empty()) return text;
    while (text.size() >= unit.size() && text.substr(text.size() - unit.size()) == unit) {
        text.remove_suffix(unit.size());
    }
    return text;
}

}  // namespace

float FloatRange::normalize(float plain) const {
    // The negated test also catches NaN bounds. Example, skewed range 20..20000 with factor 0.5:
    // plain 5000 gives position 4980/19980 ≈ 0.249, and 0.249^0.5 ≈ 0.499.
    if (!(max > min)) return 0.0f;
    const float clamped = std::clamp(plain, min, max);
    const float position = (clamped - min) / (max - min);
    return shape == Shape::Skewed ? std::pow(position, factor) : position;
}

float FloatRange::unnormalize(float normalized) const {
    // Inverse of normalize, without clamping: 0.499^(1/0.5) ≈ 0.249 maps back to about 5000 in the
    // same range.
    if (shape == Shape::Skewed) return min + (max - min) * std::pow(normalized, 1.0f / factor);
    return min + normalized * (max - min);
}

Param::Param(const FloatSpec& spec)
    : kind_(ParamKind::Float), name_(spec.name), unit_(spec.unit), flags_(spec.flags),
      range_(spec.range), float_format_(spec.format), default_plain_(spec.default_value) {
    // Each constructor passes the default through set_plain, so the first stored word is already
    // clamped and typed; no change counter is attached yet, so nothing is counted.
    set_plain(default_plain_);
}

Param::Param(const IntSpec& spec)
    : kind_(ParamKind::Int), name_(spec.name), unit_(spec.unit), flags_(spec.flags),
      min_(spec.min), max_(spec.max), int_format_(spec.format), int_parse_(spec.parse),
      default_plain_(spec.default_value) {
    set_plain(default_plain_);
}

Param::Param(const BoolSpec& spec)
    : kind_(ParamKind::Bool), name_(spec.name), flags_(spec.flags), min_(0), max_(1),
      default_plain_(spec.default_value ? 1.0 : 0.0) {
    set_plain(default_plain_);
}

Param::Param(const EnumSpec& spec)
    : kind_(ParamKind::Enum), name_(spec.name), flags_(spec.flags), min_(0),
      max_(spec.variants.empty() ? 0 : int32_t(spec.variants.size() - 1)), variants_(spec.variants),
      default_plain_(spec.default_index) {
    set_plain(default_plain_);
}

uint32_t Param::step_count() const {
    // The subtraction runs in 64 bits, so the full int32 span from -2147483648 to 2147483647 gives
    // 4294967295 without overflow.
    return kind_ == ParamKind::Float ? 0 : uint32_t(int64_t(max_) - int64_t(min_));
}

float Param::preview_normalized(double plain) const {
    switch (kind_) {
        case ParamKind::Float:
            return range_.normalize(float(plain));
        case ParamKind::Bool:
            return plain != 0.0 ? 1.0f : 0.0f;
        case ParamKind::Int:
        case ParamKind::Enum:
            break;
    }
    // An empty or inverted integer range reads as 0. Example: min -2, max 3, plain 1 gives (1 + 2)
    // / 5 = 0.6.
    if (max_ <= min_) return 0.0f;
    return clamp01(float(plain - double(min_)) / float(int64_t(max_) - int64_t(min_)));
}

double Param::preview_plain(float normalized) const {
    const float n = clamp01(normalized);
    switch (kind_) {
        case ParamKind::Float:
            return range_.unnormalize(n);
        case ParamKind::Bool:
            return n > 0.5f ? 1.0 : 0.0;
        case ParamKind::Int:
        case ParamKind::Enum:
            break;
    }
    const float span = float(int64_t(max_) - int64_t(min_));
    // Rounds to the nearest step: with min -2, max 3 and n 0.5, -2 + 5 * 0.5 = 0.5 rounds away
    // from zero to 1.
    return round_half_away(double(float(min_) + span * n));
}

float Param::snap_normalized(float normalized) const {
    // Stepped kinds go to a plain step and back, so 0.5 in the -2..3 example snaps to 0.6; floats
    // are only clamped.
    return stepped() ? preview_normalized(preview_plain(normalized)) : clamp01(normalized);
}

bool Param::set_normalized(float normalized) const {
    if (std::isnan(normalized)) return false;
    // The clamped value is stored as given; snapping to a step happens when the word is decoded.
    return store(source_of_normalized(normalized));
}

bool Param::set_plain(double plain) const {
    // A stored value outside the range would reach the engine as a setting it cannot take, so
    // it is held to the range the host sees.
    double stored = plain;
    if (kind_ == ParamKind::Float) {
        // The finiteness test runs after narrowing, so a finite double beyond the float range
        // becomes infinite and is refused.
        if (!std::isfinite(float(plain))) return false;
        stored = std::fmax(range_.min, std::fmin(float(plain), range_.max));
    } else if (kind_ == ParamKind::Bool) {
        stored = plain != 0.0 ? 1.0 : 0.0;
    } else {
        if (!std::isfinite(plain)) return false;
        // Stepped values truncate toward zero before clamping, so 2.7 stores 2 and -2.7 stores -2.
        stored = std::fmax(double(min_), std::fmin(std::trunc(plain), double(max_)));
    }
    return store(source_of_plain(stored));
}

bool Param::set_modulation(float offset) const {
    if (std::isnan(offset)) return false;
    // Whether anything changed is judged from the combined values before and after the swap, not
    // from the two offsets alone.
    const float before = modulation_.exchange(offset, std::memory_order_relaxed);
    const uint64_t source = source_.load(std::memory_order_relaxed);
    return count_change(value(source, before), value(source, offset));
}

bool Param::store(uint64_t source) const {
    const uint64_t before = source_.exchange(source, std::memory_order_relaxed);
    const float offset = modulation_.load(std::memory_order_relaxed);
    return count_change(value(before, offset), value(source, offset));
}

bool Param::count_change(Value was, Value now) const {
    // The counter is bumped on every write, whether or not the value moved; the release order
    // makes the new word visible to a thread that loads the counter with acquire order.
    if (change_counter_ != nullptr) change_counter_->fetch_add(1, std::memory_order_release);
    return was.normalized != now.normalized || was.plain != now.plain;
}

uint64_t Param::source_of_normalized(float normalized) const {
    return std::bit_cast<uint32_t>(clamp01(normalized));
}

uint64_t Param::source_of_plain(double stored) const {
    // A stored float is a float and a stored step a whole number within int32, so 32 bits hold
    // either exactly.
    const uint32_t bits = kind_ == ParamKind::Float ? std::bit_cast<uint32_t>(float(stored))
                                                    : uint32_t(int32_t(stored));
    // Example: the integer -2 becomes the bits 0xFFFFFFFE under the tag and decodes back through
    // int32_t to -2.
    return kPlainSource | bits;
}

Param::Value Param::unmodulated_value(uint64_t source) const {
    const auto bits = uint32_t(source);
    // A normalised word yields its plain value and, for stepped kinds, the snapped normalised
    // value, so readers never see a position between steps.
    if ((source & kPlainSource) == 0) {
        const float normalized = std::bit_cast<float>(bits);
        return {preview_plain(normalized), snap_normalized(normalized)};
    }
    const double plain =
        kind_ == ParamKind::Float ? double(std::bit_cast<float>(bits)) : double(int32_t(bits));
    return {plain, preview_normalized(plain)};
}

Param::Value Param::value(uint64_t source, float offset) const {
    const Value base = unmodulated_value(source);
    // Without modulation the stored plain value stands as it is.
    if (offset == 0.0f) return base;
    // The offset is added in the normalised domain and stepped kinds snap again: base 0.6 plus
    // 0.25 gives 0.85, which is -2 + 4.25, rounded to 2 and normalised to 0.8.
    const float n = clamp01(base.normalized + offset);
    const double plain = preview_plain(n);
    return {plain, stepped() ? preview_normalized(plain) : n};
}

double Param::plain() const {
    return value(source_.load(std::memory_order_relaxed), modulation_.load(std::memory_order_relaxed))
        .plain;
}

float Param::normalized() const {
    return value(source_.load(std::memory_order_relaxed), modulation_.load(std::memory_order_relaxed))
        .normalized;
}

double Param::unmodulated_plain() const {
    return unmodulated_value(source_.load(std::memory_order_relaxed)).plain;
}

float Param::unmodulated_normalized() const {
    return unmodulated_value(source_.load(std::memory_order_relaxed)).normalized;
}

double Param::to_host(float normalized) const {
    if (!stepped()) return double(normalized);
    // Stepped kinds report whole steps: 0.6 with five steps gives 3, and from_host(3) gives back
    // 0.6.
    return round_half_away(double(normalized) * double(step_count()));
}

std::optional<float> Param::from_host(double value) const {
    if (std::isnan(value)) return std::nullopt;
    const uint32_t steps = step_count();
    // A stepped parameter with no steps maps every host value to 0; the result is clamped, so a
    // host value above the step count gives 1.
    const double normalized = stepped() ? (steps > 0 ? value / double(steps) : 0.0) : value;
    return clamp01(float(normalized));
}

std::optional<float> Param::modulation_from_host(double amount) const {
    if (!std::isfinite(amount)) return std::nullopt;
    const uint32_t steps = step_count();
    // The offset is left unclamped and keeps its sign, because value() clamps only after adding it
    // to the base.
    return float(stepped() ? (steps > 0 ? amount / double(steps) : 0.0) : amount);
}

std::string Param::text(float normalized) const {
    const float n = clamp01(normalized);
    switch (kind_) {
        case ParamKind::Float: {
            const float plain = float(preview_plain(n));
            return (float_format_ != nullptr ? float_format_(plain) : format_shortest(plain)) + unit_;
        }
        case ParamKind::Int: {
            const int32_t plain = int32_t(preview_plain(n));
            return (int_format_ != nullptr ? int_format_(plain) : std::to_string(plain)) + unit_;
        }
        case ParamKind::Bool:
            return std::string(n > 0.5f ? "On" : "Off") + unit_;
        case ParamKind::Enum:
            break;
    }
    if (variants_.empty()) return unit_;
    // Picks the nearest variant: with three variants, 0.6 gives 2 * 0.6 = 1.2 and index 1;
    // std::min keeps the index within the list.
    const size_t index = size_t(round_half_away(double(float(variants_.size() - 1) * n)));
    return std::string(variants_[std::min(index, variants_.size() - 1)].name) + unit_;
}

std::optional<float> Param::parse(std::string_view text) const {
    const std::string_view trimmed = trim_white_space(text);
    switch (kind_) {
        case ParamKind::Float: {
            const auto value = parse_f32(strip_unit(trimmed, unit_));
            // Not-a-number would reach the saved state as null and spoil the whole state.
            if (!value || std::isnan(*value)) return std::nullopt;
            return preview_normalized(*value);
        }
        case ParamKind::Int: {
            const std::string_view number = strip_unit(trimmed, unit_);
            const auto value = int_parse_ != nullptr ? int_parse_(number) : parse_i32(number);
            if (!value) return std::nullopt;
            return preview_normalized(*value);
        }
        case ParamKind::Bool:
            // Any text other than on or true, in any case, parses as off rather than failing.
            return equals_ignoring_case(trimmed, "on") || equals_ignoring_case(trimmed, "true") ? 1.0f
                                                                                           : 0.0f;
        case ParamKind::Enum:
            break;
    }
    for (size_t i = 0; i < variants_.size(); ++i) {
        if (trimmed == variants_[i].name) return preview_normalized(double(i));
    }
    return std::nullopt;
}

void copy_param_values(const ParamList& from, const ParamList& to) {
    // Pairs parameters by position and stops at the shorter list; each write counts a change on
    // its own parameter.
    for (size_t i = 0; i < from.size() && i < to.size(); ++i) {
        to[i].param->set_plain(from[i].param->unmodulated_plain());
        to[i].param->set_modulation(from[i].param->modulation_offset());
    }
}

ParamTable::ParamTable(ParamList list) : entries_(std::move(list)) {
    hashes_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const uint32_t h = param_hash(entries_[i].id);
        hashes_.push_back(h);
        // Each index is paired with both its hash and its object pointer, so after sorting either
        // direction is a binary search.
        by_hash_.emplace_back(h, i);
        by_param_.emplace_back(entries_[i].param, i);
    }
    std::sort(by_hash_.begin(), by_hash_.end());
    std::sort(by_param_.begin(), by_param_.end());
    // The pairs sort by hash, then by index, so equal hashes sit together and the lower index
    // comes first, which is the one index_of finds.
    for (size_t i = 1; i < by_hash_.size(); ++i) {
        if (by_hash_[i].first == by_hash_[i - 1].first) {
            FW_LOG_ERROR("two parameters share the host id of \"" +
                         entries_[by_hash_[i].second].id + "\"; only the first is reachable");
        }
    }
}

std::optional<size_t> ParamTable::index_of(uint32_t hash) const {
    const auto it = std::lower_bound(by_hash_.begin(), by_hash_.end(), std::make_pair(hash, size_t(0)));
    if (it == by_hash_.end() || it->first != hash) return std::nullopt;
    return it->second;
}

const Param* ParamTable::find(uint32_t hash) const {
    const auto index = index_of(hash);
    return index ? entries_[*index].param : nullptr;
}

std::optional<uint32_t> ParamTable::hash_of(const Param* param) const {
    const auto it =
        std::lower_bound(by_param_.begin(), by_param_.end(), std::make_pair(param, size_t(0)));
    if (it == by_param_.end() || it->first != param) return std::nullopt;
    return hashes_[it->second];
}

const ParamEntry* ParamTable::find_id(std::string_view id) const {
    const auto index = index_of(param_hash(id));
    // Different ids can share a hash, so the id text is compared before the entry is returned.
    if (!index || entries_[*index].id != id) return nullptr;
    return &entries_[*index];
}

}  // namespace fw
