#include "base/numbertext.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>

#include <locale.h>
#include <stdlib.h>

namespace NumberText {

namespace {

// Room for any Extended in any of the formats (a subnormal in fixed notation
// would need more, but the general and shortest formats switch to exponent
// form long before).
constexpr std::size_t BufferSize = 128;

std::string NonFinite(Extended value) {
    if (std::isnan(value)) return "nan";
    return value < 0 ? "-inf" : "inf";
}

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The "C" locale of the C library, made once: the one locale the fallback
// below reads, whatever the program's own.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// from_chars reports subnormal results as out of range; the C library reads
// them in its "C" locale, whose decimal point is the full stop.
bool ReadSubnormal(const std::string& plain, Extended& value) {
    char* stop = nullptr;
    const Extended parsed = strtold_l(plain.c_str(), &stop, CLocale());
    if (stop != plain.c_str() + plain.size() || !std::isfinite(parsed) || parsed == 0) return false;
    value = parsed;
    return true;
}

// The plain text (full stop, no blanks) of a decimal number: digits, at most
// one separator, an exponent; anything else (letters, "inf", "nan", a second
// separator) makes it empty.
std::string PlainDecimal(std::string_view text, TSeparators separators) {
    std::string plain;
    plain.reserve(text.size());
    int points = 0;
    for (std::size_t i = 0; i < text.size();) {
        bool separator = false;
        for (std::string_view candidate : separators)
            if (!candidate.empty() && text.substr(i).starts_with(candidate)) {
                i += candidate.size();
                separator = true;
                break;
            }
        if (separator) {
            if (++points > 1) return {};
            plain += '.';
            continue;
        }
        const char c = text[i++];
        if (!IsDigit(c) && c != 'e' && c != 'E' && c != '+' && c != '-') return {};
        plain += c;
    }
    return plain;
}

// A decimal or hexadecimal significand and exponent without the sign.
bool ReadUnsigned(const std::string& plain, Extended& value, std::chars_format format) {
    const char* begin = plain.data();
    const char* end = begin + plain.size();
    // from_chars takes no sign here: the caller took it.
    if (begin == end || *begin == '+' || *begin == '-') return false;
    Extended parsed = 0;
    const auto [stop, error] = std::from_chars(begin, end, parsed, format);
    if (stop != end) return false;
    if (error == std::errc::result_out_of_range)
        return ReadSubnormal(format == std::chars_format::hex ? "0x" + plain : plain, value);
    if (error != std::errc() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

std::atomic<const std::string*>& UserSeparatorSlot() {
    static std::atomic<const std::string*> slot{nullptr};
    return slot;
}

// Separators live as long as the program, so that a reader on another thread
// never sees one freed.
const std::string& Interned(std::string_view text) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> pool;
    const std::lock_guard lock(mutex);
    return *pool.emplace(text).first;
}

// A number text with its decimal point, if any, replaced by `separator`.
std::string Replaced(std::string_view text, std::string_view separator) {
    std::string shown(text);
    if (separator == ".") return shown;
    if (const std::size_t point = shown.find('.'); point != std::string::npos)
        shown.replace(point, 1, separator);
    return shown;
}

} // namespace

// ---- number to text

std::string Shortest(Extended value) {
    if (!std::isfinite(value)) return NonFinite(value);
    char text[BufferSize];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string General(Extended value, int digits) {
    if (!std::isfinite(value)) return NonFinite(value);
    if (value == 0) value = 0; // no "-0"
    char buffer[BufferSize];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, std::max(digits, 1));
    std::string text(buffer, result.ptr);
    // The exponent form: a capital E, a sign only when negative, no leading
    // zeros ("1E-5", "1E20").
    if (const std::size_t e = text.find('e'); e != std::string::npos) {
        std::size_t first = e + 1;
        const bool negative = text[first] == '-';
        if (text[first] == '+' || negative) ++first;
        while (first + 1 < text.size() && text[first] == '0')
            ++first;
        text = text.substr(0, e) + (negative ? "E-" : "E") + text.substr(first);
    }
    return text;
}

std::string Digits21(Extended value) {
    if (!std::isfinite(value)) return NonFinite(value);
    // to_chars with a precision writes what printf("%.*Lg") writes in the
    // "C" locale.
    char text[BufferSize];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 21);
    return std::string(text, result.ptr);
}

std::string Hex(Extended value) {
    if (!std::isfinite(value)) return NonFinite(value);
    // to_chars writes the digits of "%La" without the "0x" (leading digit
    // 8 to f: the x87 format's explicit integer bit starts the significand).
    char text[BufferSize];
    const auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::hex);
    return std::string(std::signbit(value) ? "-0x" : "0x") + std::string(text, result.ptr);
}

std::string Within(Extended value, Extended halfWidth) {
    if (!(halfWidth > 0) || !std::isfinite(value)) return General(value);
    for (int digits = 1; digits < 15; ++digits) {
        char buffer[BufferSize];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, digits - 1);
        Extended rounded = 0;
        std::from_chars(buffer, result.ptr, rounded);
        if (std::fabs(rounded - value) <= halfWidth) return General(rounded);
    }
    return General(value);
}

// ---- text to number

bool Parse(std::string_view text, Extended& value, TSeparators separators, bool hex) {
    text = Trimmed(text);
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    Extended parsed = 0;
    if (hex && body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        // The form Hex writes: hexadecimal digits, a full stop, a binary
        // exponent.
        body.remove_prefix(2);
        std::string plain;
        int points = 0;
        bool exponent = false;
        for (const char c : body) {
            if (c == 'p' || c == 'P') {
                if (exponent) return false;
                exponent = true;
            } else if (c == '.' && !exponent) {
                if (++points > 1) return false;
            } else if (!(exponent ? IsDigit(c) || c == '+' || c == '-' : IsHexDigit(c))) {
                return false;
            }
            plain += c;
        }
        if (!ReadUnsigned(plain, parsed, std::chars_format::hex)) return false;
    } else {
        const std::string plain = PlainDecimal(body, separators);
        if (!ReadUnsigned(plain, parsed, std::chars_format::general)) return false;
    }
    value = negative ? -parsed : parsed;
    return true;
}

bool ParseStored(std::string_view text, Extended& value) {
    return Parse(text, value, {".", ","});
}

bool ParseTyped(std::string_view text, Extended& value) {
    return Parse(text, value, {UserSeparator(), "."});
}

std::string WithFullStop(std::string_view text, TSeparators separators) {
    Extended value = 0;
    if (!Parse(text, value, separators)) return std::string(text);
    std::string stored(Trimmed(text));
    for (std::string_view separator : separators) {
        if (separator.empty() || separator == ".") continue;
        if (const std::size_t at = stored.find(separator); at != std::string::npos) {
            stored.replace(at, separator.size(), ".");
            break;
        }
    }
    return stored;
}

std::string TypedToStored(std::string_view typed) {
    return WithFullStop(typed, {UserSeparator(), "."});
}

// ---- what a person sees

std::string_view UserSeparator() {
    const std::string* separator = UserSeparatorSlot().load(std::memory_order_acquire);
    return separator ? std::string_view(*separator) : std::string_view(".");
}

void SetUserSeparator(std::string_view separator) {
    const bool usable = !separator.empty() &&
                        separator.find_first_of("0123456789+-eE") == std::string::npos &&
                        std::none_of(separator.begin(), separator.end(), IsBlank);
    UserSeparatorSlot().store(&Interned(usable ? separator : "."), std::memory_order_release);
}

std::string Shown(std::string_view text) {
    return Replaced(text, UserSeparator());
}

std::string Shown(Extended value, int digits) {
    return Shown(General(value, digits));
}

std::string ShownStored(std::string_view text) {
    const std::string_view separator = UserSeparator();
    Extended value = 0;
    if (!Parse(text, value, {".", ",", separator})) return std::string(text);
    std::string shown(text);
    for (std::string_view from : {std::string_view("."), std::string_view(",")})
        if (from != separator)
            if (const std::size_t at = shown.find(from); at != std::string::npos) {
                shown.replace(at, from.size(), separator);
                break;
            }
    return shown;
}

} // namespace NumberText
