// Two render objects for two-dimensional data. THeightMap colours every pixel
// of its graph by the value of a function z = f(x, y) on a nine-colour scale,
// stretched over the values on screen or shared with other maps (a colour-scale
// ring); its three passes run in bands on the renderer pool, and a paint
// returns only when every band is done. TGridPaint draws the knots of a grid as
// small squares and, when editable, lets the user drag a grid column and row.
// User-interface thread only; the function shown must allow concurrent
// evaluation and must not change while a paint runs.
#pragma once

#include "plotting/graphcore.h"
#include "plotting/renderers.h"

#include <cstdint>
#include <functional>
#include <vector>

class THeightMap : public TGraphCore::TRenderObj {
public:
    using TFunction = Multidimensional<MD2d, Extended>::IFunction;

    explicit THeightMap(TGraphCore* graph);
    // Leaves the colour-scale ring first.
    ~THeightMap() override;

    // The function shown (not owned, may be nullptr); every cell becomes
    // unevaluated.
    void SetFunction(TFunction* function);
    // Joins other's ring right after other and takes over its range; the map
    // then follows (AutoScale false). Raises "Object is already
    // synchronized!" when the map is in a ring already. With the map itself it
    // only clears AutoScale.
    void SyncWith(THeightMap* other);
    // Leaves the ring; AutoScale stays as it is.
    void Unsync();
    bool IsSynced() const { return SyncNext != this; }
    // Covers the whole bitmap; claims no hit-map pixels.
    void Paint() override;
    bool PaintsPixels() const override { return true; }

    // Copies source's range into every member from map on around the ring,
    // redrawing the graph of each member whose range changed (a NaN counts as
    // a change) and announcing its new range.
    static void CopyRange(THeightMap* map, THeightMap* source);

    // One cell per pixel of the graph, row after row (possibly longer), in 12
    // bytes: the value as a double and a float relating it to the function's
    // exact value (THeightMapFrame). A cell with every bit set (NaN in both)
    // has not been evaluated. Only the value is kept: nothing reads back where
    // it was taken.
    struct TCells {
        std::vector<double> Values;
        std::vector<float> Parts;
        std::size_t size() const { return Values.size(); }
        bool empty() const { return Values.empty(); }
    };

    TFunction* Function = nullptr;
    TCells Buffer;
    Extended ColourMin = 0;
    Extended ColourMax = 0;
    THeightMap* SyncNext = this;
    // True: every paint sets the range from the values on screen and hands it
    // on through the ring; false: the range comes from another map.
    bool AutoScale = true;
    // After every change of ColourMin or ColourMax, set by a paint or taken
    // from the ring (a colour bar follows it).
    std::function<void(const THeightMap&)> OnRangeChanged;
    // Pixels of the last paint whose value the passes asked of the function
    // a second time, exactly, because the cell could not decide their colour
    // or an extreme.
    std::size_t ExactPixels = 0;
};

class TGridPaint : public TGraphCore::TRenderObj {
public:
    using TGrid = Multidimensional<MD2d, Extended>::TGrid;

    explicit TGridPaint(TGraphCore* graph);

    // Knot squares and, when Editable, the hit-map area around each knot (the
    // whole graph while Dragging). Nothing without a two-dimensional Grid.
    // Squares never touch: along an axis whose knots lie too close for them
    // they shrink to one pixel, and where even pixels would touch, only knots
    // two pixels apart are drawn (the selected column and row always are).
    void Paint() override;
    bool PaintsPixels() const override { return true; }
    // Hover selects the nearest knot column and row; a press starts a drag
    // that moves them (a knot never reaches its neighbours); release ends it.
    // An axis follows the pointer only once it has left a band of
    // DragDeadZone pixels around the press in that direction, so that the
    // small sideways motion of a drag along one axis moves no other line.
    // Dragged knots take the shortest decimal within half a pixel.
    void MouseEvent(TGraphMouseKind kind, int x, int y) override;

    static constexpr int DragDeadZone = 4;

    bool Dragging = false;
    int SelectedCol = -1;
    int SelectedRow = -1;
    // Not owned; the overlay writes knot coordinates into it while dragging.
    TGrid* Grid = nullptr;
    // Side of a knot square minus one, in pixels.
    std::uint8_t KnotSize = 2;
    // Pixel values 0x00RRGGBB.
    std::uint32_t Colour = 0xFFFFFF;
    std::uint32_t SelectedColour = 0xFF00FF;
    bool Editable = false;
    // After every drag step that may have moved a knot.
    std::function<void(TGridPaint*)> OnChange;

private:
    // Moves the selected knot of axis d to the shortest decimal within
    // halfPixel of value, unless that would reach a neighbour.
    void DragKnot(int d, int selected, Extended value, Extended halfPixel);
    // The knot of axis d nearest to value, searched upwards from knot 0; -1
    // for an empty axis.
    int NearestKnot(int d, Extended value) const;

    // Where the drag began, and whether each axis has left the dead zone.
    int PressX = 0, PressY = 0;
    bool MovingX = false, MovingY = false;
};
