/*
 * Carries out a command line and turns its outcome into an exit status. Run answers requests for
 * help itself, has Parse read the options, calls the function of the command and maps what it
 * throws to a message and a status. Check works through several files and collects the worst
 * status, while Eval and Sample load one file, select one tab and build a 1D or 2D model for its
 * kind. Results go to out or, for Sample, to a file; messages, warnings and progress go to err, so
 * the two can be redirected separately.
 */
#include "cli/commands.h"

#include "base/exception.h"
#include "cli/analyze.h"
#include "cli/arguments.h"
#include "cli/render.h"
#include "cli/tabinput.h"
#include "model/sampling.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace Cli {

namespace {

// What check says of a 1D tab: the points that take part and every stored
// value that cannot be taken. Raises as the model does (a child of POINTS
// that is no point).
template <class Unread>
void CheckOneDim(XML::TElement& tab, int index, std::ostream& out, const Unread& unread) {
    // Built with TMethod::None, as just the points and the stored problems are read from the model
    // here.
    const TInterpolation1DimModel model(&tab, {TMethod::None});
    const std::vector<TInterpolation1DimModel::TPoint>& points = model.Points();
    const auto taking =
        std::count_if(points.begin(), points.end(), [](const auto& point) { return point.Valid; });
    out << "  ";
    // The first number appears when some points do not take part: "5 of 6 points", but "6 points"
    // when they are complete.
    if (std::size_t(taking) != points.size()) out << taking << " of ";
    out << points.size() << " points";
    for (const auto& problem : model.StoredProblems())
        unread(problem.Element->SourceLine(), index, problem.Text);
}

// What check says of a 2D tab: the grid size, every stored cell that is not
// a number, and headers out of order. Raises as loading does.
template <class Unread>
void CheckTwoDim(const std::string& fileName, XML::TElement& tab, int index, std::ostream& out,
                 std::ostream& err, const Unread& unread, int& status) {
    const TInterpolation2DimModel model(&tab, TSettings2D::Load(tab));
    const auto& axis = model.Buffer().getGrid().axis;
    out << "  grid " << axis[0].size() << "x" << axis[1].size();
    // Row k of the table is line k of the tab's text.
    int first = tab.SourceLine();
    for (const auto& child : tab.Children())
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
}

// Goes on after a bad file or tab, so one run reports on the whole list. The statuses are ordered
// Success 0, Problems 1, Failure 2, and std::max keeps a later, milder finding from hiding a worse
// one.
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
        // A failed read counts as a collection here so that its own error is not followed by a
        // second message about the missing container. The tabs of the document are listed below
        // even after such a failure.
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
            // The index is raised before it is printed, so tabs count from 1 as --tab does, and
            // the messages below carry the same number.
            out << "  " << ++index << "  " << ClassName(*tab) << "  \"" << Collection::Caption(*tab) << "\"";
            // An exception ends the work on this tab alone. The line on out may be half written by
            // then; the line break after the handler closes it in either case. A tab of another
            // kind gets just its class and caption.
            try {
                if (Kind(*tab) == TTabKind::OneDim) CheckOneDim(*tab, index, out, unread);
                if (Kind(*tab) == TTabKind::TwoDim)
                    CheckTwoDim(fileName, *tab, index, out, err, unread, status);
            } catch (const Exception& error) {
                err << fileName << ": tab " << index << ": " << error.message() << '\n';
                status = std::max(status, Problems);
            }
            out << '\n';
        }
    }
    return status;
}

// The points of eval: the arguments, or the lines of standard input.
std::vector<std::string> Points(const TArguments& arguments) {
    // The first positional argument is the file, so the list must not be empty; Eval has checked
    // that before calling.
    std::vector<std::string> points(arguments.Positional.begin() + 1, arguments.Positional.end());
    if (points.empty())
        for (std::string line; std::getline(std::cin, line);) {
            // Input with CRLF line ends keeps its \r after getline, which would spoil the number.
            // Blank lines are skipped, so the results line up with the non-blank lines of the
            // input.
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
    // Comes after the tab and --format have been checked, since without points on the command line
    // it reads standard input to its end.
    const std::vector<std::string> points = Points(arguments);
    // A bad point counts as bad data with status Problems, unlike a bad option value, which
    // NumberOption reports as bad usage with status Failure.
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
        const Analysis::TPieces* pieces = model->Pieces();
        for (const std::string& text : points) {
            const std::optional<Extended> x = ToNumber(text);
            if (!x) throw badNumber(text);
            // Without pieces the range test is skipped and the function is evaluated directly.
            // Outside the range the warning names the interval and the exception ends the command,
            // so earlier points are not printed either.
            if (pieces && !pieces->defined(*x)) {
                const auto number = [hex](Extended v) { return Sampling::ValueText(v, hex); };
                Warn(err, "eval",
                     "x=" + number(*x) + " lies outside the data [" + number(pieces->first()) + ", " +
                         number(pieces->last()) + "], where the tab extrapolates with \"none\"");
                throw TDataError{"no value at x=" + number(*x) + " (extrapolation \"none\")"};
            }
            values.push_back(function(*x));
            // Catches NaN and infinity, so such a result is handed to NotComputed before the
            // output loop is reached.
            if (!std::isfinite(values.back()))
                Sampling::NotComputed("the value at " + Sampling::ValueText(*x, hex));
        }
        break;
    }
    case TTabKind::TwoDim: {
        const auto model = TwoDimModel({tab, arguments, err, "eval"});
        Warn(err, "eval", model->ErrorText());
        for (const std::string& text : points) {
            // Splits at the first comma: "1,2.5" gives x = 1 and y = 2.5. When either half is no
            // number the message quotes the whole point.
            const std::size_t comma = text.find(',');
            if (comma == std::string::npos) throw TDataError{"\"" + text + "\" is not a point X,Y"};
            const std::optional<Extended> x = ToNumber(text.substr(0, comma));
            const std::optional<Extended> y = ToNumber(text.substr(comma + 1));
            if (!x || !y) throw badNumber(text);
            values.push_back(model->Derivation()->f(MD2d{*x, *y}));
            if (!std::isfinite(values.back()))
                Sampling::NotComputed("the value at (" + Sampling::ValueText(*x, hex) + ", " +
                                      Sampling::ValueText(*y, hex) + ")");
        }
        break;
    }
    case TTabKind::Other:
        throw TUsageError{"tab " + Required(arguments, "tab") + " is a " + ClassName(tab) +
                          ", not an interpolation tab"};
    }
    for (Extended value : values)
        out << Sampling::ValueText(value, hex) << '\n';
    return Success;
}

// Progress as a percentage on one line of standard error.
Sampling::TProgress ProgressLine(std::ostream& err, bool show, int& shown) {
    if (!show) return {};
    // shown is captured by reference and must outlive the callback; Sample keeps it in its own
    // frame. It starts at -1 there, so that 0% is displayed too.
    return [&err, &shown](std::int64_t done, std::int64_t total) {
        const int percent = int(done * 100 / total);
        // Writes when the whole percentage changes, not at every call: 1 of 3 gives 33. The
        // division rounds down, so 100 and the closing line break come when done reaches total;
        // until then \r overwrites the same line.
        if (percent == shown) return;
        shown = percent;
        err << "\rsampling " << percent << "%" << (done == total ? "\n" : "") << std::flush;
    };
}

// The options and the model are dealt with before the output file is opened, so a command that
// fails on them has not begun to write a table.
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
    // The y range starts as a copy of the x range: --from 0 --to 5 without --yfrom and --yto
    // samples y from 0 to 5 as well.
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
        // The limit is tighter than MaxCount because count applies to both axes: 10000 already
        // means 100 million rows.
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
            // Exceptions about the output file are rethrown as TUsageError here and at Commit,
            // since Run would give a plain Exception the status Problems, while a file that cannot
            // be written means Failure.
            file = std::make_unique<SafeFile::TNewFileStream>(OutputFile("csv", *csv, collection));
        } catch (const Exception& error) {
            throw TUsageError{error.message()};
        }
        target = file.get();
    }
    int shown = -1;
    const Sampling::TProgress report = ProgressLine(err, progress, shown);
    // One of the two models is set at this point, as the switch fills one or throws.
    if (oneDim)
        Sampling::WriteCsv(*target, *oneDim, from, to, count, hex, report);
    else
        Sampling::WriteCsv(*target, *twoDim, from, to, yFrom, yTo, count, hex, report);
    if (file) {
        try {
            // Comes after the whole table has been written; an exception from WriteCsv leaves the
            // function without reaching it.
            file->Commit();
        } catch (const Exception& error) {
            throw TUsageError{error.message()};
        }
        return Success;
    }
    // Flushed before the state is tested, because an error on buffered output, such as a full
    // disk, may not show until then.
    target->flush();
    if (!*target) throw TUsageError{"the CSV could not be written completely"};
    return Success;
}

} // namespace

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool progress) {
    // A missing command is an error: the help goes to err with status Failure, while an explicit
    // request for it goes to out with Success.
    if (arguments.empty()) {
        err << MainHelp();
        return Failure;
    }
    const std::string& command = arguments.front();
    if (command == "--help" || command == "-h" || command == "help") {
        if (arguments.size() > 1 && CommandHelp(arguments[1])) {
            out << *CommandHelp(arguments[1]);
            return Success;
        }
        out << MainHelp();
        // "help nosuch" lands here as well: it prints the general help, but the status is Failure.
        return arguments.size() > 1 ? Failure : Success;
    }
    // The help table doubles as the list of known commands. A new command needs a text there, an
    // entry in ValueOptions and a branch below; without the branch it would run Sample, which is
    // the fallback.
    if (!CommandHelp(command)) {
        err << "quovara-cli: unknown command \"" << command << "\" (quovara-cli --help lists the commands)\n";
        return Failure;
    }
    try {
        // Passes a copy without the command name. --help is looked at after parsing but before a
        // command runs, so it needs no file.
        const TArguments parsed = Parse(command, {arguments.begin() + 1, arguments.end()});
        if (parsed.Help) {
            out << *CommandHelp(command);
            return Success;
        }
        if (command == "check") return Check(parsed, out, err);
        if (command == "eval") return Eval(parsed, out, err);
        if (command == "render") return Render(parsed, err, progress);
        if (command == "analyze") return Analyze(parsed, out, err);
        if (command == "coefficients") return Coefficients(parsed, out, err);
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
