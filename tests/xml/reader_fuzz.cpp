// libFuzzer target: arbitrary bytes as a collection file. The bytes are split
// into lines as the shell loads a file (CR LF, LF or CR), read, written and
// read again; the character-reference functions get the raw bytes too.
#include "tests/xml/xml_test_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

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
    ReadTolerantly(document, SplitLines(input));
    document.ResetChanges();
    document.DetachObserver(&observer);
    const std::vector<std::string> written = document.WriteLines();
    XML::TDocument again;
    ReadTolerantly(again, written);
    (void)again.FindElement("GUITABS", 0);
    (void)again.TextContent();
    auto copy = again.Clone();

    // Decoding never lengthens a text.
    const std::string decoded = XML::HTMLToUTF8(input);
    if (decoded.size() > input.size()) std::abort();
    (void)XML::HTMLToUTF8(XML::UTF8ToHTML(input));
    return 0;
}
