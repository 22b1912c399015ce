// The view of a tab's graph: its visible ranges as a ViewFit::TView, shown,
// restored from and stored into the tab's element ("view" attribute). A view
// that equals the fitted one is not stored, as opening fits anyway, nor one
// the user left as it opened; storing an unchanged view marks nothing.
// User-interface thread only.
#pragma once

#include "viewfit.h"

class TGraph2D;

namespace XML {
class TElement;
}

namespace TabView {

// The ranges of the graph's first x and y axes.
ViewFit::TView GraphView(const TGraph2D& graph);
// Sets the ranges of the graph's first x and y axes (graphs synchronised with
// it follow); does not repaint.
void ShowView(TGraph2D& graph, const ViewFit::TView& view);
// Shows the element's stored view; false (nothing changes) when it has none
// or the stored text is not a valid view.
bool RestoreView(TGraph2D& graph, const XML::TElement& element);
// Stores `current` in the element when the user moved the view away from
// `kept` (the view the tab opened with or last stored); removes the attribute
// when current is the `fitted` view; otherwise leaves the element as it is.
// Then current becomes the kept view.
void StoreView(XML::TElement& element, const ViewFit::TView& current, const ViewFit::TView& fitted,
               ViewFit::TView& kept);

} // namespace TabView
