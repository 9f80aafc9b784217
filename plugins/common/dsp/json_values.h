#pragma once
// Non-throwing reads of single JSON values, shared by the records' JSON forms. A JSON access of the
// wrong type throws, and no reader may throw on any input, so every access follows a type check.

#include "plugins/common/dsp/result.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace dsp::json_values {

inline constexpr const char* EXPECT_FIELD = "field identifier";
inline constexpr const char* EXPECT_VARIANT = "variant identifier";

// An enumeration written as the name of its variant; names[i] names the value i.
template <class Enum, size_t N>
nlohmann::json write_variant(Enum value, const std::array<const char*, N>& names) {
    const size_t index = size_t(value);
    return index < N ? nlohmann::json(names[index]) : nlohmann::json();
}

// `expectation` when the value is no text, EXPECT_VARIANT when it names no variant.
template <class Enum, size_t N>
Result<Enum> read_variant(const nlohmann::json& value, const std::array<const char*, N>& names,
                          const char* expectation) {
    if (!value.is_string()) return Error{expectation};
    const std::string& name = value.get_ref<const std::string&>();
    for (size_t i = 0; i < N; ++i) {
        if (name == names[i]) return Enum(i);
    }
    return Error{EXPECT_VARIANT};
}

// A whole number that is not negative, whether the library stored it signed or unsigned.
inline std::optional<uint64_t> read_whole(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer() && value.get<int64_t>() >= 0) return uint64_t(value.get<int64_t>());
    return std::nullopt;
}

// Any number within the range of a float (null, the written form of a non-finite value, is none).
inline std::optional<float> read_float(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    if (std::fabs(number) > double(FLT_MAX)) return std::nullopt;
    return float(number);
}

}  // namespace dsp::json_values
