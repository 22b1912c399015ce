/*
 * Draws one interpolation tab of a collection into a PNG or SVG file, with no window involved.
 * Render checks the file count, the output name and the picture size before it reads the
 * collection, then builds the tab's model, puts it into the graphs through a scene and encodes
 * them into a byte array. The output is written last, so an error raised on the way never reaches
 * WriteWhole. Without QUOVARA_RENDER the command only raises an error.
 */
#include "cli/render.h"

#include "cli/commands.h"

#ifdef QUOVARA_RENDER
#include "base/exception.h"
#include "cli/tabinput.h"
#include "model/viewfit.h"
#include "plotting/picture.h"
#include "plotting/renderers.h"
#include "scenes/scene1d.h"
#include "scenes/scene2d.h"
#include "scenes/tabview.h"

#include <QRegularExpression>
#include <QSize>
#endif

namespace Cli {

#ifdef QUOVARA_RENDER
namespace {

// Size of a picture side in pixels.
constexpr int MinPictureSide = 16;
constexpr int MaxPictureSide = 16384;

QSize PictureSize(const TArguments& arguments) {
    const std::string* text = Option(arguments, "size");
    if (!text) return QSize(1280, 720);
    // At most six digits a side, so toInt cannot overflow.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,6})[xX](\\d{1,6})$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(*text));
    const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
    // A text that does not match the pattern has left 0 for both sides, which is below the
    // minimum, so this one test refuses malformed and out-of-range sizes alike: "800x600" passes,
    // "8x600" and "20000x600" do not.
    const auto fits = [](int side) { return side >= MinPictureSide && side <= MaxPictureSide; };
    if (!fits(width) || !fits(height))
        throw TUsageError{"--size: \"" + *text + "\" is not WIDTHxHEIGHT with sides from " +
                          std::to_string(MinPictureSide) + " to " + std::to_string(MaxPictureSide)};
    return QSize(width, height);
}

} // namespace

int Render(const TArguments& arguments, std::ostream& err, bool progress) {
    if (arguments.Positional.size() != 1) throw TUsageError{"render: give exactly one file"};
    const std::string& fileName = arguments.Positional.front();
    const std::string& out = Required(arguments, "out");
    const QString outName = FileName(out);
    if (Picture::FormatOf(outName).isEmpty())
        throw TUsageError{"--out: \"" + out + "\" must end in .png or .svg"};
    const QSize size = PictureSize(arguments);
    TCollection collection;
    Load(fileName, collection);
    // Compares against the identity Load has stored, so it must follow Load; standing ahead of the
    // model, it refuses a bad output name before anything is computed.
    const QString target = OutputFile("out", out, collection);
    XML::TElement& tab = SelectTab(collection, arguments);
    const QString title = QString::fromStdString(Collection::Caption(tab));

    std::string failure;
    QByteArray picture;
    switch (Kind(tab)) {
    case TTabKind::OneDim: {
        const auto model = OneDimModel({tab, arguments, err, "render"});
        TGraphCore graph;
        graph.SetSize(size.width(), size.height());
        // The window's graph: its scene with every curve shown, in the view
        // the tab opens with.
        TScene1D scene(graph);
        scene.InsertPoints(*model, 0, model->PointCount() - 1);
        scene.ShowResult(*model);
        TabView::OpenView(graph, tab, scene.FittedView(*model));
        scene.FitDerivativeAxis(*model);
        failure = Picture::Encode(outName, {{&graph, QPoint(0, 0)}}, picture, title).toStdString();
        break;
    }
    case TTabKind::TwoDim: {
        const auto model = TwoDimModel({tab, arguments, err, "render"});
        StartRenderers(true);
        // As in the window: the data chart takes the left half, the spline
        // chart the rest; they share their ranges and, for the spline
        // itself, their colour scale.
        TGraphCore dataGraph, splineGraph;
        dataGraph.SetSize(size.width() / 2, size.height());
        // Subtracting instead of halving again gives the odd pixel to the spline chart: a width of
        // 1281 splits into 640 and 641, and the two still fill the picture.
        splineGraph.SetSize(size.width() - size.width() / 2, size.height());
        TScene2D scene(dataGraph, splineGraph, *model);
        // A derivative gets a colour scale of its own, as in the window;
        // --no-grid hides the overlays, as the window's "grid visible" does.
        scene.SyncColoursToOrders();
        scene.ShowGrid(!Option(arguments, "no-grid"));
        TabView::OpenView(dataGraph, tab, ViewFit::FitGrid(model->Buffer().getGrid()));
        // The view was opened on the data chart alone, so the spline chart has to be brought in
        // step before the two are encoded.
        TGraphCore::SyncFrom(&splineGraph, &dataGraph);
        // Flushed because the line has no end yet and should show while the encoding runs.
        if (progress) err << "rendering " << size.width() << "x" << size.height() << " ..." << std::flush;
        failure = Picture::Encode(outName,
                                  {{&dataGraph, QPoint(0, 0)}, {&splineGraph, QPoint(dataGraph.Width(), 0)}},
                                  picture, title)
                      .toStdString();
        if (progress) err << " done\n";
        break;
    }
    case TTabKind::Other:
        throw TUsageError{"tab " + Required(arguments, "tab") + " is a " + ClassName(tab) +
                          ", not an interpolation tab"};
    }
    // Encode reports trouble as text; an empty one means the picture is complete.
    if (!failure.empty()) throw TUsageError{out + ": " + failure};
    try {
        SafeFile::WriteWhole(target, std::string_view(picture.constData(), std::size_t(picture.size())));
    } catch (const Exception& error) {
        throw TUsageError{error.message()};
    }
    return Success;
}
#else
int Render(const TArguments&, std::ostream&, bool) {
    throw TUsageError{"this build of quovara-cli cannot draw (it was built without the drawing library)"};
}
#endif

} // namespace Cli
