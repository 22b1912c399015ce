// What the commands of quovara-cli share in reading their command line: the
// arguments parsed by command, numbers and integers of options (a full stop
// whatever the locale), the two kinds of error (status Failure and Problems),
// warnings, and the help texts. Internal to quovara-cli.
#pragma once

#include "base/extended.h"

#include <QString>

#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Cli {

// A bad command line: the message goes to standard error, the status is Failure.
struct TUsageError {
    std::string Text;
};
// Bad input data or a model that cannot be built: status Problems.
struct TDataError {
    std::string Text;
};

struct TArguments {
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Options;
    bool Help = false;
};

// The arguments of `command` (without the program and command names).
// Raises TUsageError for an unknown option, one without its value or one
// given twice.
TArguments Parse(const std::string& command, const std::vector<std::string>& arguments);

// A number of the command line: a full stop, whatever the locale, or the
// exact form --format hex writes, so that output reads back as input.
std::optional<Extended> ToNumber(const std::string& text);
// Why a text was not taken as a number ("is not a number", or beyond the
// range of the numbers: too large or too close to 0).
std::string NotANumber(const std::string& text);
// The value of an option; raise TUsageError naming the option.
Extended NumberOption(const std::string& name, const std::string& text);
long long IntegerOption(const std::string& name, const std::string& text, long long low, long long high);
// An option's value, or nullptr; Required raises when it is missing.
const std::string* Option(const TArguments& arguments, const std::string& name);
const std::string& Required(const TArguments& arguments, const std::string& name);
// --format hex (true) or dec (the default).
bool HexFormat(const TArguments& arguments);
// Raises TUsageError for any of `names` given to a command on a `kind`.
void RefuseOptions(const TArguments& arguments, std::initializer_list<const char*> names, const char* kind);
// A warning on standard error with the command's name (a curve that misses
// its data, a damaged stored choice); the values are still written. An
// empty warning writes nothing.
void Warn(std::ostream& err, const std::string& command, const std::string& warning);
void Warn(std::ostream& err, const std::string& command, const QString& warning);

// The help of the program and of each command (help.cpp); null for a
// command that does not exist.
const std::string& MainHelp();
const std::string* CommandHelp(const std::string& command);

} // namespace Cli
