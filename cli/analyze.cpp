/*
 * Prints what can be derived from one tab's interpolant: its features, solutions and integral, or
 * the coefficients of its pieces. Both commands follow one path: OneTab loads the file into the
 * caller's collection, the kind of tab and the options are checked, a model is built, its error
 * text goes out as a warning, and the results are written from the model's pieces. The explicit
 * checks come before the first write to out, so a command refused by one of them prints no
 * results.
 */
#include "cli/analyze.h"

#include "cli/commands.h"
#include "cli/tabinput.h"
#include "model/analysismodel.h"
#include "model/sampling.h"
#include "numeric/analysis.h"
#include "numeric/coefficientexport.h"

#include <string>
#include <utility>

namespace Cli {

namespace {

// A line "WORD x [f(x)]" per feature; one that holds on an interval ends
// with "until TO".
void WriteFeatures(std::ostream& out, const std::vector<Analysis::TFeature>& features, bool values,
                   const auto& number) {
    for (const Analysis::TFeature& feature : features) {
        const char* word = feature.kind == Analysis::TFeatureKind::Root      ? "root"
                           : feature.kind == Analysis::TFeatureKind::Maximum ? "max"
                           : feature.kind == Analysis::TFeatureKind::Minimum ? "min"
                                                                             : "inflection";
        out << word << ' ' << number(feature.x);
        if (values) out << ' ' << number(feature.value);
        // An isolated feature has to equal to x and ends here; a root that holds from 1 to 2 has x
        // = 1 and to = 2 and gives "root 1 until 2".
        if (feature.to != feature.x) out << " until " << number(feature.to);
        out << '\n';
    }
}

// The bounds A,B of --integral.
std::pair<Extended, Extended> Bounds(const std::string& text) {
    // Splits at the first comma: "0,2.5" gives 0 and 2.5. The two bounds are not compared, so an A
    // above B is passed on as given.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) throw TUsageError{"--integral: expected A,B, got \"" + text + "\""};
    return {NumberOption("integral", text.substr(0, comma)),
            NumberOption("integral", text.substr(comma + 1))};
}

// The collection belongs to the caller because the returned reference is to a tab selected from
// it; it has to outlive the use of that tab.
XML::TElement& OneTab(const TArguments& arguments, const char* command, TCollection& collection) {
    if (arguments.Positional.size() != 1) throw TUsageError{std::string(command) + ": give exactly one file"};
    Load(arguments.Positional.front(), collection);
    return SelectTab(collection, arguments);
}

} // namespace

int Analyze(const TArguments& arguments, std::ostream& out, std::ostream& err) {
    TCollection collection;
    XML::TElement& tab = OneTab(arguments, "analyze", collection);
    if (Kind(tab) != TTabKind::OneDim)
        throw TUsageError{"tab " + Required(arguments, "tab") + " is a " + ClassName(tab) +
                          ", not a 1D interpolation tab"};
    const bool hex = HexFormat(arguments);
    const auto number = [hex](Extended value) { return Sampling::ValueText(value, hex); };
    TAnalysisOptions options;
    options.Roots = Option(arguments, "roots") != nullptr;
    options.Extrema = Option(arguments, "extrema") != nullptr;
    options.Inflections = Option(arguments, "inflections") != nullptr;
    if (const std::string* text = Option(arguments, "integral")) options.Integral = Bounds(*text);
    std::optional<Extended> solveY;
    // Kept apart from options, as solving runs directly on the pieces below and not through
    // ::Analyze.
    if (const std::string* text = Option(arguments, "solve")) solveY = NumberOption("solve", *text);
    // Nothing asked for: the roots, extrema and inflection points.
    if (!options.Roots && !options.Extrema && !options.Inflections && !options.Integral && !solveY)
        options.Roots = options.Extrema = options.Inflections = true;

    const auto model = OneDimModel({tab, arguments, err, "analyze"});
    Warn(err, "analyze", model->ErrorText());
    // The leading :: is needed: inside Cli the plain name means this command.
    const TAnalysisResult result = ::Analyze(*model, options);
    // Has to come before the solve loop, which dereferences Pieces() without a test. TDataError
    // makes the status Problems.
    if (!model->Pieces()) throw TDataError{result.Error};
    // Raised before the first result line, so an integral that cannot be had also withholds the
    // roots and extrema already found.
    if (options.Integral && !result.Integral) throw TDataError{result.Error};
    // No value column, since f is 0 at a root. The lists are written without another look at
    // options, so the lines shown depend on what ::Analyze filled.
    WriteFeatures(out, result.Roots, false, number);
    if (solveY)
        for (const Analysis::TFeature& feature : Analysis::solve(*model->Pieces(), *solveY)) {
            out << "solve " << number(*solveY) << ' ' << number(feature.x);
            if (feature.to != feature.x) out << " until " << number(feature.to);
            out << '\n';
        }
    WriteFeatures(out, result.Extrema, true, number);
    WriteFeatures(out, result.Inflections, true, number);
    if (result.Integral)
        out << "integral " << number(options.Integral->first) << ' ' << number(options.Integral->second)
            << ' ' << number(*result.Integral) << '\n';
    return Success;
}

int Coefficients(const TArguments& arguments, std::ostream& out, std::ostream& err) {
    TCollection collection;
    XML::TElement& tab = OneTab(arguments, "coefficients", collection);
    // Here --format chooses csv or json, not dec or hex, so HexFormat does not fit; exact bits are
    // asked for with the separate flag --hex.
    const std::string* format = Option(arguments, "format");
    if (format && *format != "csv" && *format != "json")
        throw TUsageError{"--format: \"" + *format + "\" is not one of csv, json"};
    const bool json = format && *format == "json";
    const Analysis::TNumberForm form =
        Option(arguments, "hex") ? Analysis::TNumberForm::Hex : Analysis::TNumberForm::Digits21;
    switch (Kind(tab)) {
    case TTabKind::OneDim: {
        const auto model = OneDimModel({tab, arguments, err, "coefficients"});
        Warn(err, "coefficients", model->ErrorText());
        // Run with no analysis requested, just for the error text that goes with a model without
        // pieces.
        if (!model->Pieces()) throw TDataError{::Analyze(*model, {}).Error};
        out << (json ? Analysis::coefficientsJson(*model->Pieces(), form)
                     : Analysis::coefficientsCsv(*model->Pieces(), form));
        break;
    }
    case TTabKind::TwoDim: {
        const auto model = TwoDimModel({tab, arguments, err, "coefficients"});
        Warn(err, "coefficients", model->ErrorText());
        const Analysis::TPatchTable table(*model->Derivation()->spline);
        out << (json ? Analysis::coefficientsJson(table, form) : Analysis::coefficientsCsv(table, form));
        break;
    }
    case TTabKind::Other:
        throw TUsageError{"tab " + Required(arguments, "tab") + " is a " + ClassName(tab) +
                          ", not an interpolation tab"};
    }
    return Success;
}

} // namespace Cli
