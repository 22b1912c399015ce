// Helpers shared by the XML tests: capturing the message sink and reading a
// document from lines.
#pragma once

#include "xmlUtil.h"

#include <memory>
#include <string>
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
