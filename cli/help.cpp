/*
 * Holds the help texts and looks them up by command. The general text is fixed, while the text of
 * eval is put together from the model's own tables, through Choice, so that its lists of methods
 * and boundaries and their defaults follow those tables. The strings are built once, at program
 * start, and handed out by reference or pointer. CommandHelp also decides which commands exist,
 * since Run refuses a name it does not find here.
 */
#include "cli/arguments.h"

#include "model/methods.h"
#include "model/settings.h"

#include <map>
#include <span>
#include <string>

namespace Cli {

namespace {

// One line of help for a choice among a table's words, with its default:
// "  --method linear|spline|polynom|...   (spline)".
template <class Row>
std::string Choice(const std::string& option, std::span<const Row> rows, const char* fallback) {
    // The words come from the table's rows joined with "|", the way a user types one of them, so a
    // row added to the table appears in the help without a change here.
    std::string line = "  --" + option + " " + Words(rows, "|");
    // Pads to column 42 so that the defaults in brackets stand below each other: a line of 30
    // characters gets 12 spaces. A line that already has 42 or more gets 3 spaces, which keeps the
    // default apart from the last word.
    line += std::string(line.size() < 42 ? 42 - line.size() : 3, ' ');
    return line + "(" + fallback + ")\n";
}

// A raw string is printed as it is typed, line breaks and indentation included, so its layout here
// is what the user sees. The list of commands is written by hand and has to be kept in step with
// the keys of CommandTexts.
const std::string MainText = R"(Usage: quovara-cli COMMAND [OPTIONS]

Commands:
  check FILE...    read collections, print the reader's messages and the tabs
  eval FILE ...    evaluate a tab's interpolant at given points
  sample FILE ...  a CSV table of a tab's interpolant on evenly spaced points
  render FILE ...  a picture (PNG or SVG) of a tab's graphs as the window draws them
  analyze FILE ... roots, extrema, inflection points, f(x) = Y and integrals of a 1D tab
  coefficients FILE ...  the coefficients of a tab's pieces as CSV or JSON
  help [COMMAND]   this text, or a command's

Run "quovara-cli COMMAND --help" for a command's options.
)";

// The keys must match those of ValueOptions, because Run passes a command found here on to Parse,
// which looks it up there with at(). The map is filled during static initialization, so
// MethodTable, MethodRow and the boundary tables are called before main and must work by then. The
// default method is read from a default-constructed TSettings1D, the default boundaries from the
// first row of their tables, so reordering those rows changes the help. Option names, limits and
// other defaults are typed in by hand and need an edit when the code changes.
const std::map<std::string, std::string> CommandTexts = {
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
)" + Choice("method", MethodTable(), MethodRow(TSettings1D{}.Method)->Word) +
                 Choice("boundary", Boundaries1D(), Boundaries1D()[0].Word) +
                 R"(  --slopes A,B       end slopes of the hermite boundary (0,0)
  --lambda L|auto    the smoothing spline's parameter, a number from 0 up,
                     or auto: chosen by generalised cross-validation (auto)
  --derivative K     the K-th derivative (0; not stored)
2D tab (points given as X,Y):
)" + Choice("boundary", Boundaries2D(), Boundaries2D()[0].Word) +
                 R"(  --dx I --dy J      partial derivative orders 0..3 (0)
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
unless an option as for eval (--method, --boundary, --slopes, --lambda, --dx,
--dy) overrides them; --format as for eval, and --csv OUT to write the table to OUT instead of standard output.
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
unless an option as for eval (--method, --boundary, --slopes, --lambda, --dx,
--dy) overrides them.
Progress is shown on standard error when it is a terminal.
)"},
    {"analyze", R"(Usage: quovara-cli analyze FILE --tab N [OPTIONS]

Analyses the interpolant of 1D tab N on the range of its data (one period of
a periodic spline), every result refined to the last bit, one per line:
  --roots         root X                  (f(X) = 0)
  --solve Y       solve Y X               (f(X) = Y)
  --extrema       max X f(X), min X f(X)
  --inflections   inflection X f(X)
  --integral A,B  integral A B VALUE      (A and B anywhere the curve has
                                           values; beyond the data as the tab
                                           extrapolates)
Without any of them: the roots, extrema and inflection points. A result that
holds on a whole interval (a flat piece) ends with "until TO".
The tab's stored method, boundary, slopes and smoothing parameter are used
unless an option as for eval (--method, --boundary, --slopes, --lambda)
overrides them; --format dec|hex as for eval.
)"},
    {"coefficients", R"(Usage: quovara-cli coefficients FILE --tab N [--format csv|json] [--hex]

Writes the coefficients of tab N's pieces: for a 1D tab each piece's interval,
origin and the coefficients c_k of (x - origin)^k; for a 2D tab each cell's
rectangle, origin and the coefficients a_pq of (x - x0)^p (y - y0)^q. CSV
(the default; a comment line states the basis) or JSON, every number with 21
significant digits, or with --hex its exact bits. The tab's stored settings
are used unless an option as for eval (--method, --boundary, --slopes,
--lambda) overrides them.
)"},
};

} // namespace

// Returns a reference to a constant with static lifetime, so callers such as Run can print it
// without a copy.
const std::string& MainHelp() {
    return MainText;
}

// Null is an ordinary answer that Run tests for: it leads to the unknown command message, or to
// the general help after "help". The names are compared exactly, so "Eval" is not found. A pointer
// that is returned stays valid while the program runs, as the map is constant.
const std::string* CommandHelp(const std::string& command) {
    const auto found = CommandTexts.find(command);
    return found == CommandTexts.end() ? nullptr : &found->second;
}

} // namespace Cli
