#include "model/elementwatch.h"

#include <utility>
#include <vector>

TElementWatch::TElementWatch(XML::TElement& element, std::function<void()> changed)
    : element_(element), changed_(std::move(changed)), document_(XML::DocumentOf(element)) {
    if (document_) document_->AttachObserver(this);
}

TElementWatch::~TElementWatch() {
    if (document_) document_->DetachObserver(this);
}

void TElementWatch::ObservedChanged(XML::TNode* sender, XML::TObserveEvent event, void* data) {
    if (sender != document_) return;
    if (event == XML::TObserveEvent::freed) {
        document_ = nullptr;
        return;
    }
    if (event != XML::TObserveEvent::updated) return;
    // Only what lies in the element concerns the owner (an element taken out
    // of the document is never touched again).
    for (const XML::TNode* node : *static_cast<const std::vector<XML::TNode*>*>(data))
        if (XML::IsWithin(*node, element_)) {
            changed_();
            return;
        }
}
