// The window and the command line load the same settings from the same
// stored attributes, damaged ones included: the tab's model holds the
// settings quovara-cli computes with (its values are the window's bit for
// bit), and the tab's error line says of each damaged attribute what the
// command line warns of it.
#include "model/settings.h"
#include "shell/gui.h"
#include "tabs/interpolation1d.h"
#include "tabs/interpolation2d.h"
#include "tests/cli/clirun.h"
#include "tests/support/tabtest.h"
#include "tests/support/windowtest.h"

#include <QTest>

#include <algorithm>
#include <tuple>

namespace {

// A collection of one 1D tab (points (0, 1), (1, 0), (2, 1), (3, 2)) and one
// 2D tab (x 0 1 2, y 0 -1), each with the given attributes.
QByteArray Tabs(const QByteArray& oneDim, const QByteArray& twoDim) {
    return "<TINTERPOLATION1DIM name=\"a\" " + oneDim +
           "><POINTS><POINT x=\"0\" y=\"1\" d=\"0\"></POINT><POINT x=\"1\" y=\"0\" d=\"0\"></POINT>"
           "<POINT x=\"2\" y=\"1\" d=\"0\"></POINT><POINT x=\"3\" y=\"2\" d=\"0\"></POINT></POINTS>"
           "</TINTERPOLATION1DIM><TINTERPOLATION2DIM name=\"b\" " +
           twoDim + ">#\t0\t1\t2\r\n0\t1\t2\t0\r\n-1\t3\t1\t2\r\n</TINTERPOLATION2DIM>";
}

// What the command line says of tab `tab` and writes as its value at `point`.
CliTest::TRun Evaluate(const QString& file, int tab, const QString& point) {
    return CliTest::Cli({"eval", file, "--tab", QString::number(tab), "--format", "hex", point});
}

} // namespace

class TSettingsTest : public QObject {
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

    void theWindowAndTheCommandLineLoadTheSameSettings_data() {
        QTest::addColumn<QByteArray>("oneDim");
        QTest::addColumn<QByteArray>("twoDim");
        QTest::addColumn<int>("issues");
        QTest::newRow("stored") << QByteArray("method=\"spline\" boundary=\"notaknot\"")
                                << QByteArray("boundary=\"hermite\" dy=\"1\"") << 0;
        QTest::newRow("unknown words") << QByteArray("method=\"cubic\" boundary=\"Periodic\"")
                                       << QByteArray("boundary=\"periodic\"") << 3;
        QTest::newRow("a slope that is no number")
            << QByteArray("boundary=\"hermite\" slopea=\"abc\" slopeb=\"-2\"")
            << QByteArray("dx=\"9\" dy=\"-1\"") << 3;
        QTest::newRow("slopes the method does not read")
            << QByteArray("method=\"linear\" boundary=\"hermite\" slopea=\"x\"") << QByteArray("dx=\"1.0\"")
            << 1;
        QTest::newRow("smoothing stored")
            << QByteArray("method=\"smoothing\" lambda=\"0.02\" lambdaauto=\"no\"") << QByteArray() << 0;
        QTest::newRow("a damaged lambda")
            << QByteArray("method=\"smoothing\" lambda=\"-3\" lambdaauto=\"no\"") << QByteArray() << 1;
        QTest::newRow("a damaged automatic choice")
            << QByteArray("method=\"smoothing\" lambda=\"0.5\" lambdaauto=\"on\"") << QByteArray() << 1;
    }

    void theWindowAndTheCommandLineLoadTheSameSettings() {
        QFETCH(QByteArray, oneDim);
        QFETCH(QByteArray, twoDim);
        QFETCH(int, issues);
        const QString file = WriteCollection(dir.Path("settings.xml"), Tabs(oneDim, twoDim));
        const std::unique_ptr<TFormMain> form = OpenShown(file);
        QVERIFY(form);
        auto* line = qobject_cast<TInterpolation1Dim*>(form->Tabs.value(0));
        auto* grid = qobject_cast<TInterpolation2Dim*>(form->Tabs.value(1));
        QVERIFY(line && grid);
        QCOMPARE(line->Model->Settings(), TSettings1D::Load(*line->Element));
        QCOMPARE(grid->Model->Settings(), TSettings2D::Load(*grid->Element));
        const TSettingsIssues lineIssues = line->Model->SettingsIssues();
        const TSettingsIssues gridIssues = grid->Model->SettingsIssues();
        QCOMPARE(int(lineIssues.size() + gridIssues.size()), issues);

        // The command line: the same values, the same words of each issue.
        for (const auto& [tab, label, modelIssues] :
             {std::tuple{1, line->ui->Label5, lineIssues}, std::tuple{2, grid->ui->Label6, gridIssues}}) {
            const CliTest::TRun run = Evaluate(file, tab, tab == 1 ? "1.5" : "0.5,-0.25");
            QCOMPARE(run.Status, 0);
            const Extended window =
                tab == 1 ? line->Model->F()->f(1.5L) : grid->Model->Derivation()->f(MD2d{0.5L, -0.25L});
            QCOMPARE(QString::fromStdString(CliTest::Bits(CliTest::Number(run.Out))),
                     QString::fromStdString(CliTest::Bits(window)));
            QCOMPARE(std::count(run.Err.begin(), run.Err.end(), '\n'), std::ptrdiff_t(modelIssues.size()));
            for (const TSettingsIssue& issue : modelIssues) {
                QVERIFY2(run.Err.find("warning: tab " + std::to_string(tab) + " " + issue.Text) !=
                             std::string::npos,
                         run.Err.c_str());
                QVERIFY2(label->text().contains(QString::fromStdString("The tab " + issue.Text + ".")),
                         qPrintable(label->text()));
            }
        }
        QVERIFY(!form->HasChanges());
    }
};

QTEST_MAIN(TSettingsTest)
#include "settings_test.moc"
