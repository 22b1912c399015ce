/*
 * Surrounds a main-window test with what it needs: scripted dialogs, a fresh folder, files and a
 * shown window. The dialog script and the folder are renewed per test function, so Begin and Renew
 * come before any use of them. The collection writers build their bytes and leave the writing to
 * WriteFile.
 */
#include "tests/support/windowtest.h"

#include "shell/gui.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

void TDialogsScript::Begin() {
    auto script = std::make_unique<TScriptedDialogs>();
    // The pointer is taken before the move, which leaves `script` null.
    script_ = script.get();
    SetDialogs(std::move(script));
}

void TDialogsScript::End() {
    SetDialogs(nullptr);
    script_ = nullptr;
}

bool TTestFolder::Renew() {
    // The new folder is made before the old one is deleted.
    dir_ = std::make_unique<QTemporaryDir>();
    return dir_->isValid();
}

QString TTestFolder::Path() const {
    return dir_->path();
}

QString TTestFolder::Path(const QString& name) const {
    return dir_->filePath(name);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // QFAIL leaves only this function, so WriteLines and WriteCollection still return their path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        QFAIL(qPrintable("cannot write " + path));
}

QString WriteLines(const QString& path, const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    WriteFile(path, bytes);
    return path;
}

QString WriteCollection(const QString& path, const QByteArray& tabs) {
    WriteFile(path, "<GUITABS>" + tabs + "</GUITABS>\r\n");
    return path;
}

bool ShowExposed(QWidget& window) {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

std::unique_ptr<TFormMain> OpenShown(const QString& file) {
    auto form = std::make_unique<TFormMain>(file);
    if (!ShowExposed(*form)) return nullptr;
    return form;
}

void FinishHandler() {
    // Processing events by hand does not run deferred deletions; they have to be asked for by
    // type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
