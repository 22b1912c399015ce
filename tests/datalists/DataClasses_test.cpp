// Data lists kept in step with an XML element. Runs under the offscreen platform; dialogs are scripted.
#include "DataClasses.h"
#include "dialogs.h"
#include "exception.h"
#include "xmlUtil.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <cmath>

namespace {

// An entry that counts its hooks.
class TCountingItem : public TDataItem {
public:
    int positionChanges = 0;
    // SetElement takes this to 1 for an entry; reordering inside the same list must leave it
    // there.
    int listChanges = 0;
    explicit TCountingItem(XML::TElement* element) : TDataItem(element) {}
    void PositionChanged() override { ++positionChanges; }
    void ListChanged() override { ++listChanges; }
};

// Reads the XML side as "name:id", for example "POINT:b". Text and comment nodes are skipped, so
// an expected list names elements alone, whatever stands between them.
std::vector<std::string> ChildNames(const XML::TElement& element) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < element.ChildCount(); ++i)
        if (const XML::TElement* child = element.Child(i)->AsElement())
            names.push_back(child->Name() + ":" + child->GetAttribute("id"));
    return names;
}

// Follows the First/Next links, so the order is the list's own and not that of the XML. Tests
// compare it with ChildNames to see that both sides moved together.
QStringList EntryIds(const TDataClass& list) {
    QStringList ids;
    for (TDataItem* item = list.First; item; item = item->Next)
        ids << QString::fromStdString(item->Element->GetAttribute("id"));
    return ids;
}

// A document with GUITABS/POINTS holding POINT elements with the ids given,
// with its change flags reset.
struct TListFixture {
    // Declared before the list and therefore destroyed after it: the entries hold pointers to
    // elements that this document owns. Swapping the two members would leave the entries with
    // dangling pointers during destruction.
    XML::TDocument document;
    XML::TElement* points;
    // Has no Qt parent because it is a member; a parent would try to delete it as well.
    TDataClass list{nullptr};

    // Stops short of SetElement, so a test can still add nodes or attributes before the list reads
    // the element.
    explicit TListFixture(const QStringList& ids) {
        auto* tabs = document.AddChild(std::make_unique<XML::TElement>("GUITABS"));
        points = tabs->AddChild(std::make_unique<XML::TElement>("POINTS"));
        for (const QString& id : ids) {
            auto* point = points->AddChild(std::make_unique<XML::TElement>("POINT"));
            point->SetAttribute("id", id.toStdString());
        }
        // Building the tree sets change flags; clearing them lets a later check for 0 measure the
        // list's own doing.
        document.ResetChanges();
        list.resize(300, 400);
        // Has to come before SetElement, which throws for a tag without a registered class. As
        // every POINT becomes a TCountingItem here, the tests may static_cast the entries.
        list.RegisterItemClass("POINT", DataItemClass<TCountingItem>());
        // Lower case on purpose: the add test expects the new element to be named POINT, the
        // registered spelling.
        list.NewItemTagName = "point";
    }
    // Counts from 0: with a, b, c, index 2 takes two steps and gives c. An index past the end
    // gives null, which callers here do not check.
    TDataItem* Entry(int index) const {
        TDataItem* item = list.First;
        while (item && index-- > 0)
            item = item->Next;
        return item;
    }
};

} // namespace

// Qt Test runs the private slots as tests, except init, cleanup and slots ending in _data, which
// supply the rows for the test of the same name.
class TDataClassesTest : public QObject {
    Q_OBJECT

    TScriptedDialogs* dialogs = nullptr;

private slots:
    // Runs before each test and each data row, so no queued answer or recorded question carries
    // over. The raw pointer is taken first because the move empties the unique_ptr.
    void init() {
        auto scripted = std::make_unique<TScriptedDialogs>();
        dialogs = scripted.get();
        SetDialogs(std::move(scripted));
    }
    void cleanup() { SetDialogs(nullptr); }

    void setElementMakesEntriesInElementOrderWithoutChanges() {
        TListFixture f({"a", "b", "c"});
        f.points->SetAttribute("title", "Fixed");
        // Setting the title marked the document changed after the fixture's own reset, which would
        // spoil the check for 0 below.
        f.document.ResetChanges();
        QVERIFY(!f.list.AddButton->isEnabled());
        f.list.SetElement(f.points);
        QVERIFY(f.list.AddButton->isEnabled());
        QCOMPARE(EntryIds(f.list), QStringList({"a", "b", "c"}));
        QCOMPARE(f.list.ItemCount(), 3);
        QCOMPARE(f.Entry(2)->Index(), 2);
        QCOMPARE(f.list.TitleLabel->text(), QString("Fixed"));
        QCOMPARE(int(f.document.Changes()), 0);
        for (TDataItem* item = f.list.First; item; item = item->Next) {
            QCOMPARE(static_cast<TCountingItem*>(item)->listChanges, 1);
            QCOMPARE(item->parentWidget(), f.list.ItemBox->widget());
        }
        // Stacked top to bottom, each as wide as the box.
        QCOMPARE(f.Entry(0)->y(), 0);
        QCOMPARE(f.Entry(1)->y(), f.Entry(0)->height());
        // The viewport is the scroll area without frame and scroll bar, hence the width an entry
        // can really use.
        QCOMPARE(f.Entry(2)->width(), f.list.ItemBox->viewport()->width());
        // Square buttons 2 pixels from the top, right and bottom edges.
        const TDataItem* entry = f.Entry(0);
        QCOMPARE(entry->height(), entry->TitleLabel->fontMetrics().height() + 6);
        // With an entry 300 wide and 20 high, the button is 16 by 16 at x = 300 - 2 - 16 = 282,
        // leaving 2 pixels on the right.
        QCOMPARE(entry->DeleteButton->geometry(), QRect(entry->width() - 2 - (entry->height() - 4), 2,
                                                        entry->height() - 4, entry->height() - 4));
        // QRect::right() is the last pixel inside, so 1 leads to the edge and 2 is the gap. In the
        // example above, an edit button at 264 has right() 279, and 279 + 1 + 2 = 282.
        QCOMPARE(entry->EditButton->geometry().right() + 1 + 2, entry->DeleteButton->x());
        QCOMPARE(entry->TitleLabel->pos(), QPoint(4, 2));
    }

    void emptyListCountsZero() {
        TListFixture f({});
        f.list.SetElement(f.points);
        QCOMPARE(f.list.ItemCount(), 0);
        QVERIFY(!f.list.First && !f.list.Last);
    }

    void unknownTagStopsWithItsName() {
        TListFixture f({"a"});
        f.points->AddChild(std::make_unique<XML::TElement>("X"));
        // A known tag behind the unknown one shows that reading stops at X instead of skipping it.
        f.points->AddChild(std::make_unique<XML::TElement>("POINT"));
        try {
            f.list.SetElement(f.points);
            QFAIL("no error for the tag X");
        } catch (const Exception& e) {
            QCOMPARE(QString::fromStdString(e.message()),
                     QString("There is no known Class to create item for tag name \"X\"!"));
        }
        QCOMPARE(f.list.ItemCount(), 1); // the entry before X, none after it
    }

    void addButtonAppendsElementAndMarksChanged() {
        TListFixture f({"a"});
        // With a text node at the end, the new element must go behind the last child of any kind,
        // not just behind the last element.
        f.points->AddChild(std::make_unique<XML::TText>(std::vector<std::string>{"note"}));
        f.list.SetElement(f.points);
        f.document.ResetChanges();
        QTest::mouseClick(f.list.AddButton, Qt::LeftButton);
        QCOMPARE(f.list.ItemCount(), 2);
        QVERIFY(f.document.Changes() != 0);
        XML::TNode* last = f.points->Child(f.points->ChildCount() - 1);
        // Leaves the test on failure, so the lines below never dereference null.
        QVERIFY(last->AsElement());
        QCOMPARE(QString::fromStdString(last->AsElement()->Name()), QString("POINT"));
        QCOMPARE(f.list.Last->Element, last->AsElement());
    }

    // An answer of -1 means that none is queued, because an empty confirmation must delete without
    // asking.
    void deleteAsksOnlyWithConfirmation_data() {
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("no question") << QString() << -1 << true;
        QTest::newRow("default, yes") << DefaultDeleteConfirmation << int(IDialogs::Answer::Yes) << true;
        QTest::newRow("default, no") << DefaultDeleteConfirmation << int(IDialogs::Answer::No) << false;
    }
    void deleteAsksOnlyWithConfirmation() {
        QFETCH(QString, confirmation);
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        TListFixture f({"a", "b"});
        f.list.SetElement(f.points);
        f.list.DeleteConfirmation = confirmation;
        if (answer >= 0) dialogs->answers.push_back(IDialogs::Answer(answer));
        // QPointer turns null when its object is destroyed, so the test can watch the deletion
        // without touching freed memory.
        QPointer<TDataItem> first = f.list.First;
        f.list.show();
        QTest::mouseClick(first->DeleteButton, Qt::LeftButton);
        QCOMPARE(dialogs->questions.size(), confirmation.isEmpty() ? 0 : 1);
        if (!confirmation.isEmpty())
            QCOMPARE(dialogs->questions.front(),
                     QString("Löschen|Sind Sie sicher, dass Sie die diesen Datensatz löschen möchten?"));
        // Destruction by deleteLater waits for the event loop, which is not running here. Sending
        // the DeferredDelete events by hand makes it happen now; after a "No" there must be
        // nothing to destroy.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!deleted) {
            QVERIFY(first);
            QCOMPARE(EntryIds(f.list), QStringList({"a", "b"}));
            QCOMPARE(int(f.document.Changes()), 0);
            return;
        }
        QVERIFY(!first); // destroyed after the event
        QCOMPARE(EntryIds(f.list), QStringList({"b"}));
        QCOMPARE(f.list.First->y(), 0); // the second entry hangs at the top now
        QCOMPARE(ChildNames(*f.points), std::vector<std::string>({"POINT:b"}));
        // Tested as a bit, since other change flags may be set along with it.
        QVERIFY(f.points->Changes() & XML::chChildRemoved);
        // Saved and read again, the entry stays gone.
        XML::TDocument reread;
        reread.ReadLines(f.document.WriteLines());
        QCOMPARE(ChildNames(*reread.FindElement("POINTS", 0)), std::vector<std::string>({"POINT:b"}));
    }

    void deletingANewEntryLeavesNoTrace() {
        TListFixture f({"a"});
        f.list.SetElement(f.points);
        // Without a confirmation text DeleteClick asks nothing, and this test queues no answer.
        f.list.DeleteConfirmation.clear();
        f.list.AddClick();
        f.list.Last->DeleteClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.list.ItemCount(), 1);
        // Adding alone sets flags, and deleting a loaded entry leaves chChildRemoved. Adding and
        // then deleting the same entry must cancel out to 0.
        QCOMPARE(int(f.document.Changes()), 0);
    }

    void selectionColoursAndNotifiesOncePerSelection() {
        TListFixture f({"a", "b"});
        f.list.SetElement(f.points);
        int notifications = 0;
        QObject::connect(&f.list, &TDataClass::SelectionChanged, [&] { ++notifications; });
        TDataItem* a = f.list.First;
        TDataItem* b = a->Next;
        // Read before the first selection, to compare with the colour that a gets back once b is
        // selected.
        const QColor defaultColour = a->palette().color(QPalette::Window);
        f.list.show();
        QTest::mouseClick(a, Qt::LeftButton);
        QCOMPARE(notifications, 1);
        // The label covers part of the entry, so a click on it has to select the entry too.
        QTest::mouseClick(b->TitleLabel, Qt::LeftButton);
        QCOMPARE(notifications, 2);
        QCOMPARE(f.list.Selected, b);
        QCOMPARE(f.list.SelectedIndex, 1);
        QCOMPARE(b->palette().color(QPalette::Window), QColor(0, 0, 255));
        // A child widget does not paint its Window colour unless this is on; the palette alone
        // would show nothing.
        QVERIFY(b->autoFillBackground());
        QCOMPARE(a->palette().color(QPalette::Window), defaultColour);
        QTest::mouseClick(b, Qt::LeftButton); // already selected: nothing
        QCOMPARE(notifications, 2);
    }

    void exchangeNeedsNeighbours() {
        TListFixture f({"a", "b", "c"});
        f.list.SetElement(f.points);
        try {
            // b stands between a and c, so the call must throw. The order expected after the next
            // exchange also shows that this failed call moved nothing.
            f.list.Exchange(f.Entry(0), f.Entry(2));
            QFAIL("no error for entries that are not neighbours");
        } catch (const Exception& e) {
            QCOMPARE(QString::fromStdString(e.message()), QString("I1 and I2 not in series!"));
        }
        f.list.Exchange(f.Entry(0), f.Entry(1));
        QCOMPARE(EntryIds(f.list), QStringList({"b", "a", "c"}));
        QCOMPARE(ChildNames(*f.points), std::vector<std::string>({"POINT:b", "POINT:a", "POINT:c"}));
        QCOMPARE(f.Entry(1)->y(), f.Entry(0)->height());
        // Moving within the list is no change of list.
        QCOMPARE(static_cast<TCountingItem*>(f.Entry(1))->listChanges, 1);
    }

    void createItemFindsItsPlaceAmongExistingEntries() {
        TListFixture f({"a", "b"});
        // Gives the children a, comment, b. The comment has no entry, so positions among children
        // and among entries differ from here on.
        f.points->InsertChild(std::make_unique<XML::TComment>(std::vector<std::string>{"c"}),
                              f.points->Child(1));
        f.list.SetElement(f.points);
        // A new element between a and b in the XML gets the entry between them.
        auto* middle = f.points->InsertChild(std::make_unique<XML::TElement>("POINT"), f.points->Child(2));
        middle->SetAttribute("id", "m");
        f.list.CreateItem(middle, true);
        QCOMPARE(EntryIds(f.list), QStringList({"a", "m", "b"}));
        // One placed before every child becomes the first entry.
        auto* front = f.points->InsertChild(std::make_unique<XML::TElement>("POINT"), f.points->FirstChild());
        front->SetAttribute("id", "f");
        f.list.CreateItem(front, true);
        QCOMPARE(EntryIds(f.list), QStringList({"f", "a", "m", "b"}));
        QCOMPARE(f.list.First->y(), 0);
    }

    void moveButtonsMoveTheSelectedEntry() {
        TListFixture f({"a", "b", "c"});
        f.list.SetElement(f.points);
        // isHidden tells whether a widget was itself hidden; isVisible would be false for any
        // child here, as the list is never shown.
        QVERIFY(f.list.UpButton->isHidden() && f.list.DownButton->isHidden());
        f.Entry(1)->Select();
        f.list.MoveUpClick();
        QCOMPARE(EntryIds(f.list), QStringList({"b", "a", "c"}));
        QCOMPARE(f.list.SelectedIndex, 0);
        // From b, a, c the first step gives a, b, c and the second a, c, b. The selection travels
        // with b, so its index goes from 0 to 2.
        f.list.MoveDownClick();
        f.list.MoveDownClick();
        QCOMPARE(EntryIds(f.list), QStringList({"a", "c", "b"}));
        QCOMPARE(ChildNames(*f.points), std::vector<std::string>({"POINT:a", "POINT:c", "POINT:b"}));
        QCOMPARE(f.list.SelectedIndex, 2);
        QCOMPARE(f.list.Last, f.list.Selected);
    }

    void setTitleStoresAttribute() {
        TListFixture f({"a"});
        f.list.SetElement(f.points);
        f.list.First->SetTitle("first");
        QCOMPARE(f.list.First->TitleLabel->text(), QString("first"));
        QCOMPARE(f.list.First->Element->GetAttribute("title"), std::string("first"));
    }

    void destroyingTheListKeepsTheElements() {
        TListFixture f({"a", "b"});
        {
            // A second list in its own scope, destroyed at the brace while the document lives on.
            // Destroying entries this way must not act like DeleteClick, which removes the
            // element.
            TDataClass list(nullptr);
            list.RegisterItemClass("POINT", DataItemClass<TDataItem>());
            list.SetElement(f.points);
        }
        QCOMPARE(ChildNames(*f.points), std::vector<std::string>({"POINT:a", "POINT:b"}));
        QCOMPARE(int(f.document.Changes()), 0);
    }
};

// Supplies main with the application object that widgets need. The .moc include has to follow the
// class, because Q_OBJECT is used in a .cpp file.
QTEST_MAIN(TDataClassesTest)
#include "DataClasses_test.moc"
