// The program-wide number format: one copy of the number settings of the
// user's locale (its decimal separator), taken at start-up, with which every
// number of an edit field or a table cell is converted. Text is read in full
// Extended precision; numbers are written with at most 15 significant digits.
// Not thread-safe: take the copy before threads start.
#pragma once

#include "extended.h"

#include <QLocale>
#include <QString>

#include <string>
#include <string_view>

// The number settings that matter for converting field texts: the decimal
// separator. Digits are ASCII and no thousands separators are used.
struct TNumberFormat {
    QString DecimalSeparator = QStringLiteral(".");
};

// Takes the program-wide copy from `locale` (the user's locale at start-up).
// Later locale changes are not followed.
void TakeNumberFormat(const QLocale& locale = QLocale::system());
// The program-wide copy (taken from the system locale on first use when
// start-up did not take it explicitly).
const TNumberFormat& NumberFormat();
// The number settings of the system as they are now (for messages).
TNumberFormat CurrentNumberFormat();

// Text to number: an optional sign, digits with at most one decimal separator,
// an optional exponent (e or E); blanks around it are ignored. The separator
// is the one of `format` or a full stop (a text holding both is rejected, so
// "1.000,5" is never read as a thousands grouping). Infinities, NaN and values
// beyond the range of Extended are rejected (false, value unchanged);
// subnormal values such as 1e-4940 are taken.
bool TryStrToFloat(const QString& text, Extended& value, const TNumberFormat& format = NumberFormat());
// Number to text in the general format with at most 15 significant digits,
// without trailing zeros and without thousands separators; very small and
// large magnitudes in exponent form ("1E-5", "1.5E20").
QString FloatToStr(Extended value, const TNumberFormat& format = NumberFormat());

// ---- numbers in collection files ----
// Stored numbers are locale-independent: written with a full stop, read with a
// full stop or the user's separator, so files travel between locales.

// FloatToStr with a full stop.
std::string FloatToStoredStr(Extended value);
// TryStrToFloat on UTF-8 text with `userSeparator` (UTF-8) besides the full stop.
bool TryStoredStrToFloat(std::string_view text, Extended& value, std::string_view userSeparator);
// A field text in the stored form: trimmed, the user's separator of `format`
// replaced by a full stop (a text that is not a number is kept as typed).
std::string StoredText(const QString& fieldText, const TNumberFormat& format = NumberFormat());
// A stored text as a field shows it: the full stop becomes the separator of
// `format`.
QString FieldText(const std::string& storedText, const TNumberFormat& format = NumberFormat());
// The shortest decimal (at most 15 significant digits) within `halfWidth` of
// `value`, in the stored form: a dragged value keeps the digits its pixel
// resolves, not the pixel noise behind them.
std::string ShortestStoredStr(Extended value, Extended halfWidth);
