// The tab a command of quovara-cli works on: the collection read (any reader
// message stops the command), the tab chosen by --tab, its kind, and its
// model built once with the settings it stores, each overridden by its
// option when given (as the window opens the tab, plus the options).
// Internal to quovara-cli.
#pragma once

#include "cli/arguments.h"
#include "model/collection.h"
#include "model/interpolation1dmodel.h"
#include "model/interpolation2dmodel.h"
#include "model/safefile.h"
#include "xml/xmlUtil.h"

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Cli {

enum class TTabKind { Other, OneDim, TwoDim };
TTabKind Kind(const XML::TElement& tab);
// The tab's class name (its element name for a tab of no known kind).
std::string ClassName(const XML::TElement& tab);

// File names are the bytes of the command line, passed to the system
// unchanged (also when they are not UTF-8).
QString FileName(const std::string& bytes);
// FILE:LINE of a reader message.
std::string Location(const Collection::TMessage& message);
// Whether the file exists and can be opened for reading.
bool Readable(const std::string& fileName);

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
std::string MissingText(const Collection::TReadResult& read);
// Reads the collection; raises TUsageError for a file that cannot be read,
// TDataError for reader messages or incomplete input.
void Load(const std::string& fileName, TCollection& collection);
// An output file: never the input, whichever name (a hard or symbolic link)
// leads to it; written whole through a new file, and through a symbolic link
// that stands under its name.
QString OutputFile(const std::string& option, const std::string& name, const TCollection& input);
// What check and the other commands say of a file without a tab container.
inline constexpr const char* NotACollection = "not a collection (it holds no GUITABS element)";
// The tab of --tab (1 is the first); raises TDataError for a file that is
// not a collection.
XML::TElement& SelectTab(const TCollection& collection, const TArguments& arguments);

// The tab a command works on and where its warnings go.
struct TTabSettings {
    XML::TElement& Tab;
    const TArguments& Arguments;
    std::ostream& Err;
    std::string Command;

    std::string Name() const { return "tab " + Required(Arguments, "tab"); }

    // The stored settings that cannot be taken, as warnings, but for those an
    // option overrides (option, attribute).
    void WarnIssues(const TSettingsIssues& issues,
                    std::initializer_list<std::pair<const char*, const char*>> overridden) const;
};

// The models of a tab, built once and waited for; raise TUsageError for an
// option that does not apply, TDataError for a model that cannot be built
// (a curve that only misses its points is a warning).
std::unique_ptr<TInterpolation1DimModel> OneDimModel(const TTabSettings& context);
std::unique_ptr<TInterpolation2DimModel> TwoDimModel(const TTabSettings& context);

// The function of derivative order k of a 1D model: f, f' and f'' are the
// model's own, higher orders the one helper's (Derivative). Raises
// TDataError when the interpolant has no such derivative.
class TDerivativeOfModel {
public:
    TDerivativeOfModel(const TInterpolation1DimModel& model, long long order);
    Extended operator()(Extended x) const { return function_->f(x); }

private:
    std::unique_ptr<TObject> owned_;
    const TInterpolation1DimModel::TFunction* function_ = nullptr;
};

} // namespace Cli
