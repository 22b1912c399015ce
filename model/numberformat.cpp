/*
 * Hands the locale's decimal point to NumberText as a std::string.
 */
#include "model/numberformat.h"

#include "base/numbertext.h"

void TakeNumberFormat(const QLocale& locale) {
    NumberText::SetUserSeparator(locale.decimalPoint().toStdString());
}
