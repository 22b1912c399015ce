// The tab registry, the element-name lookup, the component names and the
// creation contract of the tab base.
#include "tests/uibase/testtabs.h"
#include "uibase/guitabbase.h"

#include <QPointer>
#include <QtTest>

#include <memory>

class TestGuiTabBase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCOMPARE(GuiTypeCount(), 0); // empty until the tab units register
        TGuiTab::RegisterGuiType("Test A", "First test type.", GuiTabClass<TTestTabA>());
        TGuiTab::RegisterGuiType("Test B", "Second test type.", GuiTabClass<TTestTabB>());
        TGuiTab::RegisterGuiType("Test A again", "Same class registered twice.", GuiTabClass<TTestTabA>());
    }

    void registryKeepsOrderAndCopies() {
        QCOMPARE(GuiTypeCount(), 3);
        TGuiType first = GetGuiType(0);
        QCOMPARE(first.Name, QString("Test A"));
        QCOMPARE(first.Description, QString("First test type."));
        QCOMPARE(first.TabClass.ClassName, std::string("TTestTabA"));
        first.Name = "changed";
        QCOMPARE(GetGuiType(0).Name, QString("Test A"));
        QCOMPARE(GetGuiType(1).TabClass.ClassName, std::string("TTestTabB"));
        QVERIFY_THROWS_EXCEPTION(Exception, GetGuiType(3));
        QVERIFY_THROWS_EXCEPTION(Exception, GetGuiType(-1));
    }

    void elementNameLookup_data() {
        QTest::addColumn<QString>("elementName");
        QTest::addColumn<int>("type");
        QTest::newRow("first type") << "TTESTTABA" << 0; // the first registration wins
        QTest::newRow("second type") << "TTESTTABB" << 1;
        QTest::newRow("base class") << "TGUITAB" << -1;
        QTest::newRow("unknown") << "X" << -1;
        QTest::newRow("not upper case") << "TTestTabA" << -1;
        QTest::newRow("without T") << "TESTTABA" << -1;
    }
    void elementNameLookup() {
        QFETCH(QString, elementName);
        QFETCH(int, type);
        QCOMPARE(FindGuiType(elementName.toStdString()), type);
    }

    // Names count per class through the run and are not reused after a delete.
    void componentNamesCountPerClass() {
        QWidget owner;
        XML::TElement element("TTESTTABA");
        auto first = std::unique_ptr<TGuiTab>(TGuiTab::Create(GetGuiType(0).TabClass, &owner, &element));
        QCOMPARE(first->objectName(), QString("TestTabA1"));
        first.reset();
        auto other = std::unique_ptr<TGuiTab>(TGuiTab::Create(GetGuiType(1).TabClass, &owner, &element));
        QCOMPARE(other->objectName(), QString("TestTabB1"));
        auto second = std::unique_ptr<TGuiTab>(TGuiTab::Create(GetGuiType(2).TabClass, &owner, &element));
        QCOMPARE(second->objectName(), QString("TestTabA2"));
        QCOMPARE(TGuiTab::NextComponentName("TInterpolation1Dim"), QString("Interpolation1Dim1"));
        QCOMPARE(TGuiTab::NextComponentName("TInterpolation1Dim"), QString("Interpolation1Dim2"));
    }

    // The element is there before the tab class builds itself, and the owner
    // becomes the parent; the element stays the document's.
    void createStoresOwnerAndElement() {
        QWidget owner;
        XML::TDocument document;
        XML::TElement* element = document.AddChild(std::make_unique<XML::TElement>("TTESTTABA"));
        element->SetAttribute("text", "from file");
        auto* tab = static_cast<TTestTabA*>(TGuiTab::Create(GetGuiType(0).TabClass, &owner, element));
        QCOMPARE(tab->ElementSeen, element);
        QCOMPARE(tab->Element, element);
        QCOMPARE(tab->parentWidget(), &owner);
        QCOMPARE(tab->Edit->text(), QString("from file"));
        delete tab;
        QCOMPARE(document.ChildCount(), std::size_t(1));
        QCOMPARE(document.Child(0), static_cast<XML::TNode*>(element));
    }

    void baseFrameIsEmptyPanel() {
        XML::TElement element("X");
        TGuiTab frame(nullptr, &element);
        QCOMPARE(frame.size(), QSize(320, 240));
        QVERIFY(frame.children().isEmpty());
    }

    // A constructor that fails leaves nothing behind in its owner; the tab had
    // named itself before it failed, so its number is used up.
    void failingCreationPropagates() {
        QWidget owner;
        XML::TElement element("TFAILINGTAB");
        QVERIFY_THROWS_EXCEPTION(Exception, TGuiTab::Create(GuiTabClass<TFailingTab>(), &owner, &element));
        QVERIFY(owner.findChildren<TGuiTab*>().isEmpty());
        QCOMPARE(TGuiTab::NextComponentName("TFailingTab"), QString("FailingTab2"));
    }
};

QTEST_MAIN(TestGuiTabBase)
#include "guitabbase_test.moc"
