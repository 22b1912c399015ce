// The recent-files list in a settings file of a temporary folder: most recent
// first, each file once, at most eight, relative names made absolute, removal.
#include "model/recentfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

class TRecentFilesTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString File(int i) const { return dir.filePath(QStringLiteral("c%1.xml").arg(i)); }
    QSettings Settings() const { return QSettings(dir.filePath("settings.ini"), QSettings::IniFormat); }
};

TEST_F(TRecentFilesTest, MostRecentFirstEachOnceAtMostEight) {
    ASSERT_TRUE(dir.isValid());
    {
        QSettings settings = Settings();
        EXPECT_TRUE(RecentFiles::Load(settings).isEmpty());
        for (int i = 1; i <= 10; ++i)
            RecentFiles::Add(settings, File(i));
        // Using c5 again moves it to the front without a second entry.
        const QStringList list = RecentFiles::Add(settings, File(5));
        const QStringList expected{File(5), File(10), File(9), File(8), File(7), File(6), File(4), File(3)};
        EXPECT_EQ(list, expected);
    }
    // The list outlives the settings object: it is in the file.
    QSettings settings = Settings();
    const QStringList stored = RecentFiles::Load(settings);
    ASSERT_EQ(stored.size(), RecentFiles::MaxCount);
    EXPECT_EQ(stored.front(), File(5));
    EXPECT_EQ(stored.back(), File(3));
}

TEST_F(TRecentFilesTest, RelativeNamesBecomeAbsoluteAndRemovalWorksEitherWay) {
    ASSERT_TRUE(dir.isValid());
    QSettings settings = Settings();
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    RecentFiles::Add(settings, QStringLiteral("relative.xml"));
    RecentFiles::Add(settings, QString()); // nothing to add
    QDir::setCurrent(current);
    EXPECT_EQ(RecentFiles::Load(settings), QStringList{dir.filePath("relative.xml")});

    RecentFiles::Add(settings, File(1));
    EXPECT_EQ(RecentFiles::Remove(settings, dir.filePath("relative.xml")), QStringList{File(1)});
    EXPECT_EQ(RecentFiles::Load(settings), QStringList{File(1)});
}

TEST_F(TRecentFilesTest, DamagedStoredListIsCleaned) {
    ASSERT_TRUE(dir.isValid());
    QSettings settings = Settings();
    QStringList stored{QString(), File(1), File(1)};
    for (int i = 2; i <= 12; ++i)
        stored << File(i);
    settings.setValue(RecentFiles::SettingsKey, stored);
    const QStringList list = RecentFiles::Load(settings);
    ASSERT_EQ(list.size(), RecentFiles::MaxCount);
    EXPECT_EQ(list.front(), File(1));
    EXPECT_EQ(list.back(), File(8));
}

} // namespace
