#include "tools/velto-render/params.h"

#include <algorithm>
#include <array>
#include <cctype>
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

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A number as the plug-in writes one: an optional sign, digits and at most one point.
size_t number_length(std::string_view text) {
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

const ParamDescription* find(const std::vector<ParamDescription>& params, std::string_view id) {
    for (const ParamDescription& p : params) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

std::string range_text(const ParamDescription& p) {
    if (!p.choices.empty()) return join(p.choices, ", ");
    return p.min + " to " + p.max + (p.unit.empty() ? "" : " " + p.unit);
}

}  // namespace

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
        if (!info) continue;
        ParamDescription p;
        p.host_id = info->id;
        p.id = std::to_string(info->id);
        for (const char* text : kIdTexts) {
            if (param_id(text) == info->id) p.id = text;
        }
        p.name = info->module[0] != '\0' ? std::string(info->module) + " / " + info->name
                                         : std::string(info->name);
        auto text = [&](double value) {
            return instance.value_to_text(info->id, value).value_or("?");
        };
        const std::string max_text = text(info->max_value);
        if (const size_t digits = number_length(max_text); digits > 0) {
            p.unit = max_text.substr(digits);
            while (!p.unit.empty() && p.unit.front() == ' ') p.unit.erase(0, 1);
        }
        const std::string unit = p.unit.empty() ? "" : " " + p.unit;
        p.min = without_suffix(text(info->min_value), unit);
        p.max = without_suffix(max_text, unit);
        p.default_value = without_suffix(text(info->default_value), unit);
        if (info->flags & CLAP_PARAM_IS_STEPPED) {
            std::vector<std::string> texts;
            bool numbers = true;
            const double steps = info->max_value - info->min_value;
            for (double v = info->min_value; v <= info->max_value && texts.size() <= kListedChoices;
                 v += 1.0) {
                texts.push_back(text(v));
                numbers = numbers && number_length(texts.back()) == texts.back().size();
            }
            if (steps == 1.0 && texts[0] == "Off" && texts[1] == "On") {
                p.kind = ParamDescription::Kind::Switch;
                p.choices = {"On", "Off"};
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
    std::string out = "parameters (--set ID=VALUE, the value as hosts show it):\n";
    char line[512];
    std::snprintf(line, sizeof line, "  %-13s %-22s %-36s %s\n", "ID", "NAME", "RANGE OR CHOICES",
                  "DEFAULT");
    out += line;
    for (const ParamDescription& p : params) {
        const std::string range = range_text(p);
        const std::string default_text =
            p.default_value + (p.unit.empty() || !p.choices.empty() ? "" : " " + p.unit);
        std::snprintf(line, sizeof line, "  %-13s %-22s %-36s %s\n", p.id.c_str(),
                      p.name.c_str(), range.c_str(), default_text.c_str());
        out += line;
    }
    out += "On and Off also read as true and false, yes and no, 1 and 0.\n";
    return out;
}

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
    if (const std::optional<double> value = instance.text_to_value(p->host_id,
                                                                   setting.value.c_str())) {
        return value;
    }
    error = setting.option + ": " + p->name +
            (p->choices.empty() ? " takes " + range_text(*p)
                                : " takes one of " + range_text(*p) + " (letter case counts)");
    return std::nullopt;
}

}  // namespace render
