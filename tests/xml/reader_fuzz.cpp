// libFuzzer target: arbitrary bytes as a collection file. The bytes are split
// into lines as the shell loads a file (CR LF, LF or CR), read, written and
// read again; the character-reference functions get the raw bytes too.
#include "exception.h"
#include "xmlUtil.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> SplitLines(std::string_view text) {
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

void Read(XML::TDocument& document, const std::vector<std::string>& lines) {
    try {
        document.ReadLines(lines);
    } catch (const Exception&) {
        // "More elements where closed than created!": what was read stays.
    }
}

// The main window keeps an observer on its document; reading then tells it
// of every change.
class TQuietObserver : public XML::IObserver {
public:
    void ObservedChanged(XML::TNode*, XML::TObserveEvent, void*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        XML::SetMessageSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    TQuietObserver observer;
    XML::TDocument document;
    document.AttachObserver(&observer);
    Read(document, SplitLines(input));
    document.ResetChanges();
    document.DetachObserver(&observer);
    const std::vector<std::string> written = document.WriteLines();
    XML::TDocument again;
    Read(again, written);
    (void)again.FindElement("GUITABS", 0);
    (void)again.TextContent();
    auto copy = again.Clone();

    // Decoding never lengthens a text.
    const std::string decoded = XML::HTMLToUTF8(input);
    if (decoded.size() > input.size()) std::abort();
    (void)XML::HTMLToUTF8(XML::UTF8ToHTML(input));
    return 0;
}
