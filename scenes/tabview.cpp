#include "scenes/tabview.h"

#include "model/tabstate.h"
#include "plotting/graphcore.h"
#include "xml/xmlUtil.h"

namespace TabView {

ViewFit::TView GraphView(const TGraphCore& graph) {
    const TGraphCore::TAxis& x = *graph.XAxes.front();
    const TGraphCore::TAxis& y = *graph.YAxes.front();
    return {{x.Min, x.Max}, {y.Min, y.Max}};
}

void ShowView(TGraphCore& graph, const ViewFit::TView& view) {
    // Min before Max is safe for any old range: SetMin may move Max, and
    // SetMax then sets it, Min staying below.
    graph.XAxes.front()->SetMin(view.X.Min);
    graph.XAxes.front()->SetMax(view.X.Max);
    graph.YAxes.front()->SetMin(view.Y.Min);
    graph.YAxes.front()->SetMax(view.Y.Max);
}

bool RestoreView(TGraphCore& graph, const XML::TElement& element) {
    const std::optional<ViewFit::TView> view =
        TabState::ParseView(element.GetAttribute(TabState::ViewAttribute));
    if (!view) return false;
    ShowView(graph, *view);
    return true;
}

void OpenView(TGraphCore& graph, const XML::TElement& element, const ViewFit::TView& fitted) {
    if (!RestoreView(graph, element)) ShowView(graph, fitted);
}

void StoreView(XML::TElement& element, const ViewFit::TView& current, const ViewFit::TView& fitted,
               TKeptView& kept, bool write) {
    if (current != kept.Opened) kept.Moved = true;
    if (!kept.Moved || !write) return;
    // An empty value removes the attribute without marking a change.
    element.SetAttribute(TabState::ViewAttribute,
                         current == fitted ? std::string() : TabState::FormatView(current));
}

} // namespace TabView
