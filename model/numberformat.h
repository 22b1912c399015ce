// The program-wide number format: the user's decimal separator, taken from a
// Qt locale once at start-up and handed to the number-text unit, through
// which every number of a field, a table cell, an axis label or a message is
// converted (see numbertext.h for the two rules). Later locale changes are not
// followed. Not thread-safe: take the copy before threads start.
#pragma once

#include <QLocale>

// Takes the user's decimal separator from `locale` (the user's locale at
// start-up).
void TakeNumberFormat(const QLocale& locale = QLocale::system());
