// The program-wide number format: one copy of the number settings of the
// user's locale (its decimal separator), taken at start-up, with which every
// number of an edit field or a table cell is converted. Text is read in full
// Extended precision; numbers are written with at most 15 significant digits.
// Not thread-safe: take the copy before threads start.
#pragma once

#include "extended.h"

#include <QLocale>
#include <QString>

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

// Text to number: an optional sign, digits with at most one decimal separator
// of `format`, an optional exponent (e or E); blanks around it are ignored.
// Thousands separators, a full stop under a comma format, infinities, NaN and
// values beyond the range of Extended are rejected (false, value unchanged).
bool TryStrToFloat(const QString& text, Extended& value, const TNumberFormat& format = NumberFormat());
// Number to text in the general format with at most 15 significant digits,
// without trailing zeros and without thousands separators; very small and
// large magnitudes in exponent form ("1E-5", "1.5E20").
QString FloatToStr(Extended value, const TNumberFormat& format = NumberFormat());
