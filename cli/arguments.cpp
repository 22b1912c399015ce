/*
 * Splits a command line into positional arguments and named option texts, and gives the commands
 * typed access to them. Parse checks that an option is known to the command, has a value where it
 * needs one and comes once, but stores the text unconverted. A command later fetches it with
 * Option or Required and converts it with NumberOption, IntegerOption or HexFormat, so a malformed
 * value is noticed when the command reads it. Mistakes are thrown as TUsageError, while Warn
 * writes its message and lets the command go on.
 */
#include "cli/arguments.h"

#include "base/numbertext.h"

#include <algorithm>
#include <set>

namespace Cli {

namespace {

// Options of each command that take a value.
const std::map<std::string, std::set<std::string>> ValueOptions = {
    {"check", {}},
    {"eval", {"tab", "method", "boundary", "slopes", "lambda", "derivative", "dx", "dy", "format"}},
    {"sample",
     {"tab", "method", "boundary", "slopes", "lambda", "dx", "dy", "format", "from", "to", "yfrom", "yto",
      "count", "csv"}},
    {"render", {"tab", "method", "boundary", "slopes", "lambda", "dx", "dy", "size", "out"}},
    {"analyze", {"tab", "method", "boundary", "slopes", "lambda", "format", "solve", "integral"}},
    {"coefficients", {"tab", "method", "boundary", "slopes", "lambda", "format"}},
};

// Options of each command that stand alone.
const std::map<std::string, std::set<std::string>> FlagOptions = {
    {"render", {"no-grid"}},
    {"analyze", {"roots", "extrema", "inflections"}},
    {"coefficients", {"hex"}},
};

} // namespace

TArguments Parse(const std::string& command, const std::vector<std::string>& arguments) {
    // at() throws std::out_of_range for a command that the table lacks, so a command without value
    // options still needs an empty entry, as check has. Run calls Parse after CommandHelp has
    // found the command.
    const std::set<std::string>& known = ValueOptions.at(command);
    const auto flags = FlagOptions.find(command);
    TArguments parsed;
    bool onlyPositional = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A single dash does not make an option: "-1.5" is a point for eval and lands among the
        // positional arguments. A bare "--" gets past this test and is handled next.
        if (onlyPositional || argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            parsed.Positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyPositional = true;
            continue;
        }
        // Noted without ending the loop, so an unknown option beside --help still raises.
        if (argument == "--help") {
            parsed.Help = true;
            continue;
        }
        std::string name = argument.substr(2);
        std::optional<std::string> value;
        // The first = separates: "--csv=a=b" gives the name csv and the value "a=b". The value is
        // copied before resize cuts it off the name.
        if (const std::size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const bool flag = flags != FlagOptions.end() && flags->second.contains(name);
        if (!flag && !known.contains(name)) throw TUsageError{"unknown option --" + name + " for " + command};
        if (flag && value) throw TUsageError{"option --" + name + " takes no value"};
        if (flag) {
            value = "";
        } else if (!value) {
            if (i + 1 >= arguments.size()) throw TUsageError{"option --" + name + " needs a value"};
            // Taken whatever it begins with, so "--from -1" works without an = sign; ++i keeps the
            // loop from reading it again as an argument.
            value = arguments[++i];
        }
        if (parsed.Options.contains(name)) throw TUsageError{"option --" + name + " given twice"};
        parsed.Options[name] = *value;
    }
    return parsed;
}

// A number of the command line: a full stop, whatever the locale, or the
// exact form --format hex writes, so that output reads back as input.
std::optional<Extended> ToNumber(const std::string& text) {
    Extended value = 0;
    if (!NumberText::Parse(text, value, {"."}, true)) return std::nullopt;
    return value;
}

// Why a text was not taken as a number, so that 1e99999 is not called "not
// a number": written as one (sign, digits with one full stop, an exponent),
// it lies beyond the range of Extended, above it or closer to 0 than its
// smallest value; which one follows from the decimal exponent of its first
// significant digit.
std::string NotANumber(const std::string& text) {
    // A blank text leaves first at npos, becomes an empty view without digits and is reported as
    // not a number.
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    const std::string_view trimmed = first == std::string::npos
                                         ? std::string_view()
                                         : std::string_view(text).substr(first, last - first + 1);
    std::size_t i = 0;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) ++i;
    long long leading = 0; // decimal places of the first significant digit (0: units)
    bool digits = false, point = false, significant = false;
    long long beforePoint = 0, zerosAfterPoint = 0;
    for (; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (c != '0') significant = true;
            // Counts from the first significant digit up to the point, so "0012.5" gives 2; the
            // next line counts the zeros between the point and that digit, so "0.004" gives 2 as
            // well.
            if (!point && significant) ++beforePoint;
            if (point && !significant) ++zerosAfterPoint;
        } else {
            break;
        }
    }
    long long exponent = 0;
    if (digits && i < trimmed.size() && (trimmed[i] == 'e' || trimmed[i] == 'E')) {
        ++i;
        const bool negative = i < trimmed.size() && trimmed[i] == '-';
        if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) ++i;
        const std::size_t start = i;
        // The cap keeps a long row of exponent digits from overflowing long long.
        for (; i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (trimmed[i] - '0'), 1'000'000'000LL);
        if (i == start) digits = false;
        if (negative) exponent = -exponent;
    }
    // The whole text must have been read, which "1e5x" fails; "1e+" ends here too, as its missing
    // exponent digits cleared digits above.
    if (!digits || i != trimmed.size() || !significant) return "\"" + text + "\" is not a number";
    // For "1e99999" beforePoint is 1, leading 0 and the sum 99999: too large. For "0.05e-9999" one
    // zero follows the point, leading is -2 and the sum -10001: too close to 0.
    leading = beforePoint > 0 ? beforePoint - 1 : -(zerosAfterPoint + 1);
    return "\"" + text + "\" lies beyond the range of the numbers (" +
           (exponent + leading > 0 ? "too large" : "too close to 0") + ")";
}

Extended NumberOption(const std::string& name, const std::string& text) {
    const std::optional<Extended> value = ToNumber(text);
    if (!value) throw TUsageError{"--" + name + ": " + NotANumber(text)};
    return *value;
}

long long IntegerOption(const std::string& name, const std::string& text, long long low, long long high) {
    std::size_t used = 0;
    long long value = 0;
    try {
        // stoll stops at the first character that does not fit: "12abc" gives 12 with used at 2 of
        // 5, which the length test below refuses. It throws when there is no number or it
        // overflows, and used = 0 then leads to the same message.
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < low || value > high)
        throw TUsageError{"--" + name + ": \"" + text + "\" is not an integer from " + std::to_string(low) +
                          " to " + std::to_string(high)};
    return value;
}

const std::string* Option(const TArguments& arguments, const std::string& name) {
    // The pointer leads into the map, so it holds while arguments lives and the entry stays; Run
    // keeps the parsed arguments until the command returns.
    auto found = arguments.Options.find(name);
    return found == arguments.Options.end() ? nullptr : &found->second;
}

const std::string& Required(const TArguments& arguments, const std::string& name) {
    const std::string* value = Option(arguments, name);
    if (!value) throw TUsageError{"option --" + name + " is missing"};
    return *value;
}

bool HexFormat(const TArguments& arguments) {
    const std::string* format = Option(arguments, "format");
    if (!format || *format == "dec") return false;
    if (*format == "hex") return true;
    throw TUsageError{"--format: \"" + *format + "\" is neither dec nor hex"};
}

void RefuseOptions(const TArguments& arguments, std::initializer_list<const char*> names, const char* kind) {
    for (const char* name : names)
        if (Option(arguments, name))
            throw TUsageError{std::string("--") + name + " does not apply to a " + kind};
}

// A warning on standard error with the command's name (a curve that misses
// its data, a damaged stored choice); the values are still written.
void Warn(std::ostream& err, const std::string& command, const std::string& warning) {
    // Callers pass a model's ErrorText() without testing it first and rely on this check when
    // there is nothing to say.
    if (!warning.empty()) err << "quovara-cli " << command << ": warning: " << warning << '\n';
}
void Warn(std::ostream& err, const std::string& command, const QString& warning) {
    Warn(err, command, warning.toStdString());
}

} // namespace Cli
