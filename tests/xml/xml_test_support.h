// Helpers shared by the XML tests and fuzz targets: capturing the message
// sink, reading a document from lines or file bytes, and comparing two trees.
#pragma once

#include "base/exception.h"
#include "xml/xmlUtil.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Collects every user message while alive and restores the previous sink.
class TCapturedMessages {
public:
    TCapturedMessages()
        : previous_(
              XML::SetMessageSink([this](const std::string& message) { Messages.push_back(message); })) {}
    ~TCapturedMessages() { XML::SetMessageSink(std::move(previous_)); }
    TCapturedMessages(const TCapturedMessages&) = delete;
    TCapturedMessages& operator=(const TCapturedMessages&) = delete;

    std::vector<std::string> Messages;

private:
    XML::TMessageSink previous_;
};

inline std::unique_ptr<XML::TDocument> ReadDocument(const std::vector<std::string>& lines) {
    auto document = std::make_unique<XML::TDocument>();
    document->ReadLines(lines);
    return document;
}

// The attributes of an element in slot order, free slots skipped, as "name=value".
inline std::vector<std::string> AttributeList(const XML::TElement& element) {
    std::vector<std::string> result;
    for (const XML::TAttribute& attribute : element.Attributes().Items())
        if (!attribute.Name.empty()) result.push_back(attribute.Name + "=" + attribute.Value);
    return result;
}

// File bytes split into lines as the shell loads a file: at CR LF, LF or CR.
inline std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] != '\r' && text[pos] != '\n') continue;
        lines.emplace_back(text.substr(start, pos - start));
        if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
        start = pos + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

// Reads the lines into the document; what was read before "More elements
// where closed than created!" stays, as when the shell opens a damaged file.
inline void ReadTolerantly(XML::TDocument& document, const std::vector<std::string>& lines) {
    try {
        document.ReadLines(lines);
    } catch (const Exception&) {
    }
}

// The first difference between two trees in kinds, names, attribute slots,
// lines and layout flags, described with its depth; none when they are alike. Change flags are not compared.
// Iterative: fuzzed trees can be deep.
inline std::optional<std::string> TreeDifference(const XML::TNode& expected, const XML::TNode& actual) {
    std::vector<std::pair<const XML::TNode*, const XML::TNode*>> pending{{&expected, &actual}};
    std::vector<std::size_t> depths{0};
    while (!pending.empty()) {
        const auto [left, right] = pending.back();
        const std::size_t depth = depths.back();
        pending.pop_back();
        depths.pop_back();
        auto differ = [depth](const std::string& what) {
            return std::optional<std::string>("depth " + std::to_string(depth) + ": " + what);
        };
        if (left->Kind() != right->Kind()) return differ("kind");
        if (const XML::TText* text = left->AsText()) {
            if (text->Lines() != right->AsText()->Lines()) return differ("lines");
            if (const XML::TComment* comment = left->AsComment())
                if (comment->Layout() != right->AsComment()->Layout()) return differ("comment layout");
            continue;
        }
        const XML::TElement* element = left->AsElement();
        if (!element) continue;
        const XML::TElement* other = right->AsElement();
        if (element->Name() != other->Name())
            return differ("name " + element->Name() + " / " + other->Name());
        if (element->Layout() != other->Layout()) return differ("layout of " + element->Name());
        if (AttributeList(*element) != AttributeList(*other))
            return differ("attributes of " + element->Name());
        if (element->ChildCount() != other->ChildCount()) return differ("child count of " + element->Name());
        for (std::size_t index = 0; index < element->ChildCount(); ++index) {
            pending.emplace_back(element->Child(index), other->Child(index));
            depths.push_back(depth + 1);
        }
    }
    return std::nullopt;
}
