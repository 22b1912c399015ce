// Tells its owner when others changed the content of one element of a
// document in one go (the document's "updated": an undo step taken back or
// done again), so that a view over the element can follow it once. An
// element outside a document is never told. Single-threaded.
#pragma once

#include "xml/xmlUtil.h"

#include <functional>

class TElementWatch : private XML::IObserver {
public:
    TElementWatch(XML::TElement& element, std::function<void()> changed);
    ~TElementWatch() override;
    TElementWatch(const TElementWatch&) = delete;
    TElementWatch& operator=(const TElementWatch&) = delete;

private:
    void ObservedChanged(XML::TNode* sender, XML::TObserveEvent event, void* data) override;

    XML::TElement& element_;
    std::function<void()> changed_;
    // The document that reports the changes; none once it is gone.
    XML::TDocument* document_;
};
