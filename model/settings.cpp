/*
 * Moves the settings of a 1D or 2D tab between memory and the attributes of an XML element.
 * Loading puts a fallback in place of an attribute that is absent or cannot be read; the issue
 * lists come from reading the same attributes a second time and say which fallback was taken.
 * Storing first loads the element again and writes just the attributes whose loaded value differs
 * from the setting, so an untouched setting leaves its attribute as it stands, damaged text
 * included. Loader, issue text and storing therefore have to agree on each fallback.
 */
#include "model/settings.h"

#include "base/numbertext.h"
#include "model/tabstate.h"
#include "xml/xmlUtil.h"

#include <cmath>
#include <optional>

namespace {

// The stored text of a setting in a message: quoted as the file holds it.
std::string Stored(const std::string& attribute, const std::string& text) {
    return "stores " + attribute + "=\"" + text + "\"";
}

// Gives no issue for an empty text or one that equals a row's word exactly. `fallback` goes into
// the message and nowhere else, so the caller must pass the word the matching loader really falls
// back to. With the extrapolation rows, a stored "flat" is reported as not one of continue,
// constant, linear, none; continue is used.
template <class Row>
std::optional<std::string> ChoiceIssue(const XML::TElement& element, const char* attribute,
                                       std::span<const Row> rows, const char* fallback) {
    const std::string text = element.GetAttribute(attribute);
    if (text.empty()) return std::nullopt;
    for (const Row& row : rows)
        if (text == row.Word) return std::nullopt;
    return Stored(attribute, text) + ", which is not one of " + Words(rows, ", ") + "; " + fallback +
           " is used";
}

// A stored slope: none is 0, one that is not a number too (reported).
Extended StoredSlope(const XML::TElement& element, const char* attribute, bool* damaged = nullptr) {
    const std::string text = element.GetAttribute(attribute);
    Extended value = 0;
    const bool read = text.empty() || NumberText::ParseStored(text, value);
    if (damaged) *damaged = !read;
    return read ? value : 0;
}

// The order is 0 for an empty text and for one ParseOrder refuses, but just the second counts as
// damaged. The cast to eight bits relies on MaxOrder fitting in them.
std::uint8_t StoredOrder(const XML::TElement& element, const char* attribute, bool* damaged = nullptr) {
    const std::string text = element.GetAttribute(attribute);
    const std::optional<int> order = TabState::ParseOrder(text, TSettings2D::MaxOrder);
    if (damaged) *damaged = !text.empty() && !order;
    return std::uint8_t(order.value_or(0));
}

// The stored boundary among rows; none or an unknown word keeps `fallback`.
Spline::TBoundary StoredBoundary(const XML::TElement& element, std::span<const TBoundaryRow> rows,
                                 Spline::TBoundary fallback) {
    // Both kinds of tab use this attribute, and `rows` decides which words count. The index is
    // negative for an unknown word, so it must be tested before the cast to an unsigned subscript.
    const int index = BoundaryIndex(rows, element.GetAttribute(TabState::BoundaryAttribute));
    return index >= 0 ? rows[std::size_t(index)].Boundary : fallback;
}

// A boundary that is not among `rows` has no word to store; the attribute then keeps its former
// text.
void StoreBoundary(XML::TElement& element, std::span<const TBoundaryRow> rows, Spline::TBoundary value,
                   Spline::TBoundary stored) {
    if (const int index = BoundaryIndex(rows, value); index >= 0 && value != stored)
        element.SetAttribute(TabState::BoundaryAttribute, rows[std::size_t(index)].Word);
}

// NaN differs from itself under ==, so without the second test settings holding a NaN would differ
// from their own copy. The smoothing parameter is compared this way too.
bool SameSlope(Extended a, Extended b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// The stored smoothing parameter: none is the default, one that is not a
// number from 0 up too (reported).
Extended StoredLambda(const XML::TElement& element, bool* damaged = nullptr) {
    const std::string text = element.GetAttribute(TabState::LambdaAttribute);
    Extended value = 0;
    // The comparison is false for NaN as well as for negative numbers, so both count as damaged:
    // "-1" gives the default even though it is a number.
    const bool read = text.empty() || (NumberText::ParseStored(text, value) && value >= 0);
    if (damaged) *damaged = !read;
    // An empty text is no damage but carries no value either, hence the second test. Unlike a
    // slope, the parameter falls back to the default of TSettings1D, not to 0.
    return read && !text.empty() ? value : TSettings1D{}.Lambda;
}

constexpr const char* Yes = "yes";
constexpr const char* No = "no";

bool StoredAutomatic(const XML::TElement& element, bool* damaged = nullptr) {
    const std::string text = element.GetAttribute(TabState::AutomaticLambdaAttribute);
    // The words must match exactly; "Yes" or "1" counts as damaged and gives the default.
    const bool read = text.empty() || text == Yes || text == No;
    if (damaged) *damaged = !read;
    return read && !text.empty() ? text == Yes : TSettings1D{}.AutomaticLambda;
}

// A value that is infinite or NaN is not written, and the old attribute stays. Going back from a
// stored 2.5 to 0 writes the zero; the attribute is not removed.
void StoreSlope(XML::TElement& element, const char* attribute, Extended value, Extended stored) {
    if (std::isfinite(value) && value != stored) element.SetAttribute(attribute, NumberText::Shortest(value));
}

using Analysis::TExtrapolation;

// One table serves reading, writing and the messages. Continue must stay the first row: the issue
// text and ExtrapolationRow take row 0 as the fallback, while StoredExtrapolation names Continue
// itself. The words are what saved files hold, so a changed word makes older files fall back to
// continue.
constexpr TExtrapolationRow ExtrapolationRows[] = {
    {TExtrapolation::Continue, "continue", "continue the end piece"},
    {TExtrapolation::Constant, "constant", "constant"},
    {TExtrapolation::Linear, "linear", "linear (end slope)"},
    {TExtrapolation::None, "none", "none"},
};

// The stored extrapolation; none or an unknown word continues.
TExtrapolation StoredExtrapolation(const XML::TElement& element, const char* attribute) {
    const std::string text = element.GetAttribute(attribute);
    for (const TExtrapolationRow& row : ExtrapolationRows)
        if (text == row.Word) return row.Mode;
    return TExtrapolation::Continue;
}

void StoreExtrapolation(XML::TElement& element, const char* attribute, TExtrapolation value,
                        TExtrapolation stored) {
    // If the file holds "flat", it was loaded as Continue: storing Continue leaves "flat" in
    // place, storing Linear replaces it with "linear".
    if (value != stored) element.SetAttribute(attribute, ExtrapolationRow(value).Word);
}

} // namespace

std::span<const TExtrapolationRow> Extrapolations() {
    return ExtrapolationRows;
}

// The reference points into the static table and stays valid. A mode without a row gives the first
// one, so the caller needs no null check.
const TExtrapolationRow& ExtrapolationRow(TExtrapolation mode) {
    for (const TExtrapolationRow& row : ExtrapolationRows)
        if (row.Mode == mode) return row;
    return ExtrapolationRows[0];
}

std::string Words(std::span<const TExtrapolationRow> rows, std::string_view separator) {
    std::string words;
    // The separator goes before each word but the first, which is recognised by the text still
    // being empty.
    for (const TExtrapolationRow& row : rows)
        words += (words.empty() ? "" : std::string(separator)) + row.Word;
    return words;
}

// ---------------------------------------------------------------------------
// 1D

bool TSettings1D::UsesSlopes() const {
    // Slopes matter when the method takes a boundary condition and that condition is bcHermite.
    // The row is null for a method missing from the table.
    const TMethodRow* row = MethodRow(Method);
    return row && row->Boundary && Boundary == Spline::bcHermite;
}

bool TSettings1D::UsesLambda() const {
    const TMethodRow* row = MethodRow(Method);
    return row && row->Smoothing && !AutomaticLambda;
}

// No value stands for automatic choice. Whether the method smooths at all is not considered here;
// UsesLambda does that.
std::optional<Extended> TSettings1D::SmoothingLambda() const {
    return AutomaticLambda ? std::nullopt : std::optional<Extended>(Lambda);
}

// Slopes and the parameter count even when the method ignores them, so settings that compute the
// same curve can still compare unequal.
bool TSettings1D::operator==(const TSettings1D& other) const {
    return Method == other.Method && Boundary == other.Boundary && SameSlope(SlopeA, other.SlopeA) &&
           SameSlope(SlopeB, other.SlopeB) && SameSlope(Lambda, other.Lambda) &&
           AutomaticLambda == other.AutomaticLambda && ExtrapolateA == other.ExtrapolateA &&
           ExtrapolateB == other.ExtrapolateB;
}

// Slopes and smoothing values are loaded whatever the method is, so they are there if the method
// is changed later. Issues must come last, because it asks the loaded method, boundary and
// automatic flag which attributes matter. The caller's list is replaced, not extended.
TSettings1D TSettings1D::Load(const XML::TElement& element, TSettingsIssues* issues) {
    TSettings1D settings;
    if (const TMethodRow* row = MethodRow(element.GetAttribute(TabState::MethodAttribute)))
        settings.Method = row->Method;
    settings.Boundary = StoredBoundary(element, Boundaries1D(), settings.Boundary);
    settings.SlopeA = StoredSlope(element, TabState::SlopeAAttribute);
    settings.SlopeB = StoredSlope(element, TabState::SlopeBAttribute);
    settings.Lambda = StoredLambda(element);
    settings.AutomaticLambda = StoredAutomatic(element);
    settings.ExtrapolateA = StoredExtrapolation(element, TabState::ExtrapolateAAttribute);
    settings.ExtrapolateB = StoredExtrapolation(element, TabState::ExtrapolateBAttribute);
    if (issues) *issues = settings.Issues(element);
    return settings;
}

// Meant for settings loaded from this same element: the texts come from the element, but the
// choice of what to report comes from this object.
TSettingsIssues TSettings1D::Issues(const XML::TElement& element) const {
    TSettingsIssues issues;
    const TSettings1D defaults;
    if (auto text =
            ChoiceIssue(element, TabState::MethodAttribute, MethodTable(), MethodRow(defaults.Method)->Word))
        issues.push_back({TabState::MethodAttribute, *text});
    // The default boundary must be in Boundaries1D, and the default method above in the method
    // table: neither lookup is checked for failure before its word is taken.
    if (auto text =
            ChoiceIssue(element, TabState::BoundaryAttribute, Boundaries1D(),
                        Boundaries1D()[std::size_t(BoundaryIndex(Boundaries1D(), defaults.Boundary))].Word))
        issues.push_back({TabState::BoundaryAttribute, *text});
    // A damaged slope that the method or boundary does not use is read as 0 without a report.
    if (UsesSlopes())
        for (const char* attribute : {TabState::SlopeAAttribute, TabState::SlopeBAttribute}) {
            bool damaged = false;
            // Called for the flag alone; the value was taken in Load.
            StoredSlope(element, attribute, &damaged);
            if (damaged)
                issues.push_back({attribute, Stored(attribute, element.GetAttribute(attribute)) +
                                                 ", which is not a number; 0 is used"});
        }
    LambdaIssues(element, issues);
    for (const char* attribute : {TabState::ExtrapolateAAttribute, TabState::ExtrapolateBAttribute})
        if (auto text = ChoiceIssue(element, attribute, Extrapolations(), ExtrapolationRows[0].Word))
            issues.push_back({attribute, *text});
    return issues;
}

void TSettings1D::LambdaIssues(const XML::TElement& element, TSettingsIssues& issues) const {
    const TMethodRow* row = MethodRow(Method);
    if (!row || !row->Smoothing) return;
    const TSettings1D defaults;
    bool damaged = false;
    StoredAutomatic(element, &damaged);
    if (damaged)
        issues.push_back({TabState::AutomaticLambdaAttribute,
                          Stored(TabState::AutomaticLambdaAttribute,
                                 element.GetAttribute(TabState::AutomaticLambdaAttribute)) +
                              ", which is neither " + Yes + " nor " + No + "; " +
                              (defaults.AutomaticLambda ? Yes : No) + " is used"});
    // The reader sets the flag afresh, so damage found in the automatic attribute does not carry
    // over to this one.
    StoredLambda(element, &damaged);
    // The automatic flag asked here may itself be a fallback. While it is on, a damaged parameter
    // has no effect and goes unreported.
    if (damaged && UsesLambda())
        issues.push_back({TabState::LambdaAttribute,
                          Stored(TabState::LambdaAttribute, element.GetAttribute(TabState::LambdaAttribute)) +
                              ", which is not a number from 0 up; " + NumberText::Shortest(defaults.Lambda) +
                              " is used"});
}

void TSettings1D::Store(XML::TElement& element) const {
    // The comparison is with what the element means when loaded, not with its text: a missing
    // method attribute and the default method count as equal, and nothing is written.
    const TSettings1D stored = Load(element);
    if (Method != stored.Method)
        if (const TMethodRow* row = MethodRow(Method))
            element.SetAttribute(TabState::MethodAttribute, row->Word);
    StoreBoundary(element, Boundaries1D(), Boundary, stored.Boundary);
    StoreSlope(element, TabState::SlopeAAttribute, SlopeA, stored.SlopeA);
    StoreSlope(element, TabState::SlopeBAttribute, SlopeB, stored.SlopeB);
    StoreExtrapolation(element, TabState::ExtrapolateAAttribute, ExtrapolateA, stored.ExtrapolateA);
    StoreExtrapolation(element, TabState::ExtrapolateBAttribute, ExtrapolateB, stored.ExtrapolateB);
    StoreLambda(element, stored);
}

void TSettings1D::StoreLambda(XML::TElement& element, const TSettings1D& stored) const {
    // A negative, infinite or NaN parameter is never written. A changed one is stored even while
    // the automatic choice is on, so it survives switching that off.
    if (std::isfinite(Lambda) && Lambda >= 0 && !SameSlope(Lambda, stored.Lambda))
        element.SetAttribute(TabState::LambdaAttribute, NumberText::Shortest(Lambda));
    if (AutomaticLambda != stored.AutomaticLambda)
        element.SetAttribute(TabState::AutomaticLambdaAttribute, AutomaticLambda ? Yes : No);
}

// ---------------------------------------------------------------------------
// 2D

TSettings2D TSettings2D::Load(const XML::TElement& element, TSettingsIssues* issues) {
    TSettings2D settings;
    settings.Boundary = StoredBoundary(element, Boundaries2D(), settings.Boundary);
    settings.OrderX = StoredOrder(element, TabState::OrderXAttribute);
    settings.OrderY = StoredOrder(element, TabState::OrderYAttribute);
    if (issues) *issues = settings.Issues(element);
    return settings;
}

// Here no setting makes another irrelevant, so all three attributes are checked every time. The
// boundary message names the first row of Boundaries2D, which is true as long as the default
// boundary of TSettings2D is that row.
TSettingsIssues TSettings2D::Issues(const XML::TElement& element) const {
    TSettingsIssues issues;
    if (auto text = ChoiceIssue(element, TabState::BoundaryAttribute, Boundaries2D(), Boundaries2D()[0].Word))
        issues.push_back({TabState::BoundaryAttribute, *text});
    for (const char* attribute : {TabState::OrderXAttribute, TabState::OrderYAttribute}) {
        bool damaged = false;
        StoredOrder(element, attribute, &damaged);
        if (damaged)
            issues.push_back({attribute, Stored(attribute, element.GetAttribute(attribute)) +
                                             ", which is not an order from 0 to " + std::to_string(MaxOrder) +
                                             "; 0 is used"});
    }
    return issues;
}

void TSettings2D::Store(XML::TElement& element) const {
    const TSettings2D stored = Load(element);
    StoreBoundary(element, Boundaries2D(), Boundary, stored.Boundary);
    // The eight-bit order is promoted to int by std::to_string, so 2 is stored as the digit "2",
    // not as a character code.
    if (OrderX != stored.OrderX) element.SetAttribute(TabState::OrderXAttribute, std::to_string(OrderX));
    if (OrderY != stored.OrderY) element.SetAttribute(TabState::OrderYAttribute, std::to_string(OrderY));
}

// Each issue text starts with its verb ("stores ..."), which the words put before it complete to a
// sentence. Lines are separated, not ended, by a line break; no issues give an empty text.
std::string IssuesText(const TSettingsIssues& issues) {
    std::string text;
    for (const TSettingsIssue& issue : issues)
        text += (text.empty() ? "" : "\n") + ("The tab " + issue.Text + ".");
    return text;
}
