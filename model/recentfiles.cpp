#include "model/recentfiles.h"

#include "model/safefile.h"

#include <QDir>
#include <QVariantList>

#include <cstdlib>

#include <unistd.h>

namespace RecentFiles {

namespace {

// Made absolute by joining, not by Qt's file information, which would turn
// bytes that are not UTF-8 into U+FFFD.
QString Absolute(const QString& fileName) {
    if (fileName.isEmpty() || fileName.startsWith(QLatin1Char('/'))) return QDir::cleanPath(fileName);
    char* current = ::getcwd(nullptr, 0);
    if (!current) return QDir::cleanPath(fileName);
    const QString folder = SafeFile::FromBytes(current);
    std::free(current);
    return QDir::cleanPath(folder + QLatin1Char('/') + fileName);
}

QStringList Cleaned(const QStringList& list) {
    QStringList cleaned;
    // The first mention of a path wins, so order is kept. After Add prepends to a full list of 8,
    // the ninth entry falls off here.
    for (const QString& entry : list)
        if (!entry.isEmpty() && !cleaned.contains(entry) && cleaned.size() < MaxCount) cleaned << entry;
    return cleaned;
}

// Kept as the names' bytes: a settings file holds text as UTF-8, which a
// byte name that is not UTF-8 would not survive.
QStringList Stored(QSettings& settings, const QStringList& list) {
    QVariantList bytes;
    for (const QString& entry : list)
        bytes << SafeFile::ToBytes(entry);
    settings.setValue(SettingsKey, bytes);
    return list;
}

} // namespace

QStringList Load(QSettings& settings) {
    // Lists of texts (as earlier versions kept them) are read as well.
    QStringList list;
    for (const QVariant& entry : settings.value(SettingsKey).toList())
        list << (entry.typeId() == QMetaType::QByteArray
                     ? SafeFile::FromBytes(entry.toByteArray().toStdString())
                     : entry.toString());
    return Cleaned(list);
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
