// The collection files used last (opened or saved), most recent first, at
// most MaxCount, kept in the user's settings under one key. Files are kept as
// absolute paths; the same file is listed once. No widgets; user-interface
// thread only (QSettings is not shared across threads here).
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

namespace RecentFiles {

inline constexpr int MaxCount = 8;
inline constexpr const char* SettingsKey = "recentFiles";

// The list as stored: empty entries and duplicates dropped, cut to MaxCount.
QStringList Load(QSettings& settings);
// fileName (made absolute) put first, an earlier mention of it removed, the
// list cut to MaxCount; stored and returned.
QStringList Add(QSettings& settings, const QString& fileName);
// The list without fileName; stored and returned.
QStringList Remove(QSettings& settings, const QString& fileName);

} // namespace RecentFiles
