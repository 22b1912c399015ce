// The program-wide number format: the user's decimal separator taken from a
// Qt locale into the number-text unit.
#include "base/numbertext.h"
#include "model/numberformat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NumberFormat, TheCopyFollowsTheLocaleGiven) {
    const std::string saved(NumberText::UserSeparator());
    TakeNumberFormat(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(NumberText::UserSeparator(), ",");
    EXPECT_EQ(NumberText::Shown(0.25L), "0,25");
    Extended value = 0;
    EXPECT_TRUE(NumberText::ParseTyped("0,5", value));
    EXPECT_EQ(value, 0.5L);
    TakeNumberFormat(QLocale::c());
    EXPECT_EQ(NumberText::UserSeparator(), ".");
    EXPECT_EQ(NumberText::Shown(0.25L), "0.25");
    NumberText::SetUserSeparator(saved);
}

} // namespace
