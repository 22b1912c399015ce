/*
 * Converts numbers between Extended and two kinds of text: the stored form with a full stop, and
 * the field form with the user's decimal separator. Reading number text goes through
 * TryStoredStrToFloat, which rewrites it to plain characters for from_chars, while finished text
 * comes from FloatToStoredStr. The QString functions convert the separator around these two. One
 * program-wide format is kept, filled by TakeNumberFormat or on the first call of NumberFormat.
 */
#include "numberformat.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include <locale.h>
#include <stdlib.h>

namespace {

std::optional<TNumberFormat>& NumberFormatCopy() {
    static std::optional<TNumberFormat> copy;
    return copy;
}

TNumberFormat FormatOf(const QLocale& locale) {
    TNumberFormat format;
    format.DecimalSeparator = locale.decimalPoint();
    // An empty separator would make FieldText delete the full stop, turning "1.5" into "15".
    if (format.DecimalSeparator.isEmpty()) format.DecimalSeparator = QStringLiteral(".");
    return format;
}

bool IsBlank(char c) {
    // Without the cast, bytes of UTF-8 text above 127 would be negative where char is signed, and
    // so count as blanks.
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// from_chars reports subnormal results as out of range; the C library reads
// them (in the "C" locale, whose decimal point is the full stop).
bool ReadSubnormal(const std::string& plain, Extended& value) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* stop = nullptr;
    const Extended parsed = strtold_l(plain.c_str(), &stop, cLocale);
    // Overflow gives infinity and complete underflow gives 0; both are refused and value stays
    // untouched.
    if (stop != plain.c_str() + plain.size() || !std::isfinite(parsed) || parsed == 0) return false;
    value = parsed;
    return true;
}

} // namespace

void TakeNumberFormat(const QLocale& locale) {
    NumberFormatCopy() = FormatOf(locale);
}

// The reference is to the kept copy itself, so a later TakeNumberFormat changes what its holders
// read.
const TNumberFormat& NumberFormat() {
    if (!NumberFormatCopy()) TakeNumberFormat();
    return *NumberFormatCopy();
}

TNumberFormat CurrentNumberFormat() {
    return FormatOf(QLocale::system());
}

bool TryStrToFloat(const QString& text, Extended& value, const TNumberFormat& format) {
    // The full stop is accepted beside the user's separator: with a comma, "1,5" and "1.5" both
    // read as 1.5, but "1.234,5" is refused.
    return TryStoredStrToFloat(text.toStdString(), value, format.DecimalSeparator.toStdString());
}

QString FloatToStr(Extended value, const TNumberFormat& format) {
    return FieldText(FloatToStoredStr(value), format);
}

std::string FloatToStoredStr(Extended value) {
    if (value == 0) value = 0; // no "-0"
    char buffer[64];
    // Fifteen significant digits hide binary rounding noise, so 0.1 gives "0.1"; a value needing
    // more digits does not read back exactly.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    // The exponent form of the general format: a capital E, a sign only when
    // negative, no leading zeros ("1E-5", "1E20").
    if (const std::size_t e = text.find('e'); e != std::string::npos) {
        std::size_t first = e + 1;
        const bool negative = text[first] == '-';
        if (text[first] == '+' || negative) ++first;
        // Stops before the last digit so that an exponent always keeps one: "1e-05" becomes
        // "1E-5".
        while (first + 1 < text.size() && text[first] == '0')
            ++first;
        text = text.substr(0, e) + (negative ? "E-" : "E") + text.substr(first);
    }
    return text;
}

bool TryStoredStrToFloat(std::string_view text, Extended& value, std::string_view userSeparator) {
    text = Trimmed(text);
    const bool otherSeparator = !userSeparator.empty() && userSeparator != ".";
    // Both a full stop and the user's separator: a grouping, not a number.
    if (otherSeparator && text.find('.') != std::string_view::npos &&
        text.find(userSeparator) != std::string_view::npos)
        return false;
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Compared as a whole because a separator may take several bytes in UTF-8. A repeated one,
        // as in "1,2,3", becomes "1.2.3" and fails below, where from_chars stops early.
        if (otherSeparator && text.substr(i).starts_with(userSeparator)) {
            plain += '.';
            i += userSeparator.size();
        } else if (IsNumberChar(text[i])) {
            plain += text[i++];
        } else {
            return false; // also "inf" and "nan", which from_chars would take
        }
    }
    const char* begin = plain.data();
    const char* end = begin + plain.size();
    // from_chars takes a minus but no plus; "+-1" must stay invalid.
    if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-') ++begin;
    Extended parsed = 0;
    const auto [stop, error] = std::from_chars(begin, end, parsed, std::chars_format::general);
    if (stop != end) return false;
    if (error == std::errc::result_out_of_range) return ReadSubnormal(std::string(begin, end), value);
    // Empty text ends here: stop equals end, but from_chars reports an invalid argument.
    if (error != std::errc() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

std::string StoredText(const QString& fieldText, const TNumberFormat& format) {
    std::string text(Trimmed(fieldText.toStdString()));
    Extended value = 0;
    const std::string separator = format.DecimalSeparator.toStdString();
    // Text that is not a number is returned trimmed but otherwise as typed. A number keeps its
    // digits too: "1,50" becomes "1.50", not "1.5".
    if (separator == "." || !TryStoredStrToFloat(text, value, separator)) return text;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, at + 1))
        text.replace(at, separator.size(), ".");
    return text;
}

QString FieldText(const std::string& storedText, const TNumberFormat& format) {
    QString text = QString::fromStdString(storedText);
    Extended value = 0;
    if (format.DecimalSeparator != QStringLiteral(".") && TryStoredStrToFloat(storedText, value, "."))
        text.replace(u'.', format.DecimalSeparator);
    return text;
}

// Tries 1 to 14 significant digits and takes the first rounding within halfWidth of value:
// 0.123456 with 0.001 rejects 0.1 and 0.12 and gives "0.123".
std::string ShortestStoredStr(Extended value, Extended halfWidth) {
    if (!(halfWidth > 0) || !std::isfinite(value)) return FloatToStoredStr(value);
    for (int digits = 1; digits < 15; ++digits) {
        char buffer[64];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, digits - 1);
        Extended rounded = 0;
        std::from_chars(buffer, result.ptr, rounded);
        if (std::fabs(rounded - value) <= halfWidth) return FloatToStoredStr(rounded);
    }
    return FloatToStoredStr(value);
}
