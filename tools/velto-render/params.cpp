/*
 * Builds a description of each plug-in parameter from a live instance and uses it both for the
 * help table and to check --set values. describe_params asks the instance for each parameter's
 * CLAP info and value texts. It names a parameter by matching param_id of each known id text
 * against the CLAP id, and derives unit, range, default and kind from the texts the plug-in
 * writes. params_help lays those descriptions out as aligned columns. resolve_param finds a
 * setting's description, refuses values the plug-in would clamp or misread, normalises the typed
 * text, and lets instance.text_to_value produce the value.
 */
#include "tools/velto-render/params.h"

#include "plugins/common/dsp/notes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace render {
namespace {

// The plug-in's parameter id texts, which CLAP does not carry: saved states, automation and this
// tool's --set name parameters by them.
constexpr std::array<const char*, 18> kIdTexts = {
    "source", "note", "scale", "bends", "seed", "steps", "edge", "level-jitter", "time-jitter",
    "grit", "tone", "position", "length", "gate", "mix", "output", "snap", "bypass"};

// Longer lists of choices (the 128 notes) are shown as a range.
constexpr size_t kListedChoices = 16;

// Compares byte by byte through tolower, so only ASCII letters fold; texts of different lengths
// never match.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A number as the plug-in writes one: an optional sign, digits and at most one point.
size_t number_length(std::string_view text) {
    // Returns the length of the leading number, or 0 when no character follows the sign. Examples:
    // "-12.5 dB" gives 5, "1.2.3" stops at the second point and gives 3, and "dB" gives 0.
    size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const size_t digits_from = at;
    bool point = false;
    for (; at < text.size(); ++at) {
        if (text[at] == '.' && !point) {
            point = true;
        } else if (!std::isdigit(static_cast<unsigned char>(text[at]))) {
            break;
        }
    }
    return at > digits_from ? at : 0;
}

// Example: "-12 dB" with suffix " dB" gives "-12". A text without the suffix comes back unchanged,
// and an empty suffix never strips anything.
std::string without_suffix(const std::string& text, const std::string& suffix) {
    if (!suffix.empty() && text.size() >= suffix.size() &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        std::string rest = text.substr(0, text.size() - suffix.size());
        while (!rest.empty() && rest.back() == ' ') rest.pop_back();
        return rest;
    }
    return text;
}

std::string join(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
    return out;
}

// An exact, case-sensitive match on the id text, or on the decimal CLAP id when no known text
// matched.
const ParamDescription* find(const std::vector<ParamDescription>& params, std::string_view id) {
    for (const ParamDescription& p : params) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// Example: min "1", bottom_word "Off", max "100" and unit "%" give "1 (Off) to 100 %". A choice
// parameter lists its choices instead.
std::string range_text(const ParamDescription& p) {
    if (!p.choices.empty()) return join(p.choices, ", ");
    const std::string bottom = p.bottom_word.empty() ? "" : " (" + p.bottom_word + ")";
    return p.min + bottom + " to " + p.max + (p.unit.empty() ? "" : " " + p.unit);
}

// A whole text as a number, in any locale; none for anything else.
std::optional<double> read_number(std::string_view text) {
    // from_chars ignores the locale, unlike strtod, but takes no leading plus, so a plus is
    // dropped first. It still reads "inf" and "nan".
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// A number value as typed: blanks around it, the minus sign of typeset text (U+2212) for the
// hyphen, and the unit with or without the blank before it.
std::string plain_number_text(std::string_view value, const std::string& unit) {
    // Example: "  -6 DB " with unit "dB" gives "-6". The unit is matched without regard to case
    // and stripped repeatedly, with blanks trimmed after each pass.
    std::string text(trimmed(value));
    for (size_t at; (at = text.find("\xE2\x88\x92")) != std::string::npos;) {
        text.replace(at, 3, "-");
    }
    while (!unit.empty() && text.size() >= unit.size() &&
           equal_ignoring_case(std::string_view(text).substr(text.size() - unit.size()), unit)) {
        text = std::string(trimmed(std::string_view(text).substr(0, text.size() - unit.size())));
    }
    return text;
}

size_t decimals(std::string_view text) {
    const size_t point = text.find('.');
    // Counts the digits after the point within the leading number only: "0.50" gives 2, "12" gives
    // 0.
    return point == std::string_view::npos ? 0 : number_length(text) - point - 1;
}

// A default as the range writes its numbers, when that text means the same value: the plug-in
// writes Tone's default of 12 as 12.000001 (its value is stored normalised, in single precision).
std::string plain_default(const host::Instance& instance, clap_id id, const std::string& text,
                          const std::string& min, const std::string& max) {
    // Only a default that is entirely a number, in a range whose min is a number, is considered.
    // Example: text "12.000001" in a range written with one decimal is rounded to "12.0".
    const size_t digits = number_length(text);
    if (digits == 0 || digits != text.size() || number_length(min) == 0) return text;
    const size_t wanted = std::max(decimals(min), decimals(max));
    if (decimals(text) <= wanted) return text;
    const std::optional<double> number = read_number(text);
    if (!number) return text;
    char shorter[64];
    std::snprintf(shorter, sizeof shorter, "%.*f", int(wanted), *number);
    std::string rounded = shorter;
    // The C library writes its locale's decimal mark; the plug-in reads only a point.
    for (char& c : rounded) c = c == ',' ? '.' : c;
    // The shorter text is kept only if the plug-in reads both texts to the very same value;
    // otherwise the exact text stays.
    const std::optional<double> as_is = instance.text_to_value(id, text.c_str());
    const std::optional<double> as_rounded = instance.text_to_value(id, rounded.c_str());
    return as_is && as_rounded && *as_is == *as_rounded ? rounded : text;
}

// Characters, not bytes, line up columns: "×" is one character of two bytes in UTF-8.
size_t characters_of(const std::string& text) {
    size_t characters = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives one count
    // per character.
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters;
}

std::string padded(const std::string& text, size_t width) {
    const size_t characters = characters_of(text);
    // A text already at least as wide as width is returned without padding.
    return text + std::string(width > characters ? width - characters : 0, ' ');
}

std::string out_of_range(const ParamDescription& p, const ParamSetting& setting) {
    return setting.option + ": out of range: " + p.name + " takes " + range_text(p);
}

}  // namespace

// Each byte is added to the running value times 31, wrapping in 32 bits, and the top bit is then
// cleared. Example: "ab" gives 97 × 31 + 98 = 3105. describe_params uses this to recognise which
// known id text a CLAP id stands for.
clap_id param_id(std::string_view text) {
    uint32_t h = 0;
    for (const char c : text) {
        h = h * 31u + static_cast<uint8_t>(c);
    }
    return h & 0x7FFFFFFFu;
}

std::vector<ParamDescription> describe_params(const host::Instance& instance) {
    std::vector<ParamDescription> params;
    for (uint32_t index = 0; index < instance.param_count(); ++index) {
        const std::optional<clap_param_info_t> info = instance.param_info(index);
        // An index the instance gives no info for is skipped, so the list can be shorter than
        // param_count.
        if (!info) continue;
        ParamDescription p;
        p.host_id = info->id;
        p.id = std::to_string(info->id);
        // Every known text is tried; a parameter that matches none keeps its decimal CLAP id as
        // its id.
        for (const char* text : kIdTexts) {
            if (param_id(text) == info->id) p.id = text;
        }
        p.name = info->module[0] != '\0' ? std::string(info->module) + " / " + info->name
                                         : std::string(info->name);
        // A value the plug-in cannot write shows as "?".
        auto text = [&](double value) {
            return instance.value_to_text(info->id, value).value_or("?");
        };
        // The unit is whatever follows the number in the text for the max value, without its
        // leading blanks; e.g. "100 %" gives "%". A max text that is not a number gives no unit.
        const std::string max_text = text(info->max_value);
        if (const size_t digits = number_length(max_text); digits > 0) {
            p.unit = max_text.substr(digits);
            while (!p.unit.empty() && p.unit.front() == ' ') p.unit.erase(0, 1);
        }
        // The unit is stripped with its blank from min, max and default, so the table shows it
        // once, in the range column.
        const std::string unit = p.unit.empty() ? "" : " " + p.unit;
        p.min = without_suffix(text(info->min_value), unit);
        p.max = without_suffix(max_text, unit);
        p.default_value = without_suffix(text(info->default_value), unit);
        p.default_value = plain_default(instance, info->id, p.default_value, p.min, p.max);
        p.host_min = info->min_value;
        p.stepped = (info->flags & CLAP_PARAM_IS_STEPPED) != 0;
        p.high = read_number(p.max);
        p.low = read_number(p.min);
        // Applies only to a continuous parameter whose max is a number but whose min is not.
        if (!p.low && p.high && !(info->flags & CLAP_PARAM_IS_STEPPED)) {
            // The bottom shows as a word; the number there is what shows a hair above it.
            const std::string above = without_suffix(
                text(info->min_value + (info->max_value - info->min_value) * 1e-6), unit);
            if (read_number(above)) {
                p.bottom_word = p.min;
                p.min = above;
                p.low = read_number(above);
            }
        }
        // The loop collects at most kListedChoices + 1 texts, one per whole step. For 128 notes it
        // stops at 17, so choices stay empty and range_text shows min to max.
        if (info->flags & CLAP_PARAM_IS_STEPPED) {
            std::vector<std::string> texts;
            bool numbers = true;
            const double steps = info->max_value - info->min_value;
            for (double v = info->min_value; v <= info->max_value && texts.size() <= kListedChoices;
                 v += 1.0) {
                texts.push_back(text(v));
                numbers = numbers && number_length(texts.back()) == texts.back().size();
            }
            // Exactly two steps written "Off" and "On" make a switch. resolve_param then accepts
            // the word pairs listed under the table.
            if (steps == 1.0 && texts[0] == "Off" && texts[1] == "On") {
                p.kind = ParamDescription::Kind::Switch;
                p.choices = texts;
            } else if (!numbers) {
                p.kind = ParamDescription::Kind::Choice;
                if (texts.size() <= kListedChoices) p.choices = texts;
            }
        }
        params.push_back(std::move(p));
    }
    return params;
}

std::string params_help(const std::vector<ParamDescription>& params) {
    // Only the first three columns get widths; DEFAULT is last and needs no padding.
    std::vector<std::array<std::string, 4>> rows = {{"ID", "NAME", "RANGE OR CHOICES", "DEFAULT"}};
    for (const ParamDescription& p : params) {
        // The unit follows a numeric default but never a choice.
        rows.push_back({p.id, p.name, range_text(p),
                        p.default_value + (p.unit.empty() || !p.choices.empty() ? "" : " " + p.unit)});
    }
    std::array<size_t, 3> widths{};
    for (const auto& row : rows) {
        for (size_t column = 0; column < widths.size(); ++column) {
            widths[column] = std::max(widths[column], characters_of(row[column]));
        }
    }
    std::string out = "parameters (--set ID=VALUE, the value as hosts show it):\n";
    for (const auto& row : rows) {
        // Two blanks separate the columns, and the widths are counted in characters so that
        // non-ASCII names still line up.
        out += "  " + padded(row[0], widths[0] + 2) + padded(row[1], widths[1] + 2) +
               padded(row[2], widths[2] + 2) + row[3] + "\n";
    }
    out += "On and Off also read as true and false, yes and no, 1 and 0.\n";
    return out;
}

// Returns the plug-in value for a --set, or none with error filled in. Unknown ids, switches,
// numbers and note choices each get their own checks, and every path ends in text_to_value except
// the switch words and the bottom word.
std::optional<double> resolve_param(const host::Instance& instance,
                                    const std::vector<ParamDescription>& params,
                                    const ParamSetting& setting, std::string& error) {
    const ParamDescription* p = find(params, setting.id);
    if (p == nullptr) {
        std::vector<std::string> ids;
        for (const ParamDescription& known : params) ids.push_back(known.id);
        error = setting.option + ": no parameter '" + setting.id + "'; the ids are " +
                join(ids, ", ");
        return std::nullopt;
    }
    // Only these eight words, in any letter case, are accepted.
    if (p->kind == ParamDescription::Kind::Switch) {
        // The plug-in reads any text other than on or true as off; a typing error must not
        // quietly render with the switch off.
        for (const char* on : {"on", "true", "yes", "1"}) {
            if (equal_ignoring_case(setting.value, on)) return 1.0;
        }
        for (const char* off : {"off", "false", "no", "0"}) {
            if (equal_ignoring_case(setting.value, off)) return 0.0;
        }
        error = setting.option + ": " + p->name + " takes on or off (or true/false, yes/no, 1/0)";
        return std::nullopt;
    }
    std::string text = setting.value;
    // A number is checked here only when both ends of its range read as numbers; otherwise its
    // text goes to the plug-in as typed.
    if (p->kind == ParamDescription::Kind::Number && p->low && p->high) {
        text = plain_number_text(setting.value, p->unit);
        // The bottom word, or "-inf", selects the exact CLAP minimum, which no typed number within
        // the range can reach.
        if (!p->bottom_word.empty() &&
            (equal_ignoring_case(text, p->bottom_word) || equal_ignoring_case(text, "-inf"))) {
            return p->host_min;
        }
        // The plug-in clamps what a host sends; a value typed out of range is a mistake here.
        const std::optional<double> number = read_number(text);
        if (!number || std::isnan(*number)) {
            error = setting.option + ": " + p->name + " takes " + range_text(*p);
            return std::nullopt;
        }
        // The negated test also refuses infinities beyond the range ends.
        if (!(*number >= *p->low && *number <= *p->high)) {
            error = out_of_range(*p, setting);
            return std::nullopt;
        }
        if (p->stepped && *number != std::floor(*number)) {
            error = setting.option + ": " + p->name + " takes whole numbers, " + range_text(*p);
            return std::nullopt;
        }
        // text cannot be empty here, because read_number succeeded on it.
        if (text[0] == '+') text.erase(0, 1);
        // The plug-in reads a stepped value only as an integer: 4.0 is the whole number 4.
        if (p->stepped) text = std::to_string(static_cast<long long>(*number));
    } else if (p->kind == ParamDescription::Kind::Choice) {
        // A note by its MIDI number, as --note-on takes it, or by a name beyond the range.
        const std::optional<uint8_t> low = dsp::parse_note_name(p->min);
        // Both ends read as note names only for a note parameter. For any other choice, low and
        // high are empty and the typed text goes to text_to_value unchanged.
        const std::optional<uint8_t> high = dsp::parse_note_name(p->max);
        std::string_view typed = trimmed(setting.value);
        // A sign before a note number, as before any other number.
        if (typed.size() > 1 && typed[0] == '+' && std::isdigit(static_cast<unsigned char>(typed[1]))) {
            typed.remove_prefix(1);
        }
        // A fractional key such as "33.5" is refused instead of being cut down to 33.
        if (const std::optional<double> fraction = read_number(typed);
            low && high && fraction && *fraction != std::floor(*fraction)) {
            error = setting.option + ": " + p->name + " takes whole numbers (MIDI " +
                    std::to_string(*low) + " to " + std::to_string(*high) + ") or note names";
            return std::nullopt;
        }
        std::optional<int> note;
        if (const std::optional<double> whole = read_number(typed);
            low && high && whole && *whole >= 0.0 && typed[0] != '-') {
            // Capping at 1000 turns a huge or infinite number into an out-of-range error instead
            // of an int overflow. The minus check keeps "-0" from passing as key 0.
            note = int(std::min(*whole, 1000.0));  // 33.0 is key 33
        } else if (unsigned number = 0; !typed.empty() &&
                                 std::from_chars(typed.data(), typed.data() + typed.size(), number)
                                         .ptr == typed.data() + typed.size()) {
            note = int(std::min(number, 1000u));
        } else if (const std::optional<uint8_t> named = dsp::parse_note_name(typed)) {
            note = *named;
        }
        // A key found in range is rewritten as dsp::note_name gives it, so the plug-in always
        // receives a note name, never a number.
        if (low && high && note) {
            if (*note < *low || *note > *high) {
                error = out_of_range(*p, setting) + " (MIDI " + std::to_string(*low) + " to " +
                        std::to_string(*high) + ")";
                return std::nullopt;
            }
            text = dsp::note_name(uint8_t(*note));
        }
    }
    // The plug-in's own reading is final. A text it rejects gives an error listing the range or
    // the choices.
    if (const std::optional<double> value = instance.text_to_value(p->host_id, text.c_str())) {
        return value;
    }
    error = setting.option + ": " + p->name +
            (p->choices.empty() ? " takes " + range_text(*p)
                                : " takes one of " + range_text(*p) + " (letter case counts)");
    return std::nullopt;
}

}  // namespace render
