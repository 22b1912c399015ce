// The undo history as a whole, through the real window and tabs offscreen:
// random edit sequences (points typed, dragged, added and deleted, methods and
// boundaries, columns, rows and cells, tabs added, deleted and renamed) with
// saves in between. Undoing every step and saving gives the bytes of the file
// as it was opened; redoing every step and saving gives the bytes saved
// before the undos. Seeded; a failing seed prints its steps.
#include "shell/gui.h"
#include "tabs/interpolation1d.h"
#include "tabs/interpolation2d.h"
#include "tests/support/tabtest.h"
#include "tests/support/windowtest.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <random>

namespace {

// QUOVARA_UNDO_SEQUENCES runs fewer (the sanitizer stages of CI, where each
// sequence takes ten times as long).
constexpr int Sequences = 210;
constexpr int LongestSequence = 12;

// The environment variable can only lower the count: 50 gives 50, 500 gives 210, and zero, a
// negative number or text that is no number gives the full 210.
int SequenceCount() {
    bool given = false;
    const int count = qEnvironmentVariableIntValue("QUOVARA_UNDO_SEQUENCES", &given);
    return given && count > 0 ? std::min(count, Sequences) : Sequences;
}

// One random sequence of edits on a window, with a log of what was done.
class TEditor {
public:
    // With `pan`, views are moved too (no step: a save stores them).
    TEditor(TFormMain& form, TScriptedDialogs& dialogs, std::uint32_t seed, bool pan)
        : form_(form), dialogs_(dialogs), random_(seed), pan_(pan) {}

    // One line for each action, printed only when the seed fails. Lines that begin with two spaces
    // are numbers typed as part of the line above.
    QStringList Log;

    // One edit (or a save) chosen at random among those that apply.
    void Step() {
        // With no tab left nothing else can be edited, so the step always adds a function.
        if (form_.Tabs.isEmpty()) {
            AddFunction();
            return;
        }
        Select(Pick(int(form_.Tabs.size())));
        const int choice = Pick(100);
        // Without pan the second draw is skipped altogether. With it, about one step in six moves
        // the view and the choice already drawn is dropped.
        if (pan_ && Pick(6) == 0) return Pan();
        // The bounds are cumulative percentages: 0 to 7 saves, 8 to 11 adds a tab, 12 to 14
        // deletes one, 15 to 17 renames. OneDim and TwoDim therefore only ever see 18 to 99, so
        // their first branches are narrower than their bounds suggest.
        if (choice < 8) return Save();
        if (choice < 12) return AddFunction();
        if (choice < 15) return DeleteFunction();
        if (choice < 18) return Rename();
        if (auto* tab = qobject_cast<TInterpolation1Dim*>(Current()))
            OneDim(*tab, choice);
        else if (auto* grid = qobject_cast<TInterpolation2Dim*>(Current()))
            TwoDim(*grid, choice);
    }

    void Save() {
        Log << "save";
        form_.ui->MenuItem3->trigger();
    }

private:
    // Gives 0 to count - 1. The count must be at least 1, so callers check for empty lists first.
    // All choices of a sequence come from this one generator: adding, removing or reordering a
    // draw changes everything after it for every seed.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    // Whole or half numbers from -20.5 to 20.5; a draw of 20 with the suffix gives -20.5 when the
    // first draw is 0.
    QString Number() { return QString::number(Pick(41) - 20) + (Pick(2) ? QString() : QStringLiteral(".5")); }

    // The tab control's index is used as the index into Tabs, so both must keep the same order.
    // With no current tab this gives null, which the casts in the callers turn into no action.
    TGuiTab* Current() const { return form_.Tabs.value(form_.ui->TabControl1->currentIndex()); }
    void Select(int index) { form_.ui->TabControl1->setCurrentIndex(index); }

    // A move of the current tab's view, as a drag on an empty spot makes it.
    void Pan() {
        TGraph2D* graph = nullptr;
        if (auto* tab = qobject_cast<TInterpolation1Dim*>(Current())) graph = tab->chart;
        if (auto* tab = qobject_cast<TInterpolation2Dim*>(Current())) graph = tab->dataGraph;
        if (!graph) return;
        // A shift from -1 to 1 in quarters: a draw of 1 gives -0.75, and a draw of 4 gives 0,
        // which leaves the view where it was.
        const Extended shift = Extended(Pick(9) - 4) / 4;
        Log << QStringLiteral("pan by %1").arg(double(shift));
        TGraph2D::TAxis& x = *graph->XAxes[0];
        // Both ends are computed before either is set, so the view keeps its width.
        const Extended min = x.Min + shift, max = x.Max + shift;
        x.SetMin(min);
        x.SetMax(max);
        graph->Redraw(TPaintOrigin::External);
    }

    void AddFunction() {
        const QList<QAction*> types = form_.ui->MenuItem7->actions();
        const int type = Pick(int(types.size()));
        Log << "add function " + types[type]->text();
        types[type]->trigger();
    }

    void DeleteFunction() {
        Log << "delete function " + QString::number(form_.ui->TabControl1->currentIndex());
        form_.ui->MenuItem8->trigger();
        FinishHandler();
    }

    void Rename() {
        const QString caption = QStringLiteral("tab ") + QString::number(Pick(100));
        Log << "rename to " + caption;
        // The caption has to be queued before the signal, because the rename asks for it while the
        // signal is being handled.
        dialogs_.inputs.push_back(caption);
        emit form_.ui->TabControl1->tabBarDoubleClicked(form_.ui->TabControl1->currentIndex());
    }

    // Of the choices 18 to 99, 18 to 34 add a point, and a table without points turns every other
    // choice into an add too, since the other branches may pick from the entries.
    void OneDim(TInterpolation1Dim& tab, int choice) {
        const std::vector<TEntry> entries = Entries(tab);
        if (choice < 35 || entries.empty()) {
            Log << "add point";
            QTest::mouseClick(tab.AddButton, Qt::LeftButton);
            // The entries are read again because the list taken above predates the click; the new
            // point is expected last.
            const TEntry added = Entries(tab).back();
            Type(added.XEdit(), "x");
            Type(added.YEdit(), "y");
        } else if (choice < 50) {
            const TEntry entry = entries[std::size_t(Pick(int(entries.size())))];
            Log << "edit point " + QString::number(entry.Row);
            Type(Pick(2) ? entry.XEdit() : entry.YEdit(), "field");
        } else if (choice < 62) {
            Drag(tab, entries[std::size_t(Pick(int(entries.size())))]);
        } else if (choice < 72) {
            const int row = Pick(int(entries.size()));
            Log << "delete point " + QString::number(row);
            ClickDelete(tab, row);
            FinishHandler();
        } else if (choice < 86) {
            const int method = Pick(tab.ui->ComboBox1->count());
            Log << "method " + QString::number(method);
            tab.ui->ComboBox1->setCurrentIndex(method);
        } else {
            const int boundary = Pick(tab.ui->ComboBox2->count());
            Log << "boundary " + QString::number(boundary);
            tab.ui->ComboBox2->setCurrentIndex(boundary);
        }
    }

    // Types a random number into one field. A null field is passed over before a number is drawn
    // or logged.
    void Type(QLineEdit* edit, const char* what) {
        if (!edit) return;
        const QString text = Number();
        Log << QStringLiteral("  %1 := %2").arg(what, text);
        QTest::mouseClick(edit, Qt::LeftButton);
        ReplaceText(edit, text);
        // Closes the history step after each field, so that numbers typed one after another are
        // not joined into one.
        form_.History.BreakMerge();
    }

    // A drag within the chart's current view: the view itself stays.
    void Drag(TInterpolation1Dim& tab, const TEntry& entry) {
        const TGraph2D::TMovePoint* point = entry.Point();
        const QPoint start(tab.chart->XAxes[0]->ValueToPixel(point->X),
                           tab.chart->YAxes[0]->ValueToPixel(point->Y));
        // A drag moves at most 4 times 3 = 12 pixels along an axis, so a start 20 pixels inside
        // the edge keeps the cursor within the chart. The point must also be the object found at
        // that pixel; otherwise the press would take hold of something else. A point that fails
        // either test makes the step do nothing.
        if (!tab.chart->rect().adjusted(20, 20, -20, -20).contains(start) ||
            tab.chart->ObjectAt(start.x(), start.y()) != point)
            return;
        const QPoint step(Pick(7) - 3, Pick(7) - 3);
        Log << QStringLiteral("drag point %1 by %2,%3").arg(entry.Row).arg(step.x()).arg(step.y());
        QTest::mouseMove(tab.chart, start);
        QTest::mousePress(tab.chart, Qt::LeftButton, {}, start);
        // The position adds up over the four moves: a step of 2,-1 ends 8,-4 from the start, and
        // the release happens there.
        QPoint at = start;
        for (int move = 0; move < 4; ++move)
            QTest::mouseMove(tab.chart, at += step);
        QTest::mouseRelease(tab.chart, Qt::LeftButton, {}, at);
    }

    // Row 0 and column 0 are never typed into, so cells are picked from 1 up. A branch whose size
    // condition fails falls through to the next: choice 55 with only two columns deletes a row if
    // there are more than two, and otherwise changes the boundary.
    void TwoDim(TInterpolation2Dim& tab, int choice) {
        QTableView* grid = tab.ui->StringGrid1;
        if (choice < 30 && ColumnCount(grid) > 1 && RowCount(grid) > 1) {
            const int col = 1 + Pick(ColumnCount(grid) - 1), row = 1 + Pick(RowCount(grid) - 1);
            const QString text = Number();
            Log << QStringLiteral("cell %1,%2 := %3").arg(col).arg(row).arg(text);
            TypeIntoCell(grid, col, row, text);
        } else if (choice < 42) {
            Log << "add x";
            QTest::mouseClick(tab.ui->Button2, Qt::LeftButton);
        } else if (choice < 54) {
            Log << "add y";
            QTest::mouseClick(tab.ui->Button3, Qt::LeftButton);
        } else if (choice < 62 && ColumnCount(grid) > 2) {
            const int col = 1 + Pick(ColumnCount(grid) - 1);
            Log << "del x " + QString::number(col);
            // The delete button is given no column, so the current cell has to be set first.
            // SetCurrentCell takes the row before the column, the reverse of TypeIntoCell.
            SetCurrentCell(grid, 0, col);
            QTest::mouseClick(tab.ui->Button4, Qt::LeftButton);
        } else if (choice < 70 && RowCount(grid) > 2) {
            const int row = 1 + Pick(RowCount(grid) - 1);
            Log << "del y " + QString::number(row);
            SetCurrentCell(grid, row, 0);
            QTest::mouseClick(tab.ui->Button5, Qt::LeftButton);
        } else if (choice < 85) {
            const int boundary = Pick(tab.ui->ComboBox1->count());
            Log << "2D boundary " + QString::number(boundary);
            tab.ui->ComboBox1->setCurrentIndex(boundary);
        } else {
            const int order = Pick(4);
            Log << "dx " + QString::number(order);
            tab.ui->TrackBar1->setValue(order);
        }
    }

    // Held by reference: the editor must not be used once the form has been reset.
    TFormMain& form_;
    TScriptedDialogs& dialogs_;
    std::mt19937 random_;
    bool pan_;
};

// Every attribute view="..." taken out of the bytes.
QByteArray WithoutViews(QByteArray bytes) {
    // The search text is 7 characters long, so at + 7 is where the value starts and the next quote
    // ends it. In <a view="12" b="1"> the match is at 2 and the closing quote at 11, so 10
    // characters go and <a b="1"> is left. The leading space keeps longer names that end in view
    // from matching.
    for (qsizetype at; (at = bytes.indexOf(" view=\"")) >= 0;)
        bytes.remove(at, bytes.indexOf('"', at + 7) + 1 - at);
    return bytes;
}

} // namespace

class TUndoPropertyTest : public QObject {
    Q_OBJECT

    TDialogsScript dialogs;
    TTestFolder dir;

private slots:
    void initTestCase() { PrepareTabTests(); }
    void init() {
        dialogs.Begin();
        QVERIFY(dir.Renew());
    }
    void cleanup() { dialogs.End(); }

    void undoAllGivesTheOpenedFileAndRedoAllTheLastSave_data() {
        QTest::addColumn<bool>("pan");
        QTest::newRow("edits") << false;
        // A moved view is no step: undone, the file keeps the view last
        // stored, and everything else is as opened.
        QTest::newRow("edits and moved views") << true;
    }

    void undoAllGivesTheOpenedFileAndRedoAllTheLastSave() {
        QFETCH(bool, pan);
        int failures = 0;
        // Stops after three failing seeds, which keeps the printed logs and files readable.
        for (int seed = 1, last = SequenceCount(); seed <= last && failures < 3; ++seed) {
            const QString file = WriteLines(dir.Path(QStringLiteral("c%1.xml").arg(seed)), CurveAndSurface());
            const QByteArray opened = ReadFile(file);
            std::unique_ptr<TFormMain> form = OpenShown(file);
            QVERIFY(form);
            // The file is as the program writes it: saved unchanged, it stays.
            form->ui->MenuItem3->trigger();
            // The comparison after the undos is byte for byte, so it only means something if a
            // plain save already reproduces the opened file.
            QCOMPARE(ReadFile(file), opened);
            TEditor editor(*form, *dialogs.operator->(), std::uint32_t(seed), pan);
            // The length has a generator of its own, apart from the editor's, and lies between 1
            // and 12.
            std::mt19937 lengths(std::uint32_t(seed) * 7919u);
            const int length = 1 + int(lengths() % LongestSequence);
            for (int i = 0; i < length; ++i)
                editor.Step();
            editor.Save();
            const QByteArray edited = ReadFile(file);

            int undone = 0;
            // Runs past the saves made during the sequence, down to the first step; a save must
            // not cut the history off.
            while (form->UndoAction->isEnabled()) {
                form->UndoAction->trigger();
                ++undone;
            }
            // Saving here must leave the redo steps in place, as the loop below depends on them.
            editor.Save();
            const QByteArray backAtStart = ReadFile(file);
            while (form->RedoAction->isEnabled())
                form->RedoAction->trigger();
            editor.Save();
            const QByteArray redone = ReadFile(file);

            // Only the saved bytes are stripped of views, so the opened file must contain none.
            // The redo comparison keeps views in both rows, since undo and redo are not expected
            // to move them.
            const bool atStart = pan ? WithoutViews(backAtStart) == opened : backAtStart == opened;
            if (!atStart || redone != edited) {
                ++failures;
                qWarning().noquote() << "seed" << seed << "steps undone" << undone << "\n  "
                                     << editor.Log.join(QStringLiteral("\n  "));
                if (!atStart)
                    qWarning().noquote() << "after undoing all:\n" << backAtStart << "\nopened:\n" << opened;
                if (redone != edited)
                    qWarning().noquote() << "after redoing all:\n"
                                         << redone << "\nbefore the undos:\n"
                                         << edited;
            }
            // Queued before closing, so that a question asked on the way out finds its answer.
            dialogs->answers.push_back(IDialogs::Answer::No);
            form->close();
            form.reset();
            FinishHandler();
            // Messages of this seed must not carry over into the next.
            dialogs->messages.clear();
        }
        // Checked after the loop, so that the failing seeds have been printed before the test
        // fails.
        QCOMPARE(failures, 0);
    }
};

// Provides main with the application object that widgets need. The generated moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TUndoPropertyTest)
#include "undoproperty_test.moc"
