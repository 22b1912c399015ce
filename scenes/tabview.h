// The view of a tab's graph (the window's or a picture's): its visible ranges
// as a ViewFit::TView, shown, restored from and stored into the tab's element
// ("view" attribute). A view
// that equals the fitted one is not stored, as opening fits anyway, and the
// element of a tab whose view the user never moved keeps what it held;
// storing an unchanged view marks nothing. One thread at a time.
#pragma once

#include "model/viewfit.h"

class TGraphCore;

namespace XML {
class TElement;
}

namespace TabView {

// The ranges of the graph's first x and y axes.
ViewFit::TView GraphView(const TGraphCore& graph);
// Sets the ranges of the graph's first x and y axes (graphs synchronised with
// it follow); does not repaint.
void ShowView(TGraphCore& graph, const ViewFit::TView& view);
// Shows the element's stored view; false (nothing changes) when it has none
// or the stored text is not a valid view.
bool RestoreView(TGraphCore& graph, const XML::TElement& element);
// The view a tab opens with: the stored one, else `fitted`.
void OpenView(TGraphCore& graph, const XML::TElement& element, const ViewFit::TView& fitted);
// What a tab keeps of its view between saves: the view it opened with, and
// whether a save found it moved away from that one. Moved stays set, so that
// what a save stores follows from the view and the data alone, whatever was
// saved in between (undone and redone edits save as they did).
struct TKeptView {
    ViewFit::TView Opened;
    bool Moved = false;
};

// Leaves the element as it is while the user has not moved the view from the
// one the tab opened with; after that removes the attribute when `current`
// is the `fitted` view and stores current otherwise. Without `write` it only
// notes whether the view moved.
void StoreView(XML::TElement& element, const ViewFit::TView& current, const ViewFit::TView& fitted,
               TKeptView& kept, bool write = true);

} // namespace TabView
