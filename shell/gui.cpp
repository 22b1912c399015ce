#include "shell/gui.h"

#include "ui_FormMain.h"

#include "base/exception.h"
#include "model/collection.h"
#include "model/recentfiles.h"
#include "shell/export.h"
#include "shell/help.h"
#include "shell/import.h"
#include "shell/workbench.h"
#include "uibase/dialogs.h"
#include "uibase/guitabbase.h"
#include "xml/xmlUtil.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString EmptyHintText =
    QStringLiteral("This collection holds no function yet.\n\nTo start, choose function → add new function… "
                   "and a tab type,\nor open a collection with File → open (examples/ holds samples).");

const QString FileFilter = QStringLiteral("Quovara files (*.xml)");
const QString ChangesTitle = QStringLiteral("Changes");
// The client area of the window as laid out: 842 x 570 below the menu bar.
constexpr int ClientWidth = 842;
constexpr int ClientHeight = 570;

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A file name in a message: quoted, bytes that are not UTF-8 shown as such.
QString QuotedName(const QString& fileName) {
    return Quoted(SafeFile::Shown(fileName));
}

// A name typed without extension gets the collections' one.
QString WithXmlExtension(const QString& fileName) {
    if (!QFileInfo(fileName).suffix().isEmpty()) return fileName;
    return fileName + (fileName.endsWith(QLatin1Char('.')) ? QStringLiteral("xml") : QStringLiteral(".xml"));
}

// Everything reading one file has to say, as the text of one message box:
// the reader's messages with their lines, then the failure and its cause.
QString ReadReport(const QString& fileName, const Collection::TReadResult& read) {
    QStringList parts;
    if (!read.Messages.empty()) {
        QString list = QStringLiteral("Messages while reading ") + QuotedName(fileName) + QLatin1Char(':');
        for (const Collection::TMessage& message : read.Messages) {
            list += QLatin1Char('\n');
            if (message.Line > 0) list += QStringLiteral("Line %1: ").arg(message.Line);
            list += QString::fromStdString(message.Text);
        }
        parts << list;
    }
    if (read.Failed) {
        QString failure = QStringLiteral("Cannot read file ") + QuotedName(fileName) + QStringLiteral("!");
        if (!read.Error.empty()) failure += QLatin1Char('\n') + QString::fromStdString(read.Error);
        parts << failure;
    }
    if (read.Incomplete) {
        QString missing =
            QStringLiteral("The file ") + QuotedName(fileName) + QStringLiteral(" is incomplete:");
        for (const std::string& text : read.Missing)
            missing += QLatin1Char('\n') + QString::fromStdString(text);
        missing += QStringLiteral("\nWhat it holds is shown; saving asks for a new name, so that the file "
                                  "keeps what could not be read.");
        parts << missing;
    }
    return parts.join(QStringLiteral("\n\n"));
}

// Holds a discarded document until the tabs that refer to its elements are
// gone; it is released after them (deferred deletion keeps posting order).
class TDocumentKeeper : public QObject {
public:
    TDocumentKeeper(std::unique_ptr<XML::TDocument> document, QObject* parent)
        : QObject(parent), document_(std::move(document)) {}

private:
    std::unique_ptr<XML::TDocument> document_;
};

} // namespace

// Watches the document node: its observers hear of every change of its flags,
// which is exactly when the unsaved-changes mark of the title may change.
class TDocumentWatch : public XML::IObserver {
public:
    explicit TDocumentWatch(TFormMain& form) : form_(form) {}
    void ObservedChanged(XML::TNode* /*sender*/, XML::TObserveEvent event, void* /*data*/) override {
        // Reading a file notifies once per byte of text: refresh the title only
        // when the unsaved-changes state it shows is out of date.
        if (event == XML::TObserveEvent::changed && form_.HasChanges() != form_.isWindowModified())
            form_.UpdateTitle();
    }

private:
    TFormMain& form_;
};

// ---------------------------------------------------------------------------
// Application object and uncaught errors

void ShowUncaughtError(const std::exception& error) {
    Dialogs().ShowMessage(QString::fromUtf8(error.what()));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Quovara"));
    setOrganizationName(QStringLiteral("Quovara")); // where the recent files are kept
    XML::SetMessageSink(
        [](const std::string& message) { Dialogs().ShowMessage(QString::fromStdString(message)); });
}

TApplication::~TApplication() {
    XML::SetMessageSink({});
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowUncaughtError(error);
    } catch (...) {
        ShowUncaughtError(Exception("Unknown error!"));
    }
    return false;
}

// ---------------------------------------------------------------------------
// Main window

TFormMain::TFormMain(const QString& commandLineFile, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::FormMain>()),
      watch_(std::make_unique<TDocumentWatch>(*this)) {
    ui->setupUi(this);
    // The status bar tells the values under the pointer of a graph.
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    resize(ClientWidth, ClientHeight + ui->MainMenu1->sizeHint().height() + statusBar()->sizeHint().height());

    Bind(ui->MenuItem9, &TFormMain::newClick);
    Bind(ui->MenuItem2, &TFormMain::open);
    Bind(ui->MenuItem3, &TFormMain::save);
    Bind(ui->MenuItem4, &TFormMain::save);
    Bind(ui->MenuItem5, &TFormMain::closeClick);
    Bind(ui->MenuItem8, &TFormMain::deleteFunction);
    AddExportMenu(*this);
    AddEditMenu();
    AddImportMenu(*this);
    AddRecentFilesMenu(*this);
    AddViewMenu(*this);
    AddHelpMenu(*this);
    EnableTabRename(*this);
    connect(ui->TabControl1, &QTabBar::currentChanged, this,
            [this] { RunHandler([this] { selectTab(ui->TabControl1); }); });

    // An error while opening the command-line file is reported like any
    // uncaught error; the window still comes up with what was read.
    RunHandler([&] { FormCreate(commandLineFile); });
    // Once FormCreate has listed the tab types.
    AddKeyboardAccess(*this);
}

TFormMain::~TFormMain() {
    qApp->removeEventFilter(this);
    History.SetOnChange(nullptr);
    FormDestroy();
}

void TFormMain::AddEditMenu() {
    auto* menu = new QMenu(QStringLiteral("Edit"), this);
    menu->setObjectName(QStringLiteral("EditMenu"));
    ui->MainMenu1->insertMenu(ui->MenuItem6->menuAction(), menu);
    UndoAction = menu->addAction(QStringLiteral("Undo"));
    UndoAction->setObjectName(QStringLiteral("UndoAction"));
    UndoAction->setShortcuts(QKeySequence::Undo);
    RedoAction = menu->addAction(QStringLiteral("Redo"));
    RedoAction->setObjectName(QStringLiteral("RedoAction"));
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const QKeySequence& key :
         {QKeySequence(QStringLiteral("Ctrl+Shift+Z")), QKeySequence(QStringLiteral("Ctrl+Y"))})
        if (!redoKeys.contains(key)) redoKeys << key;
    RedoAction->setShortcuts(redoKeys);
    Bind(UndoAction, &TFormMain::undoClick);
    Bind(RedoAction, &TFormMain::redoClick);
    History.SetOnChange([this] { UpdateEditMenu(); });
    UpdateEditMenu();
    qApp->installEventFilter(this);
}

void TFormMain::UpdateEditMenu() {
    const std::string undoName = History.UndoName(), redoName = History.RedoName();
    UndoAction->setEnabled(History.CanUndo());
    UndoAction->setText(undoName.empty() ? QStringLiteral("Undo")
                                         : QStringLiteral("Undo ") + QString::fromStdString(undoName));
    RedoAction->setEnabled(History.CanRedo());
    RedoAction->setText(redoName.empty() ? QStringLiteral("Redo")
                                         : QStringLiteral("Redo ") + QString::fromStdString(redoName));
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::FocusIn:
        History.BreakMerge();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

template <class Handler> void TFormMain::RunHandler(Handler&& handler) {
    RunGuarded(handler);
    UpdateTitle();
    UpdateEmptyHint();
}

void TFormMain::UpdateEmptyHint() {
    if (!emptyHint_) {
        emptyHint_ = new QLabel(EmptyHintText, ui->TabArea);
        emptyHint_->setObjectName(QStringLiteral("EmptyHint"));
        emptyHint_->setAlignment(Qt::AlignCenter);
        emptyHint_->setWordWrap(true);
        ui->TabAreaLayout->addWidget(emptyHint_, 0, 0);
    }
    emptyHint_->setVisible(Tabs.isEmpty());
}

void TFormMain::Bind(QAction* item, void (TFormMain::*handler)(QObject*)) {
    connect(item, &QAction::triggered, this,
            [this, item, handler] { RunHandler([&] { (this->*handler)(item); }); });
}

void TFormMain::UpdateTitle() {
    // The caption is exactly "Quovara" for an unnamed, unchanged collection;
    // Qt shows the placeholder [*] as the unsaved-changes mark.
    const bool changed = HasChanges();
    const QString mark = changed ? QStringLiteral("[*]") : QString();
    const QString shown = SafeFile::Shown(SafeFile::BaseName(FileName));
    setWindowTitle(shown.isEmpty() ? QStringLiteral("Quovara") + mark
                                   : shown + mark + QStringLiteral(" - Quovara"));
    setWindowModified(changed);
}

QString TabStripText(const QString& caption) {
    return QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString TFormMain::DialogFolder() const {
    QString file = FileName;
    if (file.isEmpty()) {
        QSettings settings;
        file = RecentFiles::Load(settings).value(0);
    }
    if (file.isEmpty()) return {};
    const QFileInfo info(file);
    return info.absoluteDir().exists() ? info.absolutePath() : QString();
}

bool TFormMain::HasChanges() const {
    return Document && Document->Changes() != 0;
}

void TFormMain::FormCreate(const QString& commandLineFile) {
    Tabs.clear();
    for (int index = 0; index < GuiTypeCount(); ++index) {
        const TGuiType type = GetGuiType(index);
        auto* item = new QAction(type.Name, this);
        item->setToolTip(type.Description);
        item->setStatusTip(type.Description);
        ui->MenuItem7->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { RunHandler([&] { addFunction(item); }); });
    }
    Document.reset();
    if (!commandLineFile.isEmpty()) {
        FileName = commandLineFile;
        open(this);
    } else {
        CloseDocument(false);
    }
}

bool TFormMain::AskToSave(QObject* sender) {
    if (!HasChanges()) return true;
    switch (Dialogs().Question(ChangesTitle, QStringLiteral("Do you wish to save changes on current file?"),
                               IDialogs::Buttons::YesNoAbort)) {
    case IDialogs::Answer::Abort:
        return false;
    case IDialogs::Answer::Yes:
        // A cancelled or failed save stops the action: the changes would be lost.
        return SaveDocument(sender);
    default:
        return true;
    }
}

void TFormMain::CloseDocument(bool keepNoDocument) {
    const bool hadTabs = !Tabs.isEmpty();
    for (TGuiTab* tab : Tabs) {
        tab->hide();
        tab->deleteLater();
    }
    Tabs.clear();
    while (ui->TabControl1->count() > 0)
        ui->TabControl1->removeTab(ui->TabControl1->count() - 1);

    History.Attach(nullptr);
    if (Document) {
        Document->DetachObserver(watch_.get());
        // The discarded tabs still point into the document until they are gone.
        if (hadTabs)
            (new TDocumentKeeper(std::move(Document), this))->deleteLater();
        else
            Document.reset();
    }
    FileName.clear();
    readIncomplete_ = false;
    unsavedSinceRead_ = true;
    writePath_.clear();
    diskIdentity_ = {};

    if (!keepNoDocument) {
        Document = std::make_unique<XML::TDocument>();
        Document->ResetChanges();
        Document->AttachObserver(watch_.get());
        History.Attach(Document.get());
    }
}

void TFormMain::newClick(QObject* sender) {
    if (!AskToSave(sender)) return;
    CloseDocument(false);
}

void TFormMain::open(QObject* sender) {
    // Without changes, the current name is opened again unless File / open asks.
    const bool keepName = !HasChanges();
    if (!AskToSave(sender)) return;
    QString fileName = keepName ? FileName : QString();
    // The dialog comes before the current collection is closed, so that
    // cancelling it changes nothing.
    if (fileName.isEmpty() || sender == ui->MenuItem2) {
        const std::optional<QString> chosen = Dialogs().OpenFileName(FileFilter, DialogFolder());
        if (!chosen) return;
        fileName = *chosen;
    }
    CloseDocument(false);
    FileName = fileName;
    // Reading and making the tabs are no steps: the history starts after them.
    History.Attach(nullptr);

    // A symbolic link standing there now is followed by every save; one that
    // takes the file's place later is not.
    const QString writePath = SafeFile::IdentityOf(FileName).Link ? SafeFile::Resolved(FileName) : FileName;
    const Collection::TReadResult read = Collection::Read(FileName, *Document);
    TakeFile(FileName, writePath, read.Identity);
    // Whatever was read stays; the tabs found in it are created below. A file
    // that exists but was not read whole must not be overwritten by a save.
    readIncomplete_ = (read.Failed || read.Incomplete) && SafeFile::Exists(FileName);
    if (const QString report = ReadReport(FileName, read); !report.isEmpty()) Dialogs().ShowMessage(report);

    for (XML::TElement* element : Collection::TabElements(*Document)) {
        // A tab that cannot be made from its element is reported and left
        // out; its element is put back as it was read, so a save keeps it.
        std::unique_ptr<XML::TNode> original = XML::ExactCopy(*element);
        try {
            CreateTab(element);
        } catch (const std::exception& error) {
            ShowUncaughtError(error);
            XML::TElement* container = element->Parent();
            container->InsertChild(std::move(original), element);
            container->RemoveChild(element);
        }
    }
    Document->ResetChanges();
    History.Attach(Document.get());
    if (!read.Failed && !read.Incomplete) emit CollectionFileUsed(FileName);
}

void TFormMain::OpenFile(QObject* sender, const QString& fileName) {
    if (!AskToSave(sender)) return;
    // Saved or discarded: open then takes the name without a dialog.
    CloseDocument(false);
    FileName = fileName;
    open(this);
}

void TFormMain::save(QObject* sender) {
    SaveDocument(sender);
}

bool TFormMain::SaveDocument(QObject* sender) {
    QString target = FileName;
    QString writePath = writePath_;
    bool ask = FileName.isEmpty() || sender == ui->MenuItem4;
    if (!ask && readIncomplete_) {
        Dialogs().ShowMessage(QStringLiteral("The file ") + QuotedName(FileName) +
                              QStringLiteral(" was not read completely; saving over it would lose what "
                                             "was not read. Please choose a new name."));
        ask = true;
    }
    if (!ask) {
        // Another program's changes are not overwritten without a word.
        if (const QString change = DiskChange(); !change.isEmpty()) {
            switch (Dialogs().ConflictQuestion(
                QStringLiteral("File changed"),
                QStringLiteral("The file ") + QuotedName(FileName) + QLatin1Char(' ') + change +
                    QStringLiteral(" since it was opened or last saved. Overwrite it, save the collection "
                                   "under another name, or cancel?"))) {
            case IDialogs::Conflict::Overwrite:
                break;
            case IDialogs::Conflict::SaveAs:
                ask = true;
                break;
            case IDialogs::Conflict::Cancel:
                return false;
            }
        }
    }
    if (ask) {
        const std::optional<QString> chosen = Dialogs().SaveFileName(FileFilter);
        if (!chosen) return false;
        target = WithXmlExtension(*chosen);
        // A name chosen now may be a symbolic link: the save goes through it.
        writePath = SafeFile::Resolved(target);
    }
    // The views go into the tabs' elements only now: panning changes nothing.
    // A collection whose every step was undone before its first save since
    // it was read is written as it was read: a view moved meanwhile is kept
    // for the next save. A view moved alone is stored as before.
    const bool undoneToTheStart = !HasChanges() && unsavedSinceRead_ && History.Count() > 0;
    const bool storeViews = !undoneToTheStart;
    for (TGuiTab* tab : Tabs)
        tab->StoreView(storeViews);
    SafeFile::TIdentity written;
    try {
        written = Collection::Write(writePath, *Document);
    } catch (const std::exception& error) {
        // The old file is untouched; the collection keeps its name and changes.
        Dialogs().ShowMessage(QStringLiteral("Cannot store file ") + QuotedName(target) +
                              QStringLiteral("!\n") + QString::fromStdString(error.what()));
        return false;
    }
    TakeFile(target, writePath, written);
    readIncomplete_ = false;
    unsavedSinceRead_ = false;
    Document->ResetChanges();
    History.SetClean();
    emit CollectionFileUsed(FileName);
    return true;
}

void TFormMain::TakeFile(const QString& fileName, const QString& writePath,
                         const SafeFile::TIdentity& identity) {
    FileName = fileName;
    writePath_ = writePath;
    diskIdentity_ = identity;
}

QString TFormMain::DiskChange() const {
    if (writePath_.isEmpty()) return {};
    const SafeFile::TIdentity now = SafeFile::IdentityOf(writePath_);
    const SafeFile::TIdentity& then = diskIdentity_;
    if (now.Link) return QStringLiteral("has been replaced by a symbolic link");
    if (now.Exists != then.Exists)
        return now.Exists ? QStringLiteral("has been created by another program")
                          : QStringLiteral("has been deleted");
    if (!now.Exists) return {};
    if (now.Device != then.Device || now.Inode != then.Inode)
        return QStringLiteral("has been replaced by another file");
    if (now.Modified != then.Modified || now.Size != then.Size)
        return QStringLiteral("has been changed by another program");
    return {};
}

void TFormMain::closeClick(QObject* /*sender*/) {
    close();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    bool closeWindow = false; // an error in the handler keeps the window open
    RunHandler([&] { FormClose(this, closeWindow); });
    if (closeWindow)
        event->accept();
    else
        event->ignore();
}

void TFormMain::FormClose(QObject* sender, bool& closeWindow) {
    closeWindow = true;
    if (!HasChanges()) return;
    switch (Dialogs().Question(ChangesTitle, QStringLiteral("Do you wish to save changes?"),
                               IDialogs::Buttons::YesNoAbort)) {
    case IDialogs::Answer::Abort:
        closeWindow = false;
        break;
    case IDialogs::Answer::Yes:
        // A cancelled or failed save keeps the window and its changes.
        closeWindow = SaveDocument(sender);
        break;
    default:
        break;
    }
}

void TFormMain::FormDestroy() {
    CloseDocument(true);
}

TGuiTab* TFormMain::MakeTab(XML::TElement* element) {
    const int typeIndex = FindGuiType(element->Name());
    if (typeIndex < 0) {
        Dialogs().ShowMessage(QStringLiteral("Gui Tab Class ") +
                              Quoted(QString::fromStdString(element->Name())) +
                              QStringLiteral(" not found!"));
        return nullptr;
    }
    // The tabs share the area below the tab strip; only the selected one is visible.
    TGuiTab* tab = TGuiTab::Create(GetGuiType(typeIndex).TabClass, ui->TabArea, element);
    ui->TabAreaLayout->addWidget(tab, 0, 0);
    return tab;
}

void TFormMain::CreateTab(XML::TElement* element) {
    TGuiTab* tab = MakeTab(element);
    if (!tab) return;
    Tabs.append(tab);
    ui->TabControl1->addTab(TabStripText(QString::fromStdString(Collection::Caption(*element))));
    ui->TabControl1->setCurrentIndex(ui->TabControl1->count() - 1);
    selectTab(ui->TabControl1);
}

void TFormMain::addFunction(QObject* sender) {
    const int typeIndex = int(ui->MenuItem7->actions().indexOf(qobject_cast<QAction*>(sender)));
    if (typeIndex < 0) return;
    const TGuiType type = GetGuiType(typeIndex);
    // The element and what the new tab writes into it are one step.
    Undo::TStep step(Document.get(), "Add Function");
    CreateTab(Collection::AddTab(*Document, type.TabClass.ClassName, type.Name.toStdString()));
}

void TFormMain::deleteFunction(QObject* sender) {
    const int index = ui->TabControl1->currentIndex();
    if (index < 0 || index >= Tabs.size()) return;
    TGuiTab* tab = Tabs.takeAt(index);
    XML::TElement* element = tab->Element;
    delete tab;
    if (element && element->Parent()) {
        Undo::TStep step(Document.get(), "Delete Function");
        element->Parent()->RemoveChild(element); // destroys it; the history keeps a copy
    }
    ui->TabControl1->removeTab(ui->TabControl1->currentIndex());
    selectTab(sender);
}

void TFormMain::selectTab(QObject* /*sender*/) {
    const int selected = ui->TabControl1->currentIndex();
    for (int index = 0; index < Tabs.size(); ++index)
        Tabs[index]->setVisible(index == selected);
    UpdateEmptyHint();
}

void TFormMain::undoClick(QObject* /*sender*/) {
    FollowTabs(History.Undo());
}

void TFormMain::redoClick(QObject* /*sender*/) {
    FollowTabs(History.Redo());
}

void TFormMain::FollowTabs(const std::vector<XML::TNode*>& touched) {
    // The tabs over elements that stayed have followed their elements
    // already (their models heard the document). Here only tabs go and come
    // with their elements, and the captions follow the names.
    // Without container every tab is gone; looking one up must not add one.
    XML::TElement* container = Document->FindElement(Collection::TabContainerName, 0);
    std::vector<XML::TElement*> elements;
    for (std::size_t index = 0; container && index < container->ChildCount(); ++index)
        if (XML::TElement* element = container->Child(index)->AsElement()) elements.push_back(element);

    // The tab elements in which something changed.
    std::vector<const XML::TNode*> changed;
    for (XML::TNode* node : touched)
        for (XML::TNode* at = node; at && at->Parent(); at = at->Parent())
            if (at->Parent() == container) {
                changed.push_back(at);
                break;
            }
    const auto isChanged = [&](const XML::TNode* element) {
        return std::find(changed.begin(), changed.end(), element) != changed.end();
    };

    const int selected = ui->TabControl1->currentIndex();
    XML::TElement* selectedElement =
        selected >= 0 && selected < Tabs.size() ? Tabs[selected]->Element : nullptr;
    QList<TGuiTab*> tabs;
    int newSelection = -1;
    for (XML::TElement* element : elements) {
        const auto old =
            std::find_if(Tabs.begin(), Tabs.end(), [&](TGuiTab* tab) { return tab->Element == element; });
        TGuiTab* tab = old != Tabs.end() ? *old : nullptr;
        if (!tab) {
            try {
                tab = MakeTab(element);
            } catch (const std::exception& error) {
                ShowUncaughtError(error);
            }
        }
        if (!tab) continue;
        // A tab that came back or changed becomes the selected one.
        if (old == Tabs.end() || isChanged(element)) newSelection = int(tabs.size());
        if (element == selectedElement && newSelection < 0) newSelection = int(tabs.size());
        tabs.append(tab);
    }
    for (TGuiTab* tab : Tabs)
        if (!tabs.contains(tab)) delete tab;
    Tabs = tabs;
    {
        const QSignalBlocker block(ui->TabControl1);
        while (ui->TabControl1->count() > Tabs.size())
            ui->TabControl1->removeTab(ui->TabControl1->count() - 1);
        while (ui->TabControl1->count() < Tabs.size())
            ui->TabControl1->addTab(QString());
        for (int index = 0; index < Tabs.size(); ++index)
            ui->TabControl1->setTabText(
                index, TabStripText(QString::fromStdString(Collection::Caption(*Tabs[index]->Element))));
        if (newSelection < 0) newSelection = std::min(selected, int(Tabs.size()) - 1);
        ui->TabControl1->setCurrentIndex(newSelection);
    }
    selectTab(ui->TabControl1);
}
