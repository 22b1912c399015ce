// libFuzzer target: the character-reference functions on arbitrary bytes.
// Encoding gives only printable ASCII that a double-quoted attribute can hold,
// decoding never lengthens a text, and decoding an encoded text gives back
// the text itself when it is well-formed UTF-8 without NUL (otherwise its
// stray bytes read as Latin-1, after which the round trip is exact).
#include "xml/xmlUtil.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Whether text is UTF-8 as the encoder reads it: shortest forms up to
// U+10FFFF, encoded surrogates allowed, no NUL.
bool WellFormed(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        if (lead == 0) return false;
        std::size_t length = 1;
        std::uint32_t value = lead;
        std::uint32_t minimum = 0;
        if (lead >= 0x80) {
            if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2, value = lead & 0x1F, minimum = 0x80;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3, value = lead & 0x0F, minimum = 0x800;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4, value = lead & 0x07, minimum = 0x10000;
            } else {
                return false;
            }
            if (text.size() - pos < length) return false;
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[pos + k]);
                if ((next & 0xC0) != 0x80) return false;
                value = (value << 6) | (next & 0x3F);
            }
            if (value < minimum || value > 0x10FFFF) return false;
        }
        pos += length;
    }
    return true;
}

bool SafeInAttribute(std::string_view encoded) {
    for (std::size_t pos = 0; pos < encoded.size(); ++pos) {
        const char c = encoded[pos];
        if (c < 32 || c > 126 || c == '<' || c == '>' || c == '"') return false;
        if (c == '&' && encoded.substr(pos, 2) != "&#") return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (XML::HTMLToUTF8(input).size() > input.size()) std::abort();

    const std::string encoded = XML::UTF8ToHTML(input);
    if (!SafeInAttribute(encoded)) std::abort();
    const std::string decoded = XML::HTMLToUTF8(encoded);
    if (WellFormed(input) && decoded != input) std::abort();
    if (!WellFormed(decoded)) std::abort();
    if (XML::HTMLToUTF8(XML::UTF8ToHTML(decoded)) != decoded) std::abort();
    return 0;
}
