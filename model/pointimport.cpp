/*
 * Turns the text of a table of points into point texts for TInterpolation1DimModel, or into
 * messages about its bad lines. ReadPointsCsv walks the text once; the first line that is not
 * blank settles the field separator and the columns for all rows. Each row is split, its field
 * count checked, then its fields, the helpers passing views of the caller's text. A result holds
 * points or errors, never both, and BadLinesText shortens the errors for display.
 */
#include "model/pointimport.h"

#include <charconv>
#include <optional>
#include <tuple>

namespace {

// The carriage return counts as a blank, so a line cut at '\n' loses the '\r' of a CR LF ending
// here.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A field without its surrounding blanks and one pair of double quotes.
std::string_view Field(std::string_view text) {
    text = Trimmed(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = Trimmed(text.substr(1, text.size() - 2));
    return text;
}

// Empty fields are kept: "1;;2" yields "1", "" and "2". The result thus holds at least one field,
// so the caller may read fields[0] unchecked.
std::vector<std::string_view> SplitFields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = line.find(separator, start);
        fields.push_back(Field(line.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

// The separator the first line uses: a semicolon or a tab before a comma,
// since a comma may be the decimal separator of such files.
char FieldSeparator(std::string_view line) {
    if (line.find(';') != std::string_view::npos) return ';';
    if (line.find('\t') != std::string_view::npos) return '\t';
    return ',';
}

QString Quoted(std::string_view text) {
    return "\"" + QString::fromUtf8(text.data(), qsizetype(text.size())) + "\"";
}

// from_chars stops at the first character that is no digit, so the test of end refuses "2.5"; "-1"
// is read but fails the range test.
std::optional<int> ReadOrder(std::string_view text) {
    int d = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (error != std::errc() || end != text.data() + text.size() || d < 0 ||
        d > TInterpolation1DimModel::MaxDerivation)
        return std::nullopt;
    return d;
}

struct TColumns {
    std::size_t Count = 0; // 0: two or three without a header
    // The index of the order column; unset when a header names none.
    std::optional<std::size_t> D;
};

} // namespace

// With 25 errors, 20 are shown and the last line counts the other 5; up to 20 appear in full.
QString BadLinesText(const QStringList& errors) {
    constexpr int Shown = 20;
    QString text = errors.mid(0, Shown).join('\n');
    if (errors.size() > Shown)
        text += QStringLiteral("\n… and %1 more bad lines.").arg(errors.size() - Shown);
    return text;
}

TPointImport ReadPointsCsv(std::string_view text, std::string_view userSeparator) {
    TPointImport result;
    // A comma within a field is a decimal separator: where commas separate
    // the fields, no field holds one.
    const NumberText::TSeparators decimals = {".", ",", userSeparator};
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3); // a byte order mark
    std::optional<char> fieldSeparator;
    TColumns columns;
    int lineNumber = 0;
    // A last line without '\n' sets start to size + 1, which ends the loop; after a final '\n' one
    // empty line follows and is skipped.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        // Counted before blank lines are skipped, so messages give the line's number in the file.
        ++lineNumber;
        if (line.empty()) continue;
        const QString where = QStringLiteral("Line %1: ").arg(lineNumber);
        // An unset separator marks that no line has been read yet, so this must be taken before
        // the next step sets it.
        const bool first = !fieldSeparator;
        if (first) fieldSeparator = FieldSeparator(line);
        const std::vector<std::string_view> fields = SplitFields(line, *fieldSeparator);
        Extended value = 0;
        if (first && !NumberText::Parse(fields[0], value, decimals)) {
            // A header: it names the columns.
            columns.Count = fields.size();
            if (fields.size() < 2) {
                // No column is known: no row could be read.
                result.Errors << where + "the header needs the columns x and y.";
                return result;
            }
            for (std::size_t column = 2; column < fields.size(); ++column)
                if (fields[column] == "d" || fields[column] == "D") columns.D = column;
            continue;
        }
        // No header: the order, if present, is the third field, and rows of two and three fields
        // may mix.
        if (first) columns = {0, 2};
        const bool countOk =
            columns.Count ? fields.size() == columns.Count : fields.size() == 2 || fields.size() == 3;
        if (!countOk) {
            const QString expected = columns.Count
                                         ? QStringLiteral("expected %1 columns").arg(columns.Count)
                                         : QStringLiteral("expected the columns x, y and optionally d");
            result.Errors << where + expected + QStringLiteral(", found %1.").arg(fields.size());
            continue;
        }
        TInterpolation1DimModel::TPointText point;
        QStringList problems;
        // Both columns are checked, so one message can report a bad x and a bad y; the count test
        // above ensures that both fields exist.
        for (const auto& [column, name, target] :
             {std::tuple{std::size_t(0), "x", &point.X}, std::tuple{std::size_t(1), "y", &point.Y}}) {
            // The value serves only as a check: the point receives text, not the parsed number.
            if (NumberText::Parse(fields[column], value, decimals))
                *target = NumberText::WithFullStop(fields[column], decimals);
            else
                problems << QStringLiteral("%1 is not a number: %2").arg(name, Quoted(fields[column]));
        }
        if (columns.D && *columns.D < fields.size()) {
            if (const std::optional<int> d = ReadOrder(fields[*columns.D]))
                point.D = *d;
            else
                problems << QStringLiteral("d is not a whole number from 0 to %1: %2")
                                .arg(TInterpolation1DimModel::MaxDerivation)
                                .arg(Quoted(fields[*columns.D]));
        }
        if (!problems.isEmpty()) {
            result.Errors << where + problems.join("; ") + ".";
            continue;
        }
        // After the first error no more points are collected, but the remaining rows are still
        // checked so that their errors are listed too.
        if (result.Errors.isEmpty()) result.Points.push_back(std::move(point));
    }
    if (result.Errors.isEmpty() && result.Points.empty())
        result.Errors << QStringLiteral("The file holds no points.");
    // Nothing is taken from a file with a bad row.
    if (!result.Errors.isEmpty()) result.Points.clear();
    return result;
}
