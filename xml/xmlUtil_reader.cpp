// The XML reader: a character state machine over the lines of a collection
// file that fills a document, keeping the file's line breaks as layout flags,
// sending its (German) syntax messages to the message sink, and telling where
// the input ended unfinished. No recursion along the depth of the input.
#include "xml/xmlUtil.h"

#include "base/exception.h"
#include "xml/xmlUtil_detail.h"

#include <algorithm>
#include <string>
#include <vector>

namespace XML {

using detail::CutName;
using detail::UpperCase;

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Blanks that separate the parts of a tag; a line end counts as one.
bool IsTagSpace(int c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The layout flags of an element or comment; null for other nodes.
TLayout LayoutOf(const TNode* node) {
    if (const TElement* element = node->AsElement()) return element->Layout();
    if (const TComment* comment = node->AsComment()) return comment->Layout();
    return 0;
}

void SetLayoutOf(TNode* node, TLayout layout) {
    if (TElement* element = node->AsElement())
        element->SetLayout(layout);
    else if (TComment* comment = node->AsComment())
        comment->SetLayout(layout);
}

bool HasLayout(const TNode* node) {
    return node->Kind() == nkElement || node->Kind() == nkComment;
}

} // namespace

// One reading of a document from lines: a character state machine (friend of
// TText so that it fills the lines of the node being read without marking it
// once per byte).
class TReader {
public:
    TReader(TDocument& document, const std::vector<std::string>& lines)
        : lines_(lines), current_(&document), document_(&document) {}

    // Reads everything, then settles what the input left open (Finish).
    // Returns where the input ended unfinished; empty when it ended between
    // nodes at the top level.
    std::string Run();

private:
    // The reader shows at most this many syntax messages per file, so that a
    // damaged file cannot bury the user under message boxes.
    static constexpr int MaxMessages = 20;
    static constexpr int EndOfInput = -1;

    enum class TState { between, text, afterLessThan, tagName, inTag, value, endTag, comment };

    void Scan();
    void Finish(bool lineEndTaken);
    std::string Unfinished() const;

    int Next();
    void Message(const std::string& text);
    std::string Position() const;
    void LineBreak();
    void TrailingLineCheck();
    void MoveLineBreakToEndTag();
    void CloseElement();
    void SettleAttributeOrder();
    void Modified(TText& text);

    const std::vector<std::string>& lines_;
    std::size_t line_ = 0;
    std::size_t column_ = 1;
    // The line of the last '<', 1-based: where the element it opens starts.
    int tagLine_ = 0;
    int messages_ = 0;

    TState state_ = TState::between;
    TElement* current_;
    TElement* const document_;
    TText* text_ = nullptr;
    TComment* comment_ = nullptr;
    std::string name_;
    std::string value_;
    bool blankLine_ = false;
    // Names of the attributes the current start tag added, in file order.
    std::vector<std::string> tagNames_;
};

int TReader::Next() {
    while (line_ < lines_.size()) {
        const std::string& line = lines_[line_];
        if (column_ <= line.size()) {
            const auto byte = static_cast<unsigned char>(line[column_ - 1]);
            ++column_;
            if (byte == '\n') continue;
            return byte;
        }
        ++line_;
        column_ = 1;
        return '\r';
    }
    return EndOfInput;
}

std::string TReader::Position() const {
    return "(Zeile " + std::to_string(line_) + ", Spalte " + std::to_string(column_) + ")!";
}

void TReader::Message(const std::string& text) {
    if (messages_++ < MaxMessages) ShowMessage(text);
}

// Every change of the lines marks the text; once it is marked, a further
// change alters no flag and matters only to observers.
void TReader::Modified(TText& text) {
    if (!(text.Changes() & chModified) || text.Listened()) text.SetChanges(text.Changes() | chModified);
}

void TReader::LineBreak() {
    if (current_->ChildCount() == 0) {
        current_->SetLayout(current_->Layout() | loAfterStartTag);
        return;
    }
    TNode* last = current_->Child(current_->ChildCount() - 1);
    if (!HasLayout(last)) return;
    if (LayoutOf(last) & loAfterEndTag) blankLine_ = true;
    SetLayoutOf(last, LayoutOf(last) | loAfterEndTag);
}

void TReader::TrailingLineCheck() {
    std::vector<std::string>& lines = text_->lines_;
    const bool blank = !lines.empty() && std::all_of(lines.back().begin(), lines.back().end(), IsBlank);
    if (blank) {
        lines.pop_back();
        Modified(*text_);
    }
    text_->EndedWithBlankLine = blank;
}

// Added one by one, ten or more attributes do not land in their file order
// (a new one takes the last free slot), and the written file would list them
// in another order each time it is saved. When the tag only added attributes,
// they are placed again so that the slot order is the file order.
void TReader::SettleAttributeOrder() {
    const std::size_t count = tagNames_.size();
    const TAttributes& attributes = current_->Attributes();
    if (count < 10 || attributes.Count() - attributes.FreeCount() != count) return;
    std::vector<std::string> values;
    values.reserve(count);
    for (const std::string& name : tagNames_)
        values.push_back(current_->GetAttribute(name));
    for (const std::string& name : tagNames_)
        current_->SetAttribute(name, {});
    // Where the k-th addition to the emptied slots lands.
    TAttributes probe = attributes;
    std::vector<std::size_t> slotOfAddition(count);
    for (std::size_t k = 0; k < count; ++k)
        slotOfAddition[k] = probe.Add(TAttribute{std::to_string(k), "v"});
    std::vector<std::size_t> occupied = slotOfAddition;
    std::sort(occupied.begin(), occupied.end());
    // The k-th addition takes the attribute whose place in the file is the
    // rank of the slot it lands in.
    for (std::size_t k = 0; k < count; ++k) {
        const auto rank = static_cast<std::size_t>(
            std::lower_bound(occupied.begin(), occupied.end(), slotOfAddition[k]) - occupied.begin());
        current_->SetAttribute(tagNames_[rank], values[rank]);
    }
}

// A line break after the last child becomes the current element's end tag
// beginning a new line.
void TReader::MoveLineBreakToEndTag() {
    if (current_->ChildCount() == 0) return;
    TNode* last = current_->Child(current_->ChildCount() - 1);
    if (HasLayout(last) && (LayoutOf(last) & loAfterEndTag)) {
        current_->SetLayout(current_->Layout() | loEndTagNewLine);
        SetLayoutOf(last, LayoutOf(last) & ~loAfterEndTag);
    }
}

void TReader::CloseElement() {
    if (UpperCase(name_) != current_->Name())
        Message("End-Tag \"</" + current_->Name() + ">\" erwartet, aber \"</" + name_ + ">\" gefunden " +
                Position());
    MoveLineBreakToEndTag();
    if (!current_->Parent()) throw Exception("More elements where closed than created!");
    current_ = current_->Parent();
}

std::string TReader::Run() {
    try {
        Scan();
    } catch (const Exception&) {
        Finish(false);
        throw;
    }
    std::string unfinished = Unfinished();
    // Only in this state did the input's last line end reach the top level.
    Finish(state_ == TState::between && current_ == document_);
    return unfinished;
}

// A file cut off (a full disk, a copy broken off) ends inside a tag or with
// elements still open; a file the writer made never does.
std::string TReader::Unfinished() const {
    switch (state_) {
    case TState::afterLessThan:
    case TState::tagName:
    case TState::inTag:
        return "the input ends inside a start tag";
    case TState::value:
        return "the input ends inside an attribute value";
    case TState::endTag:
        return "the input ends inside an end tag";
    case TState::comment:
        return "the input ends inside a comment";
    case TState::between:
    case TState::text:
        break;
    }
    if (current_ == document_) return {};
    return "the input ends before the end tag of " +
           (current_->Name().empty() ? "an element" : current_->Name());
}

// The writer closes whatever the input left open, and the written file ends
// with a line end that marks its last top-level node when it is read. The
// tree is brought to that shape here, so that a file the program wrote reads
// back to the very tree it was written from and every later save repeats it
// byte for byte. Input that ended at the top level between nodes is left as
// read.
void TReader::Finish(bool lineEndTaken) {
    if (lineEndTaken) return;
    if (state_ == TState::inTag || state_ == TState::value) SettleAttributeOrder();
    // A text inside an open element is followed by its end tag when written
    // (the check may have run already, at a '<' that the input ended after).
    if (text_ && current_ != document_) {
        if (state_ == TState::text) TrailingLineCheck();
        if (text_->EndedWithBlankLine) current_->SetLayout(current_->Layout() | loEndTagNewLine);
    }
    while (current_ != document_) {
        MoveLineBreakToEndTag();
        current_ = current_->Parent();
    }
    if (document_->ChildCount() == 0) return;
    TNode* last = document_->Child(document_->ChildCount() - 1);
    if (HasLayout(last)) SetLayoutOf(last, LayoutOf(last) | loAfterEndTag);
}

void TReader::Scan() {
    TState& state = state_;
    int c = Next();
    while (c != EndOfInput) {
        switch (state) {
        case TState::between:
            if (c == '<') {
                tagLine_ = int(line_) + 1;
                c = Next();
                state = TState::afterLessThan;
            } else if (c == '\r') {
                LineBreak();
                c = Next();
            } else if (c == ' ' || c == '\t') {
                c = Next();
            } else {
                text_ = current_->AddChild(std::make_unique<TText>(std::vector<std::string>(1)));
                text_->sourceLine_ = int(line_) + 1;
                state = TState::text;
            }
            break;
        case TState::text:
            if (c == '<') {
                TrailingLineCheck();
                state = TState::between;
                break;
            }
            if (c == '\r')
                text_->lines_.emplace_back();
            else
                text_->lines_.back() += static_cast<char>(c);
            Modified(*text_);
            c = Next();
            break;
        case TState::afterLessThan:
            if (IsTagSpace(c) || c == '>') {
                // Blanks or a line end between '<' and the name, and an empty
                // tag, which is dropped, keep what the text before told about
                // the line: the file is written without them, and what
                // follows must still begin the same line then.
                if (c == '>') state = TState::between;
                c = Next();
                break;
            }
            if (c == '!') {
                auto comment = std::make_unique<TComment>(std::vector<std::string>(1));
                // As for a start tag: a text that lost a blank last line
                // ended just before this comment's own line.
                if (blankLine_ || (text_ && text_->EndedWithBlankLine)) comment->SetLayout(loStartTagNewLine);
                comment_ = current_->AddChild(std::move(comment));
                c = Next();
                state = TState::comment;
            } else if (c == '/') {
                c = Next();
                name_.clear();
                if (text_ && text_->EndedWithBlankLine)
                    current_->SetLayout(current_->Layout() | loEndTagNewLine);
                state = TState::endTag;
            } else {
                name_.clear();
                tagNames_.clear();
                auto element = std::make_unique<TElement>();
                element->sourceLine_ = tagLine_;
                if ((text_ && text_->EndedWithBlankLine) || blankLine_) element->SetLayout(loStartTagNewLine);
                current_ = current_->AddChild(std::move(element));
                state = TState::tagName;
            }
            text_ = nullptr;
            blankLine_ = false;
            break;
        case TState::tagName:
            if (IsTagSpace(c)) {
                current_->SetName(name_);
                name_.clear();
                c = Next();
                state = TState::inTag;
            } else if (c == '>') {
                current_->SetName(name_);
                c = Next();
                state = TState::between;
            } else {
                name_ += static_cast<char>(c);
                c = Next();
            }
            break;
        case TState::inTag:
            if (IsTagSpace(c)) {
                c = Next();
            } else if (c == '>') {
                SettleAttributeOrder();
                c = Next();
                state = TState::between;
            } else if (c == '=' && !name_.empty()) {
                c = Next();
                if (c != '"') {
                    const std::string found =
                        c == EndOfInput ? std::string() : std::string(1, static_cast<char>(c));
                    Message("\" erwartet, aber " + found + " found " + Position());
                }
                value_.clear();
                c = Next();
                state = TState::value;
            } else if (c == '=' || c == '"') {
                Message("Ungültiges Zeichen entdeckt " + Position());
                c = Next();
            } else {
                name_ += static_cast<char>(c);
                c = Next();
            }
            break;
        case TState::value:
            if (c == '"') {
                // The writer's encoding ends a value at a NUL byte, so the
                // value read ends there too: it must read back as written.
                std::string decoded = HTMLToUTF8(value_);
                decoded.resize(std::min(decoded.size(), decoded.find('\0')));
                if (!decoded.empty()) tagNames_.push_back(std::string(CutName(name_)));
                current_->SetAttribute(name_, decoded);
                name_.clear();
                state = TState::inTag;
            } else {
                value_ += static_cast<char>(c);
            }
            c = Next();
            break;
        case TState::endTag:
            if (c == '>') {
                CloseElement();
                state = TState::between;
            } else if (!IsTagSpace(c)) {
                name_ += static_cast<char>(c);
            }
            c = Next();
            break;
        case TState::comment:
            if (c == '>')
                state = TState::between;
            else if (c == '\r')
                comment_->lines_.emplace_back();
            else
                comment_->lines_.back() += static_cast<char>(c);
            if (c != '>') Modified(*comment_);
            c = Next();
            break;
        }
    }
}

std::string TDocument::ReadLines(const std::vector<std::string>& lines) {
    ClearChildren();
    SetLayout(0);
    return TReader(*this, lines).Run();
}

} // namespace XML
