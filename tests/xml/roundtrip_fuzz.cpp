// libFuzzer target: the write -> read round trip. Arbitrary bytes are read as
// a collection file and written; that written file must read back to a tree
// that writes the same lines again, and the tree read from the second file
// must equal the one read from the first (kinds, names, attribute slots,
// lines, layout flags).
#include "tests/xml/xml_test_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        XML::SetMessageSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    XML::TDocument opened;
    ReadTolerantly(opened, SplitLines(input));
    const std::vector<std::string> saved = opened.WriteLines();

    XML::TDocument reopened;
    reopened.ReadLines(saved); // a written file closes what it opens: no error
    const std::vector<std::string> savedAgain = reopened.WriteLines();
    if (savedAgain != saved) {
        std::fprintf(stderr, "a written file changed on the next save\n");
        std::abort();
    }
    XML::TDocument third;
    third.ReadLines(savedAgain);
    if (const auto difference = TreeDifference(reopened, third)) {
        std::fprintf(stderr, "tree differs after a round trip: %s\n", difference->c_str());
        std::abort();
    }
    return 0;
}
