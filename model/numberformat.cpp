#include "numberformat.h"

#include "numbertext.h"

void TakeNumberFormat(const QLocale& locale) {
    NumberText::SetUserSeparator(locale.decimalPoint().toStdString());
}
