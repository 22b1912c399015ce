// The XML writer: a document as lines, in the layout it was read with
// (elements and comments made by the program on the current line),
// attribute values encoded with character references. Indentation stops
// growing at MaxIndent, so the text stays proportional to the tree.
#include "xml/xmlUtil.h"

#include <string>
#include <vector>

namespace XML {

namespace {

class TLineWriter {
public:
    std::vector<std::string> Lines;

    void Add(std::string line) { Lines.push_back(std::move(line)); }
    void Join(std::string_view piece) {
        if (Lines.empty()) Lines.emplace_back();
        Lines.back() += piece;
    }
    void AddPadded(std::size_t indent, std::string_view piece) {
        std::string line(std::min(indent, MaxIndent), ' ');
        line += piece;
        Add(std::move(line));
    }

    void WriteStartTag(const TElement& element, std::size_t indent) {
        std::string tag = "<" + element.Name();
        for (const TAttribute& attribute : element.Attributes().Items()) {
            if (attribute.Name.empty()) continue;
            tag += ' ';
            tag += attribute.Name;
            tag += "=\"";
            tag += UTF8ToHTML(attribute.Value);
            tag += '"';
        }
        tag += '>';
        if ((element.Layout() & loStartTagNewLine) || Lines.empty())
            AddPadded(indent, tag);
        else
            Join(tag);
        if (element.Layout() & loAfterStartTag) AddPadded(indent + 1, {});
    }

    void WriteEndTag(const TElement& element, std::size_t indent) {
        const std::string tag = "</" + element.Name() + ">";
        if (element.Layout() & loEndTagNewLine)
            AddPadded(indent, tag);
        else
            Join(tag);
        if (element.Layout() & loAfterEndTag) AddPadded(indent, {});
    }

    // Text is written raw; only its first line continues the current line.
    // A text that ends the document leaves out a last empty line: the
    // file's last line end brings it back when the file is read.
    void WriteText(const TText& text, bool endsDocument) {
        std::size_t count = text.Lines().size();
        if (endsDocument && count > 1 && text.Lines().back().empty()) --count;
        for (std::size_t index = 0; index < count; ++index) {
            if (index == 0 && !Lines.empty())
                Join(text.Lines()[index]);
            else
                Add(text.Lines()[index]);
        }
    }

    void WriteComment(const TComment& comment, std::size_t indent) {
        // A comment without lines is still written, as "<!>", so it survives.
        static const std::vector<std::string> noLines(1);
        const std::vector<std::string>& lines = comment.Lines().empty() ? noLines : comment.Lines();
        for (std::size_t index = 0; index < lines.size(); ++index) {
            std::string piece = index == 0 ? "<!" : "";
            piece += lines[index];
            if (index + 1 == lines.size()) piece += '>';
            // A continuation line is written as it is: padding it would add
            // to the comment's own text and so grow with every save.
            const bool newLine = (comment.Layout() & loStartTagNewLine) || Lines.empty();
            if (newLine && index > 0)
                Add(std::move(piece));
            else if (newLine)
                AddPadded(indent, piece);
            else
                Join(piece);
        }
        if (comment.Layout() & loAfterEndTag) AddPadded(indent, {});
    }
};

} // namespace

std::vector<std::string> TDocument::WriteLines() const {
    TLineWriter writer;
    struct TFrame {
        const TElement* element;
        std::size_t next;
        std::size_t indent;      // of the element's own tags
        std::size_t childIndent; // of its children
    };
    std::vector<TFrame> stack{{this, 0, 0, 0}};
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.next == frame.element->ChildCount()) {
            if (frame.element != this) writer.WriteEndTag(*frame.element, frame.indent);
            stack.pop_back();
            continue;
        }
        const TNode* child = frame.element->Child(frame.next++);
        const std::size_t indent = frame.childIndent;
        switch (child->Kind()) {
        case nkElement: {
            const TElement& element = *child->AsElement();
            writer.WriteStartTag(element, indent);
            const bool indented = element.Layout() & (loAfterStartTag | loEndTagNewLine);
            stack.push_back({&element, 0, indent, indented ? indent + 1 : indent});
            break;
        }
        case nkText:
            writer.WriteText(*child->AsText(), stack.size() == 1 && frame.next == ChildCount());
            break;
        case nkComment:
            writer.WriteComment(*child->AsComment(), indent);
            break;
        default:
            break;
        }
    }
    return std::move(writer.Lines);
}

} // namespace XML
