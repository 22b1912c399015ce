// Numbers and text: the one place where the program turns an Extended into
// text and back. Nothing here reads the C library's locale (LC_NUMERIC) or
// Qt's, so no result depends on the machine it runs on. Two rules:
//  (1) What a person sees or types -- an edit field, a table cell, an axis
//      label, a message -- uses the user's decimal separator (UserSeparator,
//      taken once at start-up); a field accepts a full stop as well.
//  (2) What a program reads -- the collection file, CSV exports, the command
//      line's output, --format hex, samples -- always uses a full stop.
// A stored number may come from a machine of either kind: it is read with a
// full stop or a comma (an attribute or a cell holds one number, so a comma
// there is a decimal separator) and always written with a full stop.
// Thread-safe; SetUserSeparator is meant for start-up and tests.
#pragma once

#include "base/extended.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace NumberText {

// ---- number to text, with a full stop (rule 2) ----

// The shortest decimal that reads back as the same Extended ("0.1",
// "1e-05").
std::string Shortest(Extended value);
// The general format with at most `digits` significant digits: no trailing
// zeros, no thousands separators, no "-0"; very small and large magnitudes in
// exponent form without "+" or leading zeros ("1E-5", "1.5E20"). NaN and the
// infinities give "nan", "inf" and "-inf".
std::string General(Extended value, int digits = 15);
// 21 significant digits, enough to read an Extended back unchanged, in the
// form of C's "%.21Lg" ("0.383111543062200956872", 1e-5 as
// "9.99999999999999999995e-06"); "nan", "inf", "-inf".
std::string Digits21(Extended value);
// The exact bits as C99 hexadecimal floating point in the form of C's "%La"
// ("0xc.42732385830fec4p-5", "-0x8p-3"); "nan", "inf", "-inf".
std::string Hex(Extended value);
// The shortest decimal of at most 15 significant digits within halfWidth of
// value, in the general format: a dragged value keeps the digits its pixel
// resolves, not the noise below them. General(value) when halfWidth is not
// positive or value is not finite.
std::string Within(Extended value, Extended halfWidth);

// ---- text to number ----

// The decimal separators a text may use; each non-empty entry counts.
using TSeparators = std::initializer_list<std::string_view>;

// An optional sign, digits with at most one decimal separator (any of
// `separators`), an optional exponent (e or E); blanks around it are ignored.
// With `hex`, the form that Hex writes is taken as well. Infinities, NaN,
// values beyond the range of Extended and values that underflow to zero are
// rejected (false, value unchanged); subnormal values are taken. Reads every
// text the formatters above write for a finite value, bit for bit where they
// are exact.
bool Parse(std::string_view text, Extended& value, TSeparators separators = {"."}, bool hex = false);
// A stored number: a full stop or a comma.
bool ParseStored(std::string_view text, Extended& value);
// What a person typed: the user's separator or a full stop.
bool ParseTyped(std::string_view text, Extended& value);
// A number text (trimmed) with its decimal separator, one of `separators`,
// replaced by a full stop: the form in which it is stored. A text that is not
// a number with these separators comes back unchanged.
std::string WithFullStop(std::string_view text, TSeparators separators);
// A typed text in the stored form: WithFullStop with the user's separator
// and the full stop.
std::string TypedToStored(std::string_view typed);

// ---- what a person sees (rule 1) ----

// The user's decimal separator (UTF-8), "." until SetUserSeparator was called.
std::string_view UserSeparator();
// Takes the user's decimal separator; an empty one, or one that could be
// taken for part of a number (a digit, sign, exponent letter or blank), is a
// full stop.
void SetUserSeparator(std::string_view separator);
// A number text with a full stop (from the formatters above) as a person sees
// it: the full stop becomes the user's separator.
std::string Shown(std::string_view text);
// General(value, digits) as a person sees it.
std::string Shown(Extended value, int digits = 15);
// A stored or typed text as a field shows it: a number (with a full stop or a
// comma) gets the user's separator; any other text is shown as it is.
std::string ShownStored(std::string_view text);

} // namespace NumberText
