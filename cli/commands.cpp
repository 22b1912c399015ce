#include "commands.h"

#include "collection.h"
#include "derivative.h"
#include "exception.h"
#include "interpolation1dmodel.h"
#include "interpolation2dmodel.h"
#include "numbertext.h"
#include "safefile.h"
#include "sampling.h"
#include "tabstate.h"
#include "xmlUtil.h"

#ifdef QUOVARA_RENDER
#include "picture.h"
#include "renderers.h"
#include "scene1d.h"
#include "scene2d.h"
#include "tabview.h"
#include "viewfit.h"

#include <QRegularExpression>
#endif

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace Cli {

namespace {

// A bad command line: the message goes to standard error, the status is Failure.
struct TUsageError {
    std::string Text;
};
// Bad input data or a model that cannot be built: status Problems.
struct TDataError {
    std::string Text;
};

const char* const MainHelp = R"(Usage: quovara-cli COMMAND [OPTIONS]

Commands:
  check FILE...    read collections, print the reader's messages and the tabs
  eval FILE ...    evaluate a tab's interpolant at given points
  sample FILE ...  a CSV table of a tab's interpolant on evenly spaced points
  render FILE ...  a picture (PNG or SVG) of a tab's graphs as the window draws them
  help [COMMAND]   this text, or a command's

Run "quovara-cli COMMAND --help" for a command's options.
)";

const std::map<std::string, std::string> CommandHelp = {
    {"check", R"(Usage: quovara-cli check FILE...

Reads each collection file, prints every reader message as FILE:LINE: message
on standard error, and every stored value a tab cannot take (a point's x, y
or d, a 2D table cell) as FILE:LINE: tab N: message; lists the tabs on
standard output: number, class, caption, and the points that take part (1D,
"5 of 6 points" when some do not) or the grid size (2D).
Exit status: 0 clean, 1 messages, 2 a file could not be read.
)"},
    {"eval", R"(Usage: quovara-cli eval FILE --tab N [OPTIONS] [X...]

Evaluates tab N (1 is the first tab) at each X, or at the values read one per
line from standard input when no X is given. One value per line.

The method, boundary, slopes and derivative orders are the ones the tab
stores, so the values are those of the curve the window shows; an option
overrides the stored choice. A tab that stores none, or one the window does
not know, gets the default in brackets.

1D tab:
  --method linear|spline|polynom          (spline)
  --boundary natural|hermite|periodic|notaknot   (natural)
  --slopes A,B       end slopes of the hermite boundary (0,0)
  --derivative K     the K-th derivative (0; not stored)
2D tab (points given as X,Y):
  --boundary natural|hermite|notaknot     (natural)
  --dx I --dy J      partial derivative orders 0..3 (0)
Both:
  --format dec|hex   21 significant digits (default) or the exact bits
Numbers use a full stop as decimal separator, whatever the locale, in the
output and in X (which may also be given in the --format hex form, so that
the output reads back as input).
)"},
    {"sample", R"(Usage: quovara-cli sample FILE --tab N --from A --to B --count M [OPTIONS]

Writes a CSV table: for a 1D tab the columns x,f,f',f'' at M evenly spaced x
from A to B; for a 2D tab the columns x,y,value on an M x M raster, x from A
to B and y from --yfrom to --yto (default A and B as well).
The tab's stored method, boundary, slopes and derivative orders are used
unless an option as for eval (--method, --boundary, --slopes, --dx, --dy)
overrides them; --format as for eval, and --csv OUT to write the table to OUT instead of standard output.
Progress is shown on standard error when it is a terminal.
)"},
    {"render", R"(Usage: quovara-cli render FILE --tab N --out PICTURE [OPTIONS]

Draws tab N as the window opens it (in its stored view, else fitted to its
data): for a 1D tab the points and the curves of f, f' (dashed) and f''
(dotted); for a 2D tab the colour maps of the data and
of the spline side by side, each with the grid overlay. PICTURE ending in .png
holds the window's pixels, ending in .svg vector lines, points and labels
(colour maps as images).
  --size WxH   size of the picture in pixels (default 1280x720; each side
               from 16 to 16384)
  --no-grid    leave out the knot squares of a 2D tab (a dense grid's squares
               would cover its maps)
The tab's stored method, boundary, slopes and derivative orders are used
unless an option as for eval (--method, --boundary, --slopes, --dx, --dy)
overrides them.
Progress is shown on standard error when it is a terminal.
)"},
};

// ---------------------------------------------------------------------------
// Arguments

struct TArguments {
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Options;
    bool Help = false;
};

// Options of each command that take a value.
const std::map<std::string, std::set<std::string>> ValueOptions = {
    {"check", {}},
    {"eval", {"tab", "method", "boundary", "slopes", "derivative", "dx", "dy", "format"}},
    {"sample",
     {"tab", "method", "boundary", "slopes", "dx", "dy", "format", "from", "to", "yfrom", "yto", "count",
      "csv"}},
    {"render", {"tab", "method", "boundary", "slopes", "dx", "dy", "size", "out"}},
};

// Options of each command that stand alone.
const std::map<std::string, std::set<std::string>> FlagOptions = {
    {"render", {"no-grid"}},
};

TArguments Parse(const std::string& command, const std::vector<std::string>& arguments) {
    const std::set<std::string>& known = ValueOptions.at(command);
    const auto flags = FlagOptions.find(command);
    TArguments parsed;
    bool onlyPositional = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (onlyPositional || argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            parsed.Positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyPositional = true;
            continue;
        }
        if (argument == "--help") {
            parsed.Help = true;
            continue;
        }
        std::string name = argument.substr(2);
        std::optional<std::string> value;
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
        for (; i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (trimmed[i] - '0'), 1'000'000'000LL);
        if (i == start) digits = false;
        if (negative) exponent = -exponent;
    }
    if (!digits || i != trimmed.size() || !significant) return "\"" + text + "\" is not a number";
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

// ---------------------------------------------------------------------------
// Collections and tabs

enum class TTabKind { Other, OneDim, TwoDim };

TTabKind Kind(const XML::TElement& tab) {
    if (tab.Name() == "TINTERPOLATION1DIM") return TTabKind::OneDim;
    if (tab.Name() == "TINTERPOLATION2DIM") return TTabKind::TwoDim;
    return TTabKind::Other;
}

std::string ClassName(const XML::TElement& tab) {
    switch (Kind(tab)) {
    case TTabKind::OneDim:
        return "TInterpolation1Dim";
    case TTabKind::TwoDim:
        return "TInterpolation2Dim";
    case TTabKind::Other:
        break;
    }
    return tab.Name();
}

// File names are the bytes of the command line, passed to the system
// unchanged (also when they are not UTF-8).
QString FileName(const std::string& bytes) {
    return SafeFile::FromBytes(bytes);
}

std::string Location(const Collection::TMessage& message) {
    std::string location = SafeFile::ToStdBytes(message.FileName);
    if (message.Line > 0) location += ":" + std::to_string(message.Line);
    return location;
}

// Whether the file exists and can be opened for reading.
bool Readable(const std::string& fileName) {
    struct stat status {};
    return ::stat(fileName.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(fileName.c_str(), R_OK) == 0;
}

// A collection read for evaluation: any reader message stops the command.
struct TCollection {
    std::string FileName;
    XML::TDocument Document;
    // False where the file holds no GUITABS element: it is not a collection.
    bool HasContainer = false;
    std::vector<XML::TElement*> Tabs;
    // The file read, so that no output lands on it under another name.
    SafeFile::TIdentity Identity;
};

// Incomplete input (cut off, or a 2D table short of cells) as one text.
std::string MissingText(const Collection::TReadResult& read) {
    std::string text = "the file is incomplete: ";
    for (std::size_t i = 0; i < read.Missing.size(); ++i)
        text += (i > 0 ? "; " : "") + read.Missing[i];
    return text;
}

void Load(const std::string& fileName, TCollection& collection) {
    if (!Readable(fileName)) throw TUsageError{fileName + ": cannot be read"};
    const Collection::TReadResult read = Collection::Read(FileName(fileName), collection.Document);
    if (!read.Messages.empty()) {
        const Collection::TMessage& first = read.Messages.front();
        throw TDataError{Location(first) + ": " + first.Text};
    }
    if (read.Failed) throw TDataError{fileName + ": " + read.Error};
    if (read.Incomplete) throw TDataError{fileName + ": " + MissingText(read)};
    collection.FileName = fileName;
    collection.Identity = read.Identity;
    collection.HasContainer = collection.Document.FindElement(Collection::TabContainerName, 0) != nullptr;
    collection.Tabs = Collection::TabElements(collection.Document);
}

// An output file: never the input, whichever name (a hard or symbolic link)
// leads to it; written whole through a new file, and through a symbolic link
// that stands under its name.
QString OutputFile(const std::string& option, const std::string& name, const TCollection& input) {
    const QString file = FileName(name);
    if (SafeFile::SameFile(SafeFile::IdentityOf(file), input.Identity))
        throw TUsageError{"--" + option + ": " + name + " is the input file"};
    return SafeFile::Resolved(file);
}

const char* const NotACollection = "not a collection (it holds no GUITABS element)";

XML::TElement& SelectTab(const TCollection& collection, const TArguments& arguments) {
    const long long count = static_cast<long long>(collection.Tabs.size());
    const std::string& text = Required(arguments, "tab");
    if (!collection.HasContainer) throw TDataError{collection.FileName + ": " + NotACollection};
    if (count == 0) throw TUsageError{"the collection has no tabs"};
    const long long index = IntegerOption("tab", text, 1, count);
    return *collection.Tabs[std::size_t(index - 1)];
}

// ---------------------------------------------------------------------------
// Models

void RefuseOptions(const TArguments& arguments, std::initializer_list<const char*> names, const char* kind) {
    for (const char* name : names)
        if (Option(arguments, name))
            throw TUsageError{std::string("--") + name + " does not apply to a " + kind};
}

// A warning on standard error with the command's name (a curve that misses
// its data, a damaged stored choice); the values are still written.
void Warn(std::ostream& err, const std::string& command, const std::string& warning) {
    if (!warning.empty()) err << "quovara-cli " << command << ": warning: " << warning << '\n';
}
void Warn(std::ostream& err, const std::string& command, const QString& warning) {
    Warn(err, command, warning.toStdString());
}

// The tab a command works on and where its warnings go.
struct TTabSettings {
    XML::TElement& Tab;
    const TArguments& Arguments;
    std::ostream& Err;
    std::string Command;

    std::string Name() const { return "tab " + Required(Arguments, "tab"); }

    // The stored settings that cannot be taken, as warnings, but for those an
    // option overrides.
    void WarnIssues(const TSettingsIssues& issues,
                    std::initializer_list<std::pair<const char*, const char*>> overridden) const {
        for (const TSettingsIssue& issue : issues) {
            bool replaced = false;
            for (const auto& [option, attribute] : overridden)
                replaced = replaced || (Option(Arguments, option) && issue.Attribute == attribute);
            if (!replaced) Warn(Err, Command, Name() + " " + issue.Text);
        }
    }
};

// The word of an option among a table's words.
template <class Row>
const Row& ChoiceOption(const std::string& option, const std::string& text, std::span<const Row> rows) {
    for (const Row& row : rows)
        if (text == row.Word) return row;
    throw TUsageError{"--" + option + ": \"" + text + "\" is not one of " + Words(rows, ", ")};
}

// The settings of a 1D tab: the ones it stores (the window opens it with
// them), each overridden by its option when given.
TSettings1D OneDimSettings(const TTabSettings& context) {
    const TArguments& arguments = context.Arguments;
    TSettings1D settings = TSettings1D::Load(context.Tab);
    if (const std::string* text = Option(arguments, "method"))
        settings.Method = ChoiceOption("method", *text, MethodTable()).Method;
    if (const std::string* text = Option(arguments, "boundary"))
        settings.Boundary = ChoiceOption("boundary", *text, Boundaries1D()).Boundary;
    const TMethodRow& method = *MethodRow(settings.Method);
    if (!method.Boundary && (Option(arguments, "boundary") || Option(arguments, "slopes"))) {
        std::string text = "--boundary and --slopes apply to the spline method only";
        if (!Option(arguments, "method"))
            text += " (" + context.Name() + " stores the method " + method.Word +
                    "; --method spline overrides it)";
        throw TUsageError{text};
    }
    if (const std::string* slopes = Option(arguments, "slopes")) {
        const std::size_t comma = slopes->find(',');
        if (comma == std::string::npos) throw TUsageError{"--slopes: expected A,B, got \"" + *slopes + "\""};
        settings.SlopeA = NumberOption("slopes", slopes->substr(0, comma));
        settings.SlopeB = NumberOption("slopes", slopes->substr(comma + 1));
    }
    context.WarnIssues(settings.Issues(context.Tab), {{"method", TabState::MethodAttribute},
                                                      {"boundary", TabState::BoundaryAttribute},
                                                      {"slopes", TabState::SlopeAAttribute},
                                                      {"slopes", TabState::SlopeBAttribute}});
    return settings;
}

std::unique_ptr<TInterpolation1DimModel> OneDimModel(const TTabSettings& context) {
    RefuseOptions(context.Arguments, {"dx", "dy", "yfrom", "yto", "no-grid"}, "1D tab");
    // Built once, with the settings in use.
    auto model = std::make_unique<TInterpolation1DimModel>(&context.Tab, OneDimSettings(context));
    Warn(context.Err, context.Command, model->StoredProblemsText());
    model->WaitForResult();
    // A curve that misses its points is written with a warning (Warn).
    if (!model->ErrorText().isEmpty() && !model->Misses()) throw TDataError{model->ErrorText().toStdString()};
    return model;
}

std::unique_ptr<TInterpolation2DimModel> TwoDimModel(const TTabSettings& context) {
    const TArguments& arguments = context.Arguments;
    RefuseOptions(arguments, {"method", "slopes", "derivative"}, "2D tab");
    TSettings2D settings = TSettings2D::Load(context.Tab);
    if (const std::string* text = Option(arguments, "boundary"))
        settings.Boundary = ChoiceOption("boundary", *text, Boundaries2D()).Boundary;
    if (const std::string* text = Option(arguments, "dx"))
        settings.OrderX = std::uint8_t(IntegerOption("dx", *text, 0, TSettings2D::MaxOrder));
    if (const std::string* text = Option(arguments, "dy"))
        settings.OrderY = std::uint8_t(IntegerOption("dy", *text, 0, TSettings2D::MaxOrder));
    context.WarnIssues(settings.Issues(context.Tab), {{"boundary", TabState::BoundaryAttribute},
                                                      {"dx", TabState::OrderXAttribute},
                                                      {"dy", TabState::OrderYAttribute}});
    std::unique_ptr<TInterpolation2DimModel> model;
    try {
        // Loaded and built once, with the settings in use.
        model = std::make_unique<TInterpolation2DimModel>(&context.Tab, settings);
        model->WaitForResult();
    } catch (const Exception& error) {
        throw TDataError{error.message()};
    }
    Warn(context.Err, context.Command, model->StoredProblemsText());
    if (!model->Derivation() || model->Buffer().getGrid().axis[0].empty())
        throw TDataError{"the 2D tab holds no grid"};
    return model;
}

// The function of derivative order k of a 1D model: f, f' and f'' are the
// model's own, higher orders the one helper's (Derivative).
class TDerivativeOfModel {
public:
    TDerivativeOfModel(const TInterpolation1DimModel& model, long long order) {
        const TInterpolation1DimModel::TFunction* functions[] = {model.F(), model.D1(), model.D2()};
        if (order <= 2) {
            function_ = functions[order];
        } else if (model.Interpolation()) {
            owned_ = Derivative(*model.Interpolation(), unsigned(order));
            function_ = owned_ ? Supports<TInterpolation1DimModel::TFunction>(owned_.get()) : nullptr;
        }
        if (!function_)
            throw TDataError{"this interpolant has no derivative of order " + std::to_string(order)};
    }
    Extended operator()(Extended x) const { return function_->f(x); }

private:
    std::unique_ptr<TObject> owned_;
    const TInterpolation1DimModel::TFunction* function_ = nullptr;
};

// ---------------------------------------------------------------------------
// Commands

int Check(const TArguments& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.Positional.empty()) throw TUsageError{"check: no file given"};
    int status = Success;
    for (const std::string& fileName : arguments.Positional) {
        if (!Readable(fileName)) {
            err << fileName << ": cannot be read\n";
            status = Failure;
            continue;
        }
        XML::TDocument document;
        const Collection::TReadResult read = Collection::Read(FileName(fileName), document);
        for (const Collection::TMessage& message : read.Messages)
            err << Location(message) << ": " << message.Text << '\n';
        if (read.Failed) err << fileName << ": " << read.Error << '\n';
        if (read.Incomplete) err << fileName << ": " << MissingText(read) << '\n';
        const bool collection =
            read.Failed || document.FindElement(Collection::TabContainerName, 0) != nullptr;
        if (!collection) err << fileName << ": " << NotACollection << '\n';
        if (!read.Messages.empty() || read.Failed || read.Incomplete || !collection)
            status = std::max(status, Problems);

        out << fileName << '\n';
        int index = 0;
        // A stored value that a tab cannot take: where it is, and what the
        // tab's error line says of it.
        const auto unread = [&](int line, int tab, const QString& text) {
            err << fileName << ':' << line << ": tab " << tab << ": " << text.toStdString() << '\n';
            status = std::max(status, Problems);
        };
        for (XML::TElement* tab : Collection::TabElements(document)) {
            out << "  " << ++index << "  " << ClassName(*tab) << "  \"" << Collection::Caption(*tab) << "\"";
            if (Kind(*tab) == TTabKind::OneDim) {
                const TInterpolation1DimModel model(tab, {TMethod::None});
                const std::vector<TInterpolation1DimModel::TPoint> points = model.Points();
                const auto taking = std::count_if(points.begin(), points.end(),
                                                  [](const auto& point) { return point.Valid; });
                out << "  ";
                if (std::size_t(taking) != points.size()) out << taking << " of ";
                out << points.size() << " points";
                for (const auto& problem : model.StoredProblems())
                    unread(problem.Element->SourceLine(), index, problem.Text);
            } else if (Kind(*tab) == TTabKind::TwoDim) {
                try {
                    const TInterpolation2DimModel model(tab, TSettings2D::Load(*tab));
                    const auto& axis = model.Buffer().getGrid().axis;
                    out << "  grid " << axis[0].size() << "x" << axis[1].size();
                    // Row k of the table is line k of the tab's text.
                    int first = tab->SourceLine();
                    for (const auto& child : tab->Children())
                        if (child->Kind() == XML::nkText) {
                            first = child->SourceLine();
                            break;
                        }
                    for (const auto& problem : model.StoredProblems())
                        unread(first + problem.Row, index, problem.Text);
                    // Read correctly, but not as the program writes a table.
                    if (model.HeadersReordered()) {
                        err << fileName << ": tab " << index
                            << ": the headers are not in order; each value is taken with its headers\n";
                        status = std::max(status, Problems);
                    }
                } catch (const Exception& error) {
                    err << fileName << ": tab " << index << ": " << error.message() << '\n';
                    status = std::max(status, Problems);
                }
            }
            out << '\n';
        }
    }
    return status;
}

// The points of eval: the arguments, or the lines of standard input.
std::vector<std::string> Points(const TArguments& arguments) {
    std::vector<std::string> points(arguments.Positional.begin() + 1, arguments.Positional.end());
    if (points.empty())
        for (std::string line; std::getline(std::cin, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") != std::string::npos) points.push_back(line);
        }
    return points;
}

int Eval(const TArguments& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.Positional.empty()) throw TUsageError{"eval: no file given"};
    TCollection collection;
    Load(arguments.Positional.front(), collection);
    XML::TElement& tab = SelectTab(collection, arguments);
    const bool hex = HexFormat(arguments);
    const std::vector<std::string> points = Points(arguments);
    auto badNumber = [](const std::string& text) { return TDataError{NotANumber(text)}; };
    // Values are collected first so that a bad point gives no partial output.
    std::vector<Extended> values;
    switch (Kind(tab)) {
    case TTabKind::OneDim: {
        const auto model = OneDimModel({tab, arguments, err, "eval"});
        Warn(err, "eval", model->ErrorText());
        const long long order = Option(arguments, "derivative")
                                    ? IntegerOption("derivative", *Option(arguments, "derivative"), 0, 1000)
                                    : 0;
        const TDerivativeOfModel function(*model, order);
        for (const std::string& text : points) {
            const std::optional<Extended> x = ToNumber(text);
            if (!x) throw badNumber(text);
            values.push_back(function(*x));
            if (!std::isfinite(values.back()))
                Sampling::NotComputed("the value at " +
                                      (hex ? NumberText::Hex(*x) : NumberText::Digits21(*x)));
        }
        break;
    }
    case TTabKind::TwoDim: {
        const auto model = TwoDimModel({tab, arguments, err, "eval"});
        Warn(err, "eval", model->ErrorText());
        for (const std::string& text : points) {
            const std::size_t comma = text.find(',');
            if (comma == std::string::npos) throw TDataError{"\"" + text + "\" is not a point X,Y"};
            const std::optional<Extended> x = ToNumber(text.substr(0, comma));
            const std::optional<Extended> y = ToNumber(text.substr(comma + 1));
            if (!x || !y) throw badNumber(text);
            values.push_back(model->Derivation()->f(MD2d{*x, *y}));
            if (!std::isfinite(values.back()))
                Sampling::NotComputed("the value at (" +
                                      (hex ? NumberText::Hex(*x) : NumberText::Digits21(*x)) + ", " +
                                      (hex ? NumberText::Hex(*y) : NumberText::Digits21(*y)) + ")");
        }
        break;
    }
    case TTabKind::Other:
        throw TUsageError{"tab " + Required(arguments, "tab") + " is a " + ClassName(tab) +
                          ", not an interpolation tab"};
    }
    for (Extended value : values)
        out << (hex ? NumberText::Hex(value) : NumberText::Digits21(value)) << '\n';
    return Success;
}

// Progress as a percentage on one line of standard error.
Sampling::TProgress ProgressLine(std::ostream& err, bool show, int& shown) {
    if (!show) return {};
    return [&err, &shown](std::int64_t done, std::int64_t total) {
        const int percent = int(done * 100 / total);
        if (percent == shown) return;
        shown = percent;
        err << "\rsampling " << percent << "%" << (done == total ? "\n" : "") << std::flush;
    };
}

int Sample(const TArguments& arguments, std::ostream& out, std::ostream& err, bool progress) {
    if (arguments.Positional.size() != 1) throw TUsageError{"sample: give exactly one file"};
    const std::string& fileName = arguments.Positional.front();
    TCollection collection;
    Load(fileName, collection);
    XML::TElement& tab = SelectTab(collection, arguments);
    const bool hex = HexFormat(arguments);
    const Extended from = NumberOption("from", Required(arguments, "from"));
    const Extended to = NumberOption("to", Required(arguments, "to"));
    const std::int64_t count = IntegerOption("count", Required(arguments, "count"), 1, Sampling::MaxCount);

    std::unique_ptr<TInterpolation1DimModel> oneDim;
    std::unique_ptr<TInterpolation2DimModel> twoDim;
    Extended yFrom = from, yTo = to;
    switch (Kind(tab)) {
    case TTabKind::OneDim:
        oneDim = OneDimModel({tab, arguments, err, "sample"});
        Warn(err, "sample", oneDim->ErrorText());
        break;
    case TTabKind::TwoDim:
        twoDim = TwoDimModel({tab, arguments, err, "sample"});
        Warn(err, "sample", twoDim->ErrorText());
        if (const std::string* text = Option(arguments, "yfrom")) yFrom = NumberOption("yfrom", *text);
        if (const std::string* text = Option(arguments, "yto")) yTo = NumberOption("yto", *text);
        if (count > 10'000) throw TUsageError{"--count: a 2D raster takes at most 10000 x 10000 points"};
        break;
    case TTabKind::Other:
        throw TUsageError{"tab " + Required(arguments, "tab") + " is a " + ClassName(tab) +
                          ", not an interpolation tab"};
    }

    std::unique_ptr<SafeFile::TNewFileStream> file;
    std::ostream* target = &out;
    if (const std::string* csv = Option(arguments, "csv")) {
        try {
            file = std::make_unique<SafeFile::TNewFileStream>(OutputFile("csv", *csv, collection));
        } catch (const Exception& error) {
            throw TUsageError{error.message()};
        }
        target = file.get();
    }
    int shown = -1;
    const Sampling::TProgress report = ProgressLine(err, progress, shown);
    if (oneDim)
        Sampling::WriteCsv(*target, *oneDim, from, to, count, hex, report);
    else
        Sampling::WriteCsv(*target, *twoDim, from, to, yFrom, yTo, count, hex, report);
    if (file) {
        try {
            file->Commit();
        } catch (const Exception& error) {
            throw TUsageError{error.message()};
        }
        return Success;
    }
    target->flush();
    if (!*target) throw TUsageError{"the CSV could not be written completely"};
    return Success;
}

#ifdef QUOVARA_RENDER
// Size of a picture side in pixels.
constexpr int MinPictureSide = 16;
constexpr int MaxPictureSide = 16384;

QSize PictureSize(const TArguments& arguments) {
    const std::string* text = Option(arguments, "size");
    if (!text) return QSize(1280, 720);
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,6})[xX](\\d{1,6})$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(*text));
    const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
    const auto fits = [](int side) { return side >= MinPictureSide && side <= MaxPictureSide; };
    if (!fits(width) || !fits(height))
        throw TUsageError{"--size: \"" + *text + "\" is not WIDTHxHEIGHT with sides from " +
                          std::to_string(MinPictureSide) + " to " + std::to_string(MaxPictureSide)};
    return QSize(width, height);
}

int Render(const TArguments& arguments, std::ostream& err, bool progress) {
    if (arguments.Positional.size() != 1) throw TUsageError{"render: give exactly one file"};
    const std::string& fileName = arguments.Positional.front();
    const std::string& out = Required(arguments, "out");
    const QString outName = FileName(out);
    if (Picture::FormatOf(outName).isEmpty())
        throw TUsageError{"--out: \"" + out + "\" must end in .png or .svg"};
    const QSize size = PictureSize(arguments);
    TCollection collection;
    Load(fileName, collection);
    const QString target = OutputFile("out", out, collection);
    XML::TElement& tab = SelectTab(collection, arguments);
    const QString title = QString::fromStdString(Collection::Caption(tab));

    std::string failure;
    QByteArray picture;
    switch (Kind(tab)) {
    case TTabKind::OneDim: {
        const auto model = OneDimModel({tab, arguments, err, "render"});
        TGraphCore graph;
        graph.SetSize(size.width(), size.height());
        // The window's graph: its scene with every curve shown, in the view
        // the tab opens with.
        TScene1D scene(graph);
        scene.InsertPoints(*model, 0, model->PointCount() - 1);
        scene.ShowResult(*model);
        TabView::OpenView(graph, tab, scene.FittedView(*model));
        failure = Picture::Encode(outName, {{&graph, QPoint(0, 0)}}, picture, title).toStdString();
        break;
    }
    case TTabKind::TwoDim: {
        const auto model = TwoDimModel({tab, arguments, err, "render"});
        StartRenderers(true);
        // As in the window: the data chart takes the left half, the spline
        // chart the rest; they share their ranges and, for the spline
        // itself, their colour scale.
        TGraphCore dataGraph, splineGraph;
        dataGraph.SetSize(size.width() / 2, size.height());
        splineGraph.SetSize(size.width() - size.width() / 2, size.height());
        TScene2D scene(dataGraph, splineGraph, *model);
        // A derivative gets a colour scale of its own, as in the window;
        // --no-grid hides the overlays, as the window's "grid visible" does.
        scene.SyncColoursToOrders();
        scene.ShowGrid(!Option(arguments, "no-grid"));
        TabView::OpenView(dataGraph, tab, ViewFit::FitGrid(model->Buffer().getGrid()));
        TGraphCore::SyncFrom(&splineGraph, &dataGraph);
        if (progress) err << "rendering " << size.width() << "x" << size.height() << " ..." << std::flush;
        failure = Picture::Encode(outName,
                                  {{&dataGraph, QPoint(0, 0)}, {&splineGraph, QPoint(dataGraph.Width(), 0)}},
                                  picture, title)
                      .toStdString();
        if (progress) err << " done\n";
        break;
    }
    case TTabKind::Other:
        throw TUsageError{"tab " + Required(arguments, "tab") + " is a " + ClassName(tab) +
                          ", not an interpolation tab"};
    }
    if (!failure.empty()) throw TUsageError{out + ": " + failure};
    try {
        SafeFile::WriteWhole(target, std::string_view(picture.constData(), std::size_t(picture.size())));
    } catch (const Exception& error) {
        throw TUsageError{error.message()};
    }
    return Success;
}
#else
int Render(const TArguments&, std::ostream&, bool) {
    throw TUsageError{"this build of quovara-cli cannot draw (it was built without the drawing library)"};
}
#endif

} // namespace

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool progress) {
    if (arguments.empty()) {
        err << MainHelp;
        return Failure;
    }
    const std::string& command = arguments.front();
    if (command == "--help" || command == "-h" || command == "help") {
        if (arguments.size() > 1 && CommandHelp.contains(arguments[1])) {
            out << CommandHelp.at(arguments[1]);
            return Success;
        }
        out << MainHelp;
        return arguments.size() > 1 ? Failure : Success;
    }
    if (!CommandHelp.contains(command)) {
        err << "quovara-cli: unknown command \"" << command << "\" (quovara-cli --help lists the commands)\n";
        return Failure;
    }
    try {
        const TArguments parsed = Parse(command, {arguments.begin() + 1, arguments.end()});
        if (parsed.Help) {
            out << CommandHelp.at(command);
            return Success;
        }
        if (command == "check") return Check(parsed, out, err);
        if (command == "eval") return Eval(parsed, out, err);
        if (command == "render") return Render(parsed, err, progress);
        return Sample(parsed, out, err, progress);
    } catch (const TUsageError& error) {
        err << "quovara-cli " << command << ": " << error.Text << '\n';
        return Failure;
    } catch (const TDataError& error) {
        err << "quovara-cli " << command << ": " << error.Text << '\n';
        return Problems;
    } catch (const Exception& error) {
        err << "quovara-cli " << command << ": " << error.message() << '\n';
        return Problems;
    }
}

} // namespace Cli
