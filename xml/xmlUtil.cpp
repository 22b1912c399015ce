// Provisional bodies; the full unit follows.
#include "xmlUtil.h"

#include "exception.h"

#include <iostream>

namespace XML {

namespace {
TMessageSink& Sink() {
    static TMessageSink sink;
    return sink;
}
} // namespace

TMessageSink SetMessageSink(TMessageSink sink) {
    TMessageSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

void ShowMessage(const std::string& message) {
    if (Sink())
        Sink()(message);
    else
        std::cerr << message << '\n';
}

TNode::TNode() : kind_(nkNode) {}
TNode::TNode(int kind) : kind_(kind) {}
TNode::~TNode() = default;
void TNode::SetChanges(TChanges value) {
    changes_ = value;
}
void TNode::ResetChanges() {
    changes_ = 0;
}
std::unique_ptr<TNode> TNode::Create() const {
    return std::make_unique<TNode>();
}
std::unique_ptr<TNode> TNode::Clone() const {
    return Create();
}
TNode& TNode::Clone(TNode& target) const {
    return target;
}
TElement* TNode::AsElement() {
    return nullptr;
}
const TElement* TNode::AsElement() const {
    return nullptr;
}
TText* TNode::AsText() {
    return nullptr;
}
const TText* TNode::AsText() const {
    return nullptr;
}
TComment* TNode::AsComment() {
    return nullptr;
}
const TComment* TNode::AsComment() const {
    return nullptr;
}
void TNode::AttachObserver(IObserver*) {}
void TNode::DetachObserver(IObserver*) {}
void TNode::NotifyObservers(TNode*, TObserveEvent, void*) {}

TElement::TElement(std::string_view name) : TNode(nkElement) {
    SetName(name);
}
TElement::~TElement() = default;
void TElement::SetName(std::string_view name) {
    name_ = std::string(name.substr(0, MaxNameLength));
}
TNode* TElement::InsertChild(std::unique_ptr<TNode> node, TNode*) {
    children_.push_back(std::move(node));
    return children_.back().get();
}
TNode* TElement::InsertChild(TNode*, TNode*) {
    return nullptr;
}
std::unique_ptr<TNode> TElement::RemoveChild(TNode*) {
    return nullptr;
}
std::unique_ptr<TNode> TElement::DeleteChild(std::size_t) {
    return nullptr;
}
void TElement::ClearChildren() {
    children_.clear();
}
std::string TElement::GetAttribute(std::string_view) const {
    return {};
}
void TElement::SetAttribute(std::string_view, std::string_view) {}
TElement* TElement::FindElement(std::string_view, int) const {
    return nullptr;
}
std::vector<std::string> TElement::TextLines(bool) const {
    return {};
}
std::string TElement::TextContent() const {
    return {};
}
void TElement::SetTextContent(std::string_view) {}
void TElement::ResetChanges() {}
std::unique_ptr<TNode> TElement::Create() const {
    return std::make_unique<TElement>();
}
TNode& TElement::Clone(TNode& target) const {
    return target;
}
TChanges TElement::AdjustChanges(TChanges value) const {
    return value;
}

void TText::TTextChangeObs::LinesChanged() {}
TText::TText() : TText(nkText, {}) {}
TText::TText(std::vector<std::string> lines) : TText(nkText, std::move(lines)) {}
TText::TText(int kind, std::vector<std::string> lines) : TNode(kind), lines_(std::move(lines)) {}
TText::~TText() = default;
void TText::SetLines(std::vector<std::string> lines) {
    lines_ = std::move(lines);
}
void TText::AddLine(std::string line) {
    lines_.push_back(std::move(line));
}
void TText::SetLine(std::size_t index, std::string line) {
    lines_[index] = std::move(line);
}
void TText::DeleteLine(std::size_t index) {
    lines_.erase(lines_.begin() + index);
}
void TText::ClearLines() {
    lines_.clear();
}
std::unique_ptr<TNode> TText::Create() const {
    return std::make_unique<TText>();
}
TNode& TText::Clone(TNode& target) const {
    return target;
}

TComment::TComment() : TText(nkComment, {}) {}
TComment::TComment(std::vector<std::string> lines) : TText(nkComment, std::move(lines)) {}
std::unique_ptr<TNode> TComment::Create() const {
    return std::make_unique<TComment>();
}
TNode& TComment::Clone(TNode& target) const {
    return target;
}

TDocument::TDocument() = default;
void TDocument::ReadLines(const std::vector<std::string>&) {}
std::vector<std::string> TDocument::WriteLines() const {
    return {};
}
std::unique_ptr<TNode> TDocument::Create() const {
    return std::make_unique<TDocument>();
}

std::string UTF8ToHTML(std::string_view text) {
    return std::string(text);
}
std::string HTMLToUTF8(std::string_view text) {
    return std::string(text);
}
void SelfCheck() {}

} // namespace XML
