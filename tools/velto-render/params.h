#pragma once
// The plug-in's parameters as velto-render's user meets them: by id text, with the names, ranges,
// defaults and choices that the plug-in itself reports to hosts.

#include "tools/host/host.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace render {

// A parameter set on the command line by its id text, to a value as the plug-in's own text for it
// ("50", "MIDI", "A1"); `option` is the option as given, for messages.
struct ParamSetting {
    std::string id;
    std::string value;
    std::string option;
};

struct ParamDescription {
    enum class Kind { Number, Switch, Choice };

    std::string id;  // the id text, or the number when the plug-in has a parameter we do not know
    clap_id host_id = 0;
    std::string name;  // "Pitch / Note" for a parameter in a group
    Kind kind = Kind::Number;
    std::string unit;  // "%", "dB"; empty when none
    std::string min, max, default_value;  // value texts without the unit
    std::vector<std::string> choices;     // every value text of a switch or a short choice list
    // A number's range as plain values, and the word the plug-in shows for its bottom instead of
    // a number ("Off" for Grit, when min is then the number there).
    std::optional<double> low, high;
    std::string bottom_word;
    double host_min = 0.0;
    bool stepped = false;  // takes whole numbers only
};

// The plug-in's parameter id for an id text: h = h * 31 + byte, the top bit cleared.
clap_id param_id(std::string_view text);

// Every parameter of the instance in the host's order.
std::vector<ParamDescription> describe_params(const host::Instance& instance);

// The lines of --help that list the parameters.
std::string params_help(const std::vector<ParamDescription>& params);

// The host value of a setting. None with a message that names the option when the id is unknown
// or the value is not one the parameter takes; a number outside its range is refused, not
// clamped as hosts do. Beyond the plug-in's own texts, a number may carry its unit without the
// blank ("15%") and a Unicode minus sign, a word shown for the bottom of a range ("Off", any
// letter case) or -inf reads as that bottom, and a note may also be a MIDI number.
std::optional<double> resolve_param(const host::Instance& instance,
                                    const std::vector<ParamDescription>& params,
                                    const ParamSetting& setting, std::string& error);

}  // namespace render
