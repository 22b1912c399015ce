// File / Export / "Samples as CSV…" on a real 1D tab: the file name comes
// through the dialog seam, the rows are the tab's own values bit for bit, and
// a cancel, a tab-less window or an unwritable file write nothing.
#include "base/numbertext.h"
#include "model/numberformat.h"
#include "model/pointlistmodel.h"
#include "model/sampling.h"
#include "numeric/coefficientexport.h"
#include "shell/gui.h"
#include "tabs/interpolation1d.h"
#include "tabs/interpolation2d.h"
#include "tests/support/tabtest.h"
#include "tests/support/windowtest.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <limits>
#include <string>

class ExportTest : public QObject {
    Q_OBJECT

    TDialogsScript dialogs;
    // One folder serves the whole run, so the tests that write into it use different file names.
    QTemporaryDir dir;

    static QAction* SamplesItem(TFormMain& form) { return form.findChild<QAction*>("ExportSamples"); }

    // A CSV cell as a program reads it: a full stop, whatever the locale
    // (NaN when it is not a number).
    static Extended Read(const QByteArray& cell) {
        Extended value = std::numeric_limits<Extended>::quiet_NaN();
        NumberText::Parse(cell.toStdString(), value);
        return value;
    }

private slots:
    void initTestCase() { PrepareTabTests(); }
    void init() { dialogs.Begin(); }
    void cleanup() {
        dialogs.End();
        TakeNumberFormat(QLocale::c());
    }

    void samplesOfTheCurrentTab() {
        TFormMain form(QStringLiteral(QUOVARA_EXAMPLES_DIR "/natural-spline.xml"));
        auto* tab = qobject_cast<TInterpolation1Dim*>(form.Tabs.value(0));
        QVERIFY(tab);
        QAction* item = SamplesItem(form);
        QVERIFY(item);
        QCOMPARE(item->text().remove('&'), QString("Samples as CSV…"));
        QCOMPARE(qobject_cast<QMenu*>(item->parent())->title().remove('&'), QString("Export"));

        const QString csv = dir.filePath("samples.csv");
        dialogs->fileNames.push_back(csv);
        item->trigger();
        QCOMPARE(dialogs->saveDialogs, 1);
        QCOMPARE(dialogs->fileFilters, QStringList({"CSV files (*.csv)"}));
        QCOMPARE(dialogs->messages, QStringList());
        const QList<QByteArray> lines = ReadFile(csv).split('\n');
        QCOMPARE(lines.size(),
                 TInterpolation1Dim::SampleCount + 2); // header, rows, empty after the last break
        QCOMPARE(lines.front(), QByteArray("x,f,f',f''"));
        QCOMPARE(lines.back(), QByteArray());
        // The rows span the visible x range; f is the tab's interpolant.
        const Extended min = tab->chart->XAxes.front()->Min, max = tab->chart->XAxes.front()->Max;
        QVERIFY(min < max);
        QCOMPARE(lines[1].split(',')[0].toStdString(), NumberText::Digits21(min));
        QCOMPARE(lines[TInterpolation1Dim::SampleCount].split(',')[0].toStdString(),
                 NumberText::Digits21(max));
        for (int row : {1, 300, 777}) {
            const QList<QByteArray> cells = lines[row].split(',');
            QCOMPARE(cells.size(), 4);
            const Extended x = Read(cells[0]);
            QCOMPARE(cells[1].toStdString(), NumberText::Digits21(tab->Model->F()->f(x)));
            QCOMPARE(cells[3].toStdString(), NumberText::Digits21(tab->Model->D2()->f(x)));
        }
        QVERIFY(!form.HasChanges());
    }

    // What the window exports, the window imports: every sample row becomes
    // the point (x, f) bit for bit, for a user of the running locale and for
    // users with a decimal comma and a full stop, whatever the C library's
    // locale is (the suite runs under a comma locale too).
    void exportedSamplesImportBack_data() {
        QTest::addColumn<QLocale>("user");
        QTest::newRow("the running locale") << QLocale::system();
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
    }
    void exportedSamplesImportBack() {
        QFETCH(QLocale, user);
        TakeNumberFormat(user);
        TFormMain form(QStringLiteral(QUOVARA_EXAMPLES_DIR "/natural-spline.xml"));
        auto* sampled = qobject_cast<TInterpolation1Dim*>(form.Tabs.value(0));
        QVERIFY(sampled);
        const QString csv = dir.filePath("roundtrip.csv");
        dialogs->fileNames.push_back(csv);
        SamplesItem(form)->trigger();
        QCOMPARE(dialogs->messages, QStringList());
        const QList<QByteArray> lines = ReadFile(csv).split('\n');
        QCOMPARE(lines.size(), TInterpolation1Dim::SampleCount + 2);

        form.ui->MenuItem7->actions().value(0)->trigger(); // a new, empty 1D tab
        auto* imported = qobject_cast<TInterpolation1Dim*>(form.Tabs.value(form.Tabs.size() - 1));
        QVERIFY(imported && imported != sampled);
        dialogs->fileNames.push_back(csv);
        form.findChild<QAction*>("ImportPoints")->trigger();
        QCOMPARE(dialogs->messages, QStringList());
        const std::vector<TInterpolation1DimModel::TPoint> points = imported->Model->Points();
        QCOMPARE(int(points.size()), TInterpolation1Dim::SampleCount);
        for (int row = 1; row <= TInterpolation1Dim::SampleCount; ++row) {
            const QList<QByteArray> cells = lines[row].split(',');
            QCOMPARE(cells.size(), 4);
            const TInterpolation1DimModel::TPoint& point = points[std::size_t(row - 1)];
            QVERIFY2(point.Valid, lines[row].constData());
            QCOMPARE(NumberText::Hex(point.X()), NumberText::Hex(Read(cells[0])));
            QCOMPARE(NumberText::Hex(point.Y()), NumberText::Hex(sampled->Model->F()->f(point.X())));
        }
        // The fields show the user's separator.
        const QString shown = imported->Points->index(1, TPointListModel::ColumnX).data().toString();
        QVERIFY2(shown.contains(user.decimalPoint()), qPrintable(shown));
    }

    // The 2D tab: x outer-inner order, the raster spans the visible ranges and
    // each value is the spline the tab shows, bit for bit.
    void samplesOfTheTwoDimensionalTab() {
        TFormMain form(QStringLiteral(QUOVARA_EXAMPLES_DIR "/smooth-surface.xml"));
        auto* tab = qobject_cast<TInterpolation2Dim*>(form.Tabs.value(0));
        QVERIFY(tab);
        QVERIFY(tab->Model->Derivation());
        const QString csv = dir.filePath("surface.csv");
        dialogs->fileNames.push_back(csv);
        SamplesItem(form)->trigger();
        QCOMPARE(dialogs->messages, QStringList());
        const QList<QByteArray> lines = ReadFile(csv).split('\n');
        constexpr int n = TInterpolation2Dim::SampleCount;
        QCOMPARE(lines.size(), n * n + 2);
        QCOMPARE(lines.front(), QByteArray("x,y,value"));
        const TGraph2D::TAxis& xAxis = *tab->dataGraph->XAxes.front();
        const TGraph2D::TAxis& yAxis = *tab->dataGraph->YAxes.front();
        QCOMPARE(xAxis.Min, Extended(-2));
        QCOMPARE(yAxis.Max, Extended(2));
        struct TCorner {
            int Line;
            Extended X, Y;
        };
        for (const TCorner& corner :
             {TCorner{1, xAxis.Min, yAxis.Min}, TCorner{n, xAxis.Max, yAxis.Min},
              TCorner{n * n - n + 1, xAxis.Min, yAxis.Max}, TCorner{n * n, xAxis.Max, yAxis.Max}}) {
            const QList<QByteArray> cells = lines[corner.Line].split(',');
            QCOMPARE(cells.size(), 3);
            QCOMPARE(cells[0].toStdString(), NumberText::Digits21(corner.X));
            QCOMPARE(cells[1].toStdString(), NumberText::Digits21(corner.Y));
        }
        for (int row : {1, 2 * n + 7, n * n / 2, n * n}) {
            const QList<QByteArray> cells = lines[row].split(',');
            const Extended x = Read(cells[0]);
            const Extended y = Read(cells[1]);
            QCOMPARE(cells[2].toStdString(), NumberText::Digits21(tab->Model->Derivation()->f(MD2d{x, y})));
        }
        QVERIFY(!form.HasChanges());
    }

    // Pictures of the current tab as laid out on screen: the PNG holds the
    // charts' own bitmaps pixel for pixel (the 2D tab's two charts where they
    // lie), the SVG the 1D tab's three curves as polylines. A name without the
    // extension gets it.
    void picturesOfTheCurrentTab() {
        TFormMain form(QStringLiteral(QUOVARA_EXAMPLES_DIR "/tour.xml"));
        form.resize(1100, 800);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* oneDim = qobject_cast<TInterpolation1Dim*>(form.Tabs.value(0));
        auto* twoDim = qobject_cast<TInterpolation2Dim*>(form.Tabs.value(1));
        QVERIFY(oneDim && twoDim);
        auto* png = form.findChild<QAction*>("ExportPng");
        auto* svg = form.findChild<QAction*>("ExportSvg");
        QVERIFY(png && svg);
        QCOMPARE(png->text().remove('&'), QString("Picture as PNG…"));
        QCOMPARE(svg->text().remove('&'), QString("Picture as SVG…"));

        form.ui->TabControl1->setCurrentIndex(0);
        dialogs->fileNames.push_back(dir.filePath("curve"));
        png->trigger();
        QCOMPARE(dialogs->fileFilters, QStringList({"PNG images (*.png)"}));
        QCOMPARE(dialogs->messages, QStringList());
        const QImage curve(dir.filePath("curve.png"));
        QCOMPARE(curve.size(), oneDim->chart->size());
        QCOMPARE(curve.convertToFormat(QImage::Format_RGB32), oneDim->chart->Bitmap);

        dialogs->fileNames.push_back(dir.filePath("curve.svg"));
        svg->trigger();
        QCOMPARE(dialogs->messages, QStringList());
        QXmlStreamReader reader(ReadFile(dir.filePath("curve.svg")));
        int curves = 0, circles = 0;
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement) {
                const auto points =
                    reader.attributes().value("points").toString().split(' ', Qt::SkipEmptyParts);
                curves += reader.name() == QLatin1String("polyline") && points.size() > 2;
                circles += reader.name() == QLatin1String("circle");
            }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        // f, f' and f'' in three parts each: lighter beyond the data on either side.
        QCOMPARE(curves, 3 * 3);
        QCOMPARE(circles, int(oneDim->Model->Points().size()));

        form.ui->TabControl1->setCurrentIndex(1);
        dialogs->fileNames.push_back(dir.filePath("saddle.PNG"));
        png->trigger();
        QCOMPARE(dialogs->messages, QStringList());
        const QImage saddle = QImage(dir.filePath("saddle.PNG")).convertToFormat(QImage::Format_RGB32);
        const QPoint data = twoDim->dataGraph->mapTo(twoDim, QPoint(0, 0));
        const QPoint spline = twoDim->splineGraph->mapTo(twoDim, QPoint(0, 0));
        QVERIFY(spline.x() >= data.x() + twoDim->dataGraph->width()); // side by side
        QCOMPARE(saddle.width(), spline.x() + twoDim->splineGraph->width() - data.x());
        QCOMPARE(saddle.copy(QRect(QPoint(0, 0), twoDim->dataGraph->size())), twoDim->dataGraph->Bitmap);
        QCOMPARE(saddle.copy(QRect(spline - data, twoDim->splineGraph->size())), twoDim->splineGraph->Bitmap);
        QVERIFY(!form.HasChanges());
    }

    // "Coefficients…": JSON for a .json name, CSV otherwise (a bare name gets
    // .csv), the text quovara-cli coefficients writes for the same tab.
    void coefficientsOfTheCurrentTab() {
        TFormMain form(QStringLiteral(QUOVARA_EXAMPLES_DIR "/natural-spline.xml"));
        auto* tab = qobject_cast<TInterpolation1Dim*>(form.Tabs.value(0));
        QVERIFY(tab && tab->Model->Pieces());
        QAction* item = form.findChild<QAction*>("ExportCoefficients");
        QVERIFY(item);
        QCOMPARE(item->text().remove('&'), QString("Coefficients…"));
        dialogs->fileNames.push_back(dir.filePath("pieces.json"));
        dialogs->fileNames.push_back(dir.filePath("pieces"));
        item->trigger();
        item->trigger();
        QCOMPARE(dialogs->messages, QStringList());
        QCOMPARE(dialogs->fileFilters.last(), QString("CSV files (*.csv);;JSON files (*.json)"));
        const auto form21 = Analysis::TNumberForm::Digits21;
        QCOMPARE(ReadFile(dir.filePath("pieces.json")).toStdString(),
                 Analysis::coefficientsJson(*tab->Model->Pieces(), form21));
        QCOMPARE(ReadFile(dir.filePath("pieces.csv")).toStdString(),
                 Analysis::coefficientsCsv(*tab->Model->Pieces(), form21));
        QVERIFY(!form.HasChanges());
        TFormMain empty;
        dialogs->messages.clear();
        empty.findChild<QAction*>("ExportCoefficients")->trigger();
        QCOMPARE(dialogs->messages, QStringList({"The current tab has no coefficients to export."}));
    }

    void nothingWrittenWithoutTabFileOrPermission() {
        QTemporaryDir dir; // empty, unlike the shared one
        {
            TFormMain empty;
            SamplesItem(empty)->trigger();
            QCOMPARE(dialogs->saveDialogs, 0); // nothing to export: no question
            QCOMPARE(dialogs->messages, QStringList({"The current tab has no samples to export."}));
            empty.findChild<QAction*>("ExportSvg")->trigger();
            QCOMPARE(dialogs->saveDialogs, 0);
            QCOMPARE(dialogs->messages.last(), QString("The current tab has no picture to export."));
        }
        TFormMain form(QStringLiteral(QUOVARA_EXAMPLES_DIR "/natural-spline.xml"));
        dialogs->messages.clear();
        dialogs->fileNames.push_back(std::nullopt); // cancelled
        SamplesItem(form)->trigger();
        QCOMPARE(dialogs->messages, QStringList());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());

        QVERIFY(QDir(dir.path()).mkdir("blocked.csv"));
        dialogs->fileNames.push_back(dir.filePath("blocked.csv"));
        dialogs->fileNames.push_back(dir.filePath("no/such/dir.csv"));
        SamplesItem(form)->trigger();
        SamplesItem(form)->trigger();
        dialogs->fileNames.push_back(dir.filePath("no/such/dir.png"));
        form.findChild<QAction*>("ExportPng")->trigger();
        QCOMPARE(dialogs->messages.size(), 3);
        QVERIFY2(dialogs->messages[2].startsWith("Cannot write " + dir.filePath("no/such/dir.png") +
                                                 ": cannot create a new file in "),
                 qPrintable(dialogs->messages[2]));
        QVERIFY2(dialogs->messages[0].startsWith("Cannot write " + dir.filePath("blocked.csv") + ": "),
                 qPrintable(dialogs->messages[0]));
        // No new file is left behind (they are hidden while being written).
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_MAIN(ExportTest)
#include "export_test.moc"
