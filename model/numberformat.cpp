#include "numberformat.h"

#include <charconv>
#include <optional>
#include <string>

namespace {

std::optional<TNumberFormat>& NumberFormatCopy() {
    static std::optional<TNumberFormat> copy;
    return copy;
}

TNumberFormat FormatOf(const QLocale& locale) {
    TNumberFormat format;
    format.DecimalSeparator = locale.decimalPoint();
    if (format.DecimalSeparator.isEmpty()) format.DecimalSeparator = QStringLiteral(".");
    return format;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Checks [sign] digits [. digits] [e [sign] digits] with at least one mantissa
// digit; the decimal point is already a full stop.
bool IsPlainNumber(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && IsDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && IsDigit(s[i]))
            ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == s.size();
}

} // namespace

void TakeNumberFormat(const QLocale& locale) {
    NumberFormatCopy() = FormatOf(locale);
}

const TNumberFormat& NumberFormat() {
    if (!NumberFormatCopy()) TakeNumberFormat();
    return *NumberFormatCopy();
}

TNumberFormat CurrentNumberFormat() {
    return FormatOf(QLocale::system());
}

bool TryStrToFloat(const QString& text, Extended& value, const TNumberFormat& format) {
    const QString trimmed = text.trimmed();
    const QString& separator = format.DecimalSeparator;
    std::string plain;
    plain.reserve(std::size_t(trimmed.size()));
    for (qsizetype i = 0; i < trimmed.size();) {
        if (!separator.isEmpty() && QStringView(trimmed).sliced(i).startsWith(separator)) {
            plain += '.';
            i += separator.size();
            continue;
        }
        const QChar c = trimmed[i];
        // Only ASCII digits, signs and the exponent letter; a full stop under
        // another separator would be read as a thousands separator by users.
        if (c.unicode() > 127 || c == u'.') return false;
        plain += char(c.unicode());
        ++i;
    }
    if (!IsPlainNumber(plain)) return false;
    const char* begin = plain.data();
    if (*begin == '+') ++begin;
    Extended parsed = 0;
    const auto [end, error] = std::from_chars(begin, plain.data() + plain.size(), parsed);
    if (error != std::errc() || end != plain.data() + plain.size()) return false;
    value = parsed;
    return true;
}

QString FloatToStr(Extended value, const TNumberFormat& format) {
    if (value == 0) value = 0; // no "-0"
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string digits(buffer, result.ptr);
    // The exponent form of the general format: a capital E, a sign only when
    // negative, no leading zeros ("1E-5", "1E20").
    if (const std::size_t e = digits.find('e'); e != std::string::npos) {
        std::size_t first = e + 1;
        const bool negative = digits[first] == '-';
        if (digits[first] == '+' || negative) ++first;
        while (first + 1 < digits.size() && digits[first] == '0')
            ++first;
        digits = digits.substr(0, e) + (negative ? "E-" : "E") + digits.substr(first);
    }
    QString text = QString::fromLatin1(digits);
    if (format.DecimalSeparator != QStringLiteral(".")) text.replace(u'.', format.DecimalSeparator);
    return text;
}
