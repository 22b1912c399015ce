/*
 * Turns the arguments of a command into a loaded collection, a chosen tab and a finished model.
 * Load fills a TCollection, SelectTab picks from its Tabs, and OneDimModel or TwoDimModel lay the
 * given options over the tab's stored settings, warn about stored values that cannot be taken and
 * wait for the result. TUsageError stands for a wrong option or an unreadable file, TDataError for
 * content that cannot be used. Tabs points into the collection's Document, so the collection must
 * outlive the chosen tab and whatever works on it.
 */
#include "cli/tabinput.h"

#include "base/exception.h"
#include "model/derivative.h"
#include "model/methods.h"
#include "model/settings.h"
#include "model/tabstate.h"

#include <cmath>
#include <span>

#include <sys/stat.h>
#include <unistd.h>

namespace Cli {

// The names are compared byte for byte in upper case; a tab of another name is Other, which
// callers have to handle.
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

QString FileName(const std::string& bytes) {
    return SafeFile::FromBytes(bytes);
}

std::string Location(const Collection::TMessage& message) {
    std::string location = SafeFile::ToStdBytes(message.FileName);
    if (message.Line > 0) location += ":" + std::to_string(message.Line);
    return location;
}

// stat follows symbolic links, so a link to a regular file passes while a directory or a pipe does
// not. access asks for the real user, not the effective one.
bool Readable(const std::string& fileName) {
    struct stat status {};
    return ::stat(fileName.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(fileName.c_str(), R_OK) == 0;
}

std::string MissingText(const Collection::TReadResult& read) {
    std::string text = "the file is incomplete: ";
    for (std::size_t i = 0; i < read.Missing.size(); ++i)
        text += (i > 0 ? "; " : "") + read.Missing[i];
    return text;
}

// On an exception the collection must not be used: Document may already be filled, while the other
// fields are set only after every check has passed.
void Load(const std::string& fileName, TCollection& collection) {
    if (!Readable(fileName)) throw TUsageError{fileName + ": cannot be read"};
    const Collection::TReadResult read = Collection::Read(FileName(fileName), collection.Document);
    if (!read.Messages.empty()) {
        // Reader messages are tested ahead of Failed and Incomplete since they carry a place in
        // the file; just the first is reported.
        const Collection::TMessage& first = read.Messages.front();
        throw TDataError{Location(first) + ": " + first.Text};
    }
    if (read.Failed) throw TDataError{fileName + ": " + read.Error};
    if (read.Incomplete) throw TDataError{fileName + ": " + MissingText(read)};
    collection.FileName = fileName;
    collection.Identity = read.Identity;
    // A missing container is no error here; it is only recorded, and SelectTab raises it.
    collection.HasContainer = collection.Document.FindElement(Collection::TabContainerName, 0) != nullptr;
    collection.Tabs = Collection::TabElements(collection.Document);
}

// The files are compared by identity, not by name, so Load must have filled input first.
QString OutputFile(const std::string& option, const std::string& name, const TCollection& input) {
    const QString file = FileName(name);
    if (SafeFile::SameFile(SafeFile::IdentityOf(file), input.Identity))
        throw TUsageError{"--" + option + ": " + name + " is the input file"};
    return SafeFile::Resolved(file);
}

XML::TElement& SelectTab(const TCollection& collection, const TArguments& arguments) {
    const long long count = static_cast<long long>(collection.Tabs.size());
    const std::string& text = Required(arguments, "tab");
    if (!collection.HasContainer) throw TDataError{collection.FileName + ": " + NotACollection};
    // Tested on its own because the range from 1 to 0 below would hold no valid number to offer.
    if (count == 0) throw TUsageError{"the collection has no tabs"};
    const long long index = IntegerOption("tab", text, 1, count);
    // The option counts from 1, the vector from 0: --tab 3 takes Tabs[2].
    return *collection.Tabs[std::size_t(index - 1)];
}

void TTabSettings::WarnIssues(const TSettingsIssues& issues,
                              std::initializer_list<std::pair<const char*, const char*>> overridden) const {
    for (const TSettingsIssue& issue : issues) {
        // An issue is dropped only when its own attribute is replaced: with --boundary given, an
        // unusable stored boundary goes unmentioned, but an unusable stored method is still
        // reported.
        bool replaced = false;
        for (const auto& [option, attribute] : overridden)
            replaced = replaced || (Option(Arguments, option) && issue.Attribute == attribute);
        if (!replaced) Warn(Err, Command, Name() + " " + issue.Text);
    }
}

namespace {

// The word of an option among a table's words.
template <class Row>
const Row& ChoiceOption(const std::string& option, const std::string& text, std::span<const Row> rows) {
    // The match is exact, case included. The returned reference points into the table behind the
    // span, so that table must outlive its use.
    for (const Row& row : rows)
        if (text == row.Word) return row;
    throw TUsageError{"--" + option + ": \"" + text + "\" is not one of " + Words(rows, ", ")};
}

// --lambda L (a number from 0 up) or auto (cross-validation) for the
// smoothing spline.
void SmoothingOption(const TTabSettings& context, TSettings1D& settings) {
    const std::string* text = Option(context.Arguments, "lambda");
    if (!text) return;
    // Looks at the method in use, so --method must have been applied to settings before this runs.
    const TMethodRow& method = *MethodRow(settings.Method);
    if (!method.Smoothing) {
        std::string message = "--lambda applies to the smoothing method only";
        if (!Option(context.Arguments, "method"))
            message += " (" + context.Name() + " stores the method " + method.Word +
                       "; --method smoothing overrides it)";
        throw TUsageError{message};
    }
    // Set in both cases, so a number also switches off a stored automatic choice: with that
    // stored, --lambda 0.5 leaves the flag false and Lambda at 0.5. With auto the stored Lambda
    // stays as it was.
    settings.AutomaticLambda = *text == "auto";
    if (settings.AutomaticLambda) return;
    settings.Lambda = NumberOption("lambda", *text);
    if (!(std::isfinite(settings.Lambda) && settings.Lambda >= 0))
        throw TUsageError{"--lambda: \"" + *text + "\" is neither auto nor a number from 0 up"};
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
    // Only options given are refused; a boundary merely stored in a tab of another method is let
    // through. The method is already overridden here, so --boundary together with --method spline
    // works on any 1D tab.
    if (!method.Boundary && (Option(arguments, "boundary") || Option(arguments, "slopes"))) {
        std::string text = "--boundary and --slopes apply to the spline method only";
        if (!Option(arguments, "method"))
            text += " (" + context.Name() + " stores the method " + method.Word +
                    "; --method spline overrides it)";
        throw TUsageError{text};
    }
    if (const std::string* slopes = Option(arguments, "slopes")) {
        // Splits at the first comma: "1.5,-2" gives SlopeA 1.5 and SlopeB -2, while "1,2,3" hands
        // "2,3" to NumberOption as one number.
        const std::size_t comma = slopes->find(',');
        if (comma == std::string::npos) throw TUsageError{"--slopes: expected A,B, got \"" + *slopes + "\""};
        settings.SlopeA = NumberOption("slopes", slopes->substr(0, comma));
        settings.SlopeB = NumberOption("slopes", slopes->substr(comma + 1));
    }
    SmoothingOption(context, settings);
    // --slopes and --lambda each replace two stored attributes and therefore appear twice.
    context.WarnIssues(settings.Issues(context.Tab), {{"method", TabState::MethodAttribute},
                                                      {"boundary", TabState::BoundaryAttribute},
                                                      {"slopes", TabState::SlopeAAttribute},
                                                      {"slopes", TabState::SlopeBAttribute},
                                                      {"lambda", TabState::LambdaAttribute},
                                                      {"lambda", TabState::AutomaticLambdaAttribute}});
    return settings;
}

} // namespace

std::unique_ptr<TInterpolation1DimModel> OneDimModel(const TTabSettings& context) {
    RefuseOptions(context.Arguments, {"dx", "dy", "yfrom", "yto", "no-grid"}, "1D tab");
    // Built once, with the settings in use.
    auto model = std::make_unique<TInterpolation1DimModel>(&context.Tab, OneDimSettings(context));
    Warn(context.Err, context.Command, model->StoredProblemsText());
    // The error text and Misses are read only after this wait, when the result is settled.
    model->WaitForResult();
    // A curve that misses its points is written with a warning (Warn).
    if (!model->ErrorText().isEmpty() && !model->Misses()) throw TDataError{model->ErrorText().toStdString()};
    return model;
}

std::unique_ptr<TInterpolation2DimModel> TwoDimModel(const TTabSettings& context) {
    const TArguments& arguments = context.Arguments;
    RefuseOptions(arguments, {"method", "slopes", "derivative", "lambda"}, "2D tab");
    TSettings2D settings = TSettings2D::Load(context.Tab);
    if (const std::string* text = Option(arguments, "boundary"))
        settings.Boundary = ChoiceOption("boundary", *text, Boundaries2D()).Boundary;
    // IntegerOption checks the range before the cast narrows the number, so an order above
    // MaxOrder is refused, not cut down to eight bits.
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
        // Inside the try as well, so an Exception from the construction or from the wait ends as
        // TDataError.
        model->WaitForResult();
    } catch (const Exception& error) {
        throw TDataError{error.message()};
    }
    Warn(context.Err, context.Command, model->StoredProblemsText());
    // Derivation is tested first, so the grid is looked at only when there is one. Render fits its
    // view to this grid and relies on it not being empty.
    if (!model->Derivation() || model->Buffer().getGrid().axis[0].empty())
        throw TDataError{"the 2D tab holds no grid"};
    return model;
}

// The order must be 0 or more, as it indexes the array directly. Up to order 2 function_ points to
// a function of the model, which must then outlive this object.
TDerivativeOfModel::TDerivativeOfModel(const TInterpolation1DimModel& model, long long order) {
    const TInterpolation1DimModel::TFunction* functions[] = {model.F(), model.D1(), model.D2()};
    if (order <= 2) {
        function_ = functions[order];
    } else {
        // owned_ keeps the derived object alive, since function_ only points to its interface.
        owned_ = model.DerivativeOfOrder(unsigned(order));
        function_ = owned_ ? Supports<TInterpolation1DimModel::TFunction>(owned_.get()) : nullptr;
    }
    // One test for all orders: a null from the model, no derived object, or one without the
    // function interface.
    if (!function_) throw TDataError{"this interpolant has no derivative of order " + std::to_string(order)};
}

} // namespace Cli
