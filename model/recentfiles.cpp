/*
 * Keeps the list in the settings alone: each call loads it afresh, and Add and Remove write their
 * result back.
 */
#include "recentfiles.h"

#include <QFileInfo>

namespace RecentFiles {

namespace {

QString Absolute(const QString& fileName) {
    return fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath();
}

QStringList Cleaned(const QStringList& list) {
    QStringList cleaned;
    // The first mention of a path wins, so order is kept. After Add prepends to a full list of 8,
    // the ninth entry falls off here.
    for (const QString& entry : list)
        if (!entry.isEmpty() && !cleaned.contains(entry) && cleaned.size() < MaxCount) cleaned << entry;
    return cleaned;
}

QStringList Stored(QSettings& settings, const QStringList& list) {
    settings.setValue(SettingsKey, list);
    return list;
}

} // namespace

QStringList Load(QSettings& settings) {
    return Cleaned(settings.value(SettingsKey).toStringList());
}

QStringList Add(QSettings& settings, const QString& fileName) {
    QStringList list = Load(settings);
    const QString entry = Absolute(fileName);
    // An empty name leaves the settings unwritten.
    if (entry.isEmpty()) return list;
    list.removeAll(entry);
    list.prepend(entry);
    return Stored(settings, Cleaned(list));
}

QStringList Remove(QSettings& settings, const QString& fileName) {
    QStringList list = Load(settings);
    // Load does not make entries absolute, so the name is also removed as given.
    list.removeAll(fileName);
    list.removeAll(Absolute(fileName));
    return Stored(settings, list);
}

} // namespace RecentFiles
