// Character references: the encoding of attribute values (UTF8ToHTML), the
// decoding of numeric and named references (HTMLToUTF8) with the entity
// table, and the start-up self-check.
#include "xml/xmlUtil.h"

#include "base/exception.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace XML {

namespace {

// Turns text into numeric character references and turns references back into UTF-8. UTF8ToHTML
// reads one code point at a time through DecodeUTF8 and writes it as plain ASCII or as a decimal
// reference. HTMLToUTF8 copies its input and hands each '&' to ParseReference, which gets the code
// point from ParseNumber or from the sorted table, and AppendUTF8 then writes it. The parsing
// helpers report failure by their result, and the two converters answer it by keeping the input
// character or byte as it stands, so neither has an error path. Nothing here keeps state between
// calls.
struct TEntity {
    std::string_view Name; // lower case
    // Sixteen bits hold every value in the table; a code point above U+FFFF would need a wider
    // type here and in Capital.
    std::uint16_t Small;   // for the name written in lower case
    std::uint16_t Capital; // for a name with an upper-case letter; 0: none
};

// HTML 4.01's character entities plus apos, names that differ only in case
// folded into one row, and five additional names; sorted by name.
constexpr std::array<TEntity, 194> Entities{{
    {"aacute", 0x00E1, 0x00C1},      {"acirc", 0x00E2, 0x00C2},    {"acute", 0x00B4, 0x0000},
    {"add", 0x002B, 0x0000},         {"aelig", 0x00E6, 0x00C6},    {"agrave", 0x00E0, 0x00C0},
    {"alefsym", 0x2135, 0x0000},     {"alpha", 0x03B1, 0x0391},    {"amp", 0x0026, 0x0000},
    {"and", 0x2227, 0x0000},         {"ang", 0x2220, 0x0000},      {"apos", 0x0027, 0x0000},
    {"aring", 0x00E5, 0x00C5},       {"asymp", 0x2248, 0x0000},    {"atilde", 0x00E3, 0x00C3},
    {"auml", 0x00E4, 0x00C4},        {"bdquo", 0x201E, 0x0000},    {"beta", 0x03B2, 0x0392},
    {"brvbar", 0x00A6, 0x0000},      {"bull", 0x2022, 0x0000},     {"cap", 0x2229, 0x0000},
    {"ccedil", 0x00E7, 0x00C7},      {"cedil", 0x00B8, 0x0000},    {"cent", 0x00A2, 0x0000},
    {"chi", 0x03C7, 0x03A7},         {"circ", 0x02C6, 0x0000},     {"clubs", 0x2663, 0x0000},
    {"cong", 0x2245, 0x0000},        {"copy", 0x00A9, 0x0000},     {"crarr", 0x21B5, 0x0000},
    {"cup", 0x222A, 0x0000},         {"curren", 0x00A4, 0x0000},   {"dagger", 0x2020, 0x2021},
    {"darr", 0x2193, 0x21D3},        {"deg", 0x00B0, 0x0000},      {"delta", 0x03B4, 0x0394},
    {"diams", 0x2666, 0x0000},       {"divide", 0x00F7, 0x0000},   {"eacute", 0x00E9, 0x00C9},
    {"ecirc", 0x00EA, 0x00CA},       {"egrave", 0x00E8, 0x00C8},   {"empty", 0x2205, 0x0000},
    {"emsp", 0x2003, 0x0000},        {"ensp", 0x2002, 0x0000},     {"epsilon", 0x03B5, 0x0395},
    {"equal", 0x003D, 0x0000},       {"equiv", 0x2261, 0x0000},    {"eta", 0x03B7, 0x0397},
    {"eth", 0x00F0, 0x00D0},         {"euml", 0x00EB, 0x00CB},     {"euro", 0x20AC, 0x0000},
    {"exclamation", 0x0021, 0x0000}, {"exist", 0x2203, 0x0000},    {"fnof", 0x0192, 0x0000},
    {"forall", 0x2200, 0x0000},      {"frac12", 0x00BD, 0x0000},   {"frac14", 0x00BC, 0x0000},
    {"frac34", 0x00BE, 0x0000},      {"frasl", 0x2044, 0x0000},    {"gamma", 0x03B3, 0x0393},
    {"ge", 0x2265, 0x0000},          {"gt", 0x003E, 0x0000},       {"harr", 0x2194, 0x21D4},
    {"hearts", 0x2665, 0x0000},      {"hellip", 0x2026, 0x0000},   {"horbar", 0x2015, 0x0000},
    {"iacute", 0x00ED, 0x00CD},      {"icirc", 0x00EE, 0x00CE},    {"iexcl", 0x00A1, 0x0000},
    {"igrave", 0x00EC, 0x00CC},      {"image", 0x2111, 0x0000},    {"infin", 0x221E, 0x0000},
    {"int", 0x222B, 0x0000},         {"iota", 0x03B9, 0x0399},     {"iquest", 0x00BF, 0x0000},
    {"isin", 0x2208, 0x0000},        {"iuml", 0x00EF, 0x00CF},     {"kappa", 0x03BA, 0x039A},
    {"lambda", 0x03BB, 0x039B},      {"lang", 0x2329, 0x0000},     {"laquo", 0x00AB, 0x0000},
    {"larr", 0x2190, 0x21D0},        {"lceil", 0x2308, 0x0000},    {"ldquo", 0x201C, 0x0000},
    {"le", 0x2264, 0x0000},          {"lfloor", 0x230A, 0x0000},   {"lowast", 0x2217, 0x0000},
    {"loz", 0x25CA, 0x0000},         {"lrm", 0x200E, 0x0000},      {"lsaquo", 0x2039, 0x0000},
    {"lsquo", 0x2018, 0x0000},       {"lt", 0x003C, 0x0000},       {"macr", 0x00AF, 0x0000},
    {"mdash", 0x2014, 0x0000},       {"micro", 0x00B5, 0x0000},    {"middot", 0x00B7, 0x0000},
    {"minus", 0x2212, 0x0000},       {"mu", 0x03BC, 0x039C},       {"nabla", 0x2207, 0x0000},
    {"nbsp", 0x00A0, 0x0000},        {"ndash", 0x2013, 0x0000},    {"ne", 0x2260, 0x0000},
    {"ni", 0x220B, 0x0000},          {"not", 0x00AC, 0x0000},      {"notin", 0x2209, 0x0000},
    {"nsub", 0x2284, 0x0000},        {"ntilde", 0x00F1, 0x00D1},   {"nu", 0x03BD, 0x039D},
    {"oacute", 0x00F3, 0x00D3},      {"ocirc", 0x00F4, 0x00D4},    {"oelig", 0x0153, 0x0152},
    {"ograve", 0x00F2, 0x00D2},      {"oline", 0x203E, 0x0000},    {"omega", 0x03C9, 0x03A9},
    {"omicron", 0x03BF, 0x039F},     {"oplus", 0x2295, 0x0000},    {"or", 0x2228, 0x0000},
    {"ordf", 0x00AA, 0x0000},        {"ordm", 0x00BA, 0x0000},     {"oslash", 0x00F8, 0x00D8},
    {"otilde", 0x00F5, 0x00D5},      {"otimes", 0x2297, 0x0000},   {"ouml", 0x00F6, 0x00D6},
    {"para", 0x00B6, 0x0000},        {"part", 0x2202, 0x0000},     {"percent", 0x0025, 0x0000},
    {"permil", 0x2030, 0x0000},      {"perp", 0x22A5, 0x0000},     {"phi", 0x03C6, 0x03A6},
    {"pi", 0x03C0, 0x03A0},          {"piv", 0x03D6, 0x0000},      {"plusmn", 0x00B1, 0x0000},
    {"pound", 0x00A3, 0x0000},       {"prime", 0x2032, 0x2033},    {"prod", 0x220F, 0x0000},
    {"prop", 0x221D, 0x0000},        {"psi", 0x03C8, 0x03A8},      {"quot", 0x0022, 0x0000},
    {"radic", 0x221A, 0x0000},       {"rang", 0x232A, 0x0000},     {"raquo", 0x00BB, 0x0000},
    {"rarr", 0x2192, 0x21D2},        {"rceil", 0x2309, 0x0000},    {"rdquo", 0x201D, 0x0000},
    {"real", 0x211C, 0x0000},        {"reg", 0x00AE, 0x0000},      {"rfloor", 0x230B, 0x0000},
    {"rho", 0x03C1, 0x03A1},         {"rlm", 0x200F, 0x0000},      {"rsaquo", 0x203A, 0x0000},
    {"rsquo", 0x2019, 0x0000},       {"sbquo", 0x201A, 0x0000},    {"scaron", 0x0161, 0x0160},
    {"sdot", 0x22C5, 0x0000},        {"sect", 0x00A7, 0x0000},     {"shy", 0x00AD, 0x0000},
    {"sigma", 0x03C3, 0x03A3},       {"sigmaf", 0x03C2, 0x0000},   {"sim", 0x223C, 0x0000},
    {"spades", 0x2660, 0x0000},      {"sub", 0x2282, 0x0000},      {"sube", 0x2286, 0x0000},
    {"sum", 0x2211, 0x0000},         {"sup", 0x2283, 0x0000},      {"sup1", 0x00B9, 0x0000},
    {"sup2", 0x00B2, 0x0000},        {"sup3", 0x00B3, 0x0000},     {"supe", 0x2287, 0x0000},
    {"szlig", 0x00DF, 0x0000},       {"tau", 0x03C4, 0x03A4},      {"there4", 0x2234, 0x0000},
    {"theta", 0x03B8, 0x0398},       {"thetasym", 0x03D1, 0x0000}, {"thinsp", 0x2009, 0x0000},
    {"thorn", 0x00FE, 0x00DE},       {"tilde", 0x02DC, 0x0000},    {"times", 0x00D7, 0x0000},
    {"trade", 0x2122, 0x0000},       {"uacute", 0x00FA, 0x00DA},   {"uarr", 0x2191, 0x21D1},
    {"ucirc", 0x00FB, 0x00DB},       {"ugrave", 0x00F9, 0x00D9},   {"uml", 0x00A8, 0x0000},
    {"upsih", 0x03D2, 0x0000},       {"upsilon", 0x03C5, 0x03A5},  {"uuml", 0x00FC, 0x00DC},
    {"weierp", 0x2118, 0x0000},      {"xi", 0x03BE, 0x039E},       {"yacute", 0x00FD, 0x00DD},
    {"yen", 0x00A5, 0x0000},         {"yuml", 0x00FF, 0x0178},     {"zeta", 0x03B6, 0x0396},
    {"zwj", 0x200D, 0x0000},         {"zwnj", 0x200C, 0x0000},
}};

// The length of "exclamation", the longest name in the table. ParseReference refuses longer names
// before it looks them up, so a longer row needs a larger limit.
constexpr std::size_t MaxEntityName = 11;
// The highest Unicode code point. ParseNumber stops counting at one above it, which leaves a value
// that is recognisably too large.
constexpr std::uint32_t MaxCodePoint = 0x10FFFF;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The result -1 marks a character that is no hex digit and ends the number in ParseNumber. Both
// cases count: 'f' and 'F' give 15.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits belong to names too: "frac12", "sup2" and "there4" would otherwise be cut short and not
// found.
bool IsAsciiAlnum(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The lead byte tells the length of the sequence, and each following byte carries six bits. U+263B
// takes the three-byte branch: 0xE0 | 2, 0x80 | 0x18 and 0x80 | 0x3B give E2 98 BB. The value must
// not exceed MaxCodePoint; ParseReference ensures that for numbers, and the table for names.
void AppendUTF8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Digits in the given base from text[start]; the value saturates above
// MaxCodePoint. Returns the end of the digits.
std::size_t ParseNumber(std::string_view text, std::size_t start, int base, std::uint32_t& value) {
    value = 0;
    std::size_t pos = start;
    for (; pos < text.size(); ++pos) {
        // In base 10 a letter yields -1 like any other foreign character, so "12a" stops at the
        // 'a' with the value 12.
        const int digit = base == 16 ? HexValue(text[pos]) : (IsDigit(text[pos]) ? text[pos] - '0' : -1);
        if (digit < 0) break;
        // The cap also prevents overflow: the value before the step is at most 0x110000, and
        // 0x110000 * 16 + 15 still fits in 32 bits. Once reached, the cap holds, since any further
        // digit gives a larger product that is cut back again.
        value = std::min<std::uint32_t>(value * base + digit, MaxCodePoint + 1);
    }
    return pos;
}

// The code point of the reference that starts with the '&' at text[start], and
// its length; false when no reference starts there.
bool ParseReference(std::string_view text, std::size_t start, std::uint32_t& codePoint, std::size_t& length) {
    // The caller must have found '&' at text[start]. On a false result codePoint may have been
    // written already, so both outputs count only when the result is true.
    std::size_t pos = start + 1;
    if (pos < text.size() && text[pos] == '#') {
        ++pos;
        // Only a small 'x' starts a hex number. In "&#X41;" the 'X' is no decimal digit, so no
        // number is found and the text stays as written.
        const bool hex = pos < text.size() && text[pos] == 'x';
        if (hex) ++pos;
        const std::size_t end = ParseNumber(text, pos, hex ? 16 : 10, codePoint);
        // Refuses a number without digits ("&#x;"), one that the text ends in or that lacks its
        // semicolon, and one that ParseNumber has capped.
        if (end == pos || end >= text.size() || text[end] != ';' || codePoint > MaxCodePoint) return false;
        // The length covers everything from '&' to ';'. For "&#34;" at position 0 the digits end
        // at 4, which gives 5.
        length = end + 1 - start;
        return true;
    }
    std::size_t end = pos;
    while (end < text.size() && IsAsciiAlnum(text[end]))
        ++end;
    if (end == pos || end >= text.size() || text[end] != ';' || end - pos > MaxEntityName) return false;
    const std::string_view written = text.substr(pos, end - pos);
    std::string lower(written);
    // The table holds lower-case names, so the lookup uses a lowered copy while the written form
    // is kept to choose between Small and Capital.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // The binary search relies on the table being sorted by plain character comparison, where
    // digits come before letters and a prefix before its extensions ("sup", "sup1", "supe"). A row
    // out of order could be missed.
    const auto row =
        std::lower_bound(Entities.begin(), Entities.end(), lower,
                         [](const TEntity& entity, const std::string& name) { return entity.Name < name; });
    // The search yields the first row that is not smaller, which need not be a match: "bla" lands
    // on "brvbar".
    if (row == Entities.end() || row->Name != lower) return false;
    // A single upper-case letter anywhere selects Capital. "&Auml;" and "&AUML;" both give 0x00C4,
    // and "&dArr;" gives 0x21D3 where "&darr;" gives 0x2193.
    const bool capital = lower != written;
    codePoint = capital ? row->Capital : row->Small;
    // A name without a capital form, such as "&Amp;", is no reference and stays in the text.
    if (codePoint == 0) return false;
    length = end + 1 - start;
    return true;
}

// The code point of the well-formed UTF-8 sequence at text[start] and its
// length; false for an invalid lead byte, a missing continuation byte (also at
// the end of the text), an overlong form or a value above U+10FFFF. Encoded
// surrogates are accepted so that any value HTMLToUTF8 produces comes back.
bool DecodeUTF8(std::string_view text, std::size_t start, std::uint32_t& codePoint, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[start]);
    // The smallest value that needs a sequence of this length. The final check uses it to refuse
    // overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    std::uint32_t minimum;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of values below
    // 0x80. Continuation bytes, 0x80 to 0xBF, fall through to the last branch as well.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    // Checked before the loop reads ahead. The start lies inside the text, so the subtraction
    // cannot wrap.
    if (text.size() - start < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[start + k]);
        if ((next & 0xC0) != 0x80) return false;
        // Each byte adds six bits at the low end: for C3 A4 the lead leaves 3, and (3 << 6) | 0x24
        // is 0xE4.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The upper limit still matters after the check of the lead byte: F4 90 80 80 decodes to
    // 0x110000.
    return codePoint >= minimum && codePoint <= MaxCodePoint;
}

} // namespace

std::string UTF8ToHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // A NUL character ends the text, even when the view is longer.
    while (pos < text.size() && text[pos] != '\0') {
        const auto byte = static_cast<unsigned char>(text[pos]);
        std::uint32_t codePoint = byte;
        std::size_t length = 1;
        // A byte that starts no valid sequence is written under its own value, so a lone 0xE4
        // becomes "&#228;". Both variables are set again because DecodeUTF8 may have changed them
        // before it failed, and a length of 1 lets the next byte be tried as a new start.
        if (byte >= 0x80 && !DecodeUTF8(text, pos, codePoint, length)) {
            codePoint = byte;
            length = 1;
        }
        pos += length;
        // Control characters are written as references too, so a line feed becomes "&#10;". The
        // apostrophe stays plain, so the result fits between double quotes, not single ones.
        if (codePoint >= 32 && codePoint <= 126 && codePoint != '<' && codePoint != '>' && codePoint != '&' &&
            codePoint != '"') {
            out += static_cast<char>(codePoint);
        } else {
            out += "&#";
            out += std::to_string(codePoint);
            out += ';';
        }
    }
    return out;
}

std::string HTMLToUTF8(std::string_view text) {
    std::string out;
    // Enough for the whole result: the UTF-8 form of a decoded reference is never longer than the
    // reference. "&ge;", for instance, has four characters and gives three bytes.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint32_t codePoint = 0;
        std::size_t length = 0;
        // Decoded output is not scanned again: "&#38;lt;" becomes "&lt;" and not "<".
        if (text[pos] == '&' && ParseReference(text, pos, codePoint, length)) {
            AppendUTF8(out, codePoint);
            pos += length;
        } else {
            // After a failed '&' only that one character is copied, so a reference further on is
            // still found, as in "&bla&#9787;".
            out += text[pos++];
        }
    }
    return out;
}

void SelfCheck() {
    // The sample mixes decimal, hex and named references in both cases with text that must
    // survive: an unknown name, a name broken off by another '&', and a hex reference without
    // digits.
    const std::string_view input =
        "hallo 123 &#34; &auml;&ouml;&uuml;&szlig; &#x263B; &Auml;&darr;&dArr; &bla;bla "
        "&blablablablabla&#9787; ;; &#x;";
    const std::string_view expected = "hallo 123 \" äöüß ☻ Ä↓⇓ &bla;bla &blablablablabla☻ ;; &#x;";
    // The comparison is byte by byte, so the compiler must store the expected literal as UTF-8.
    if (HTMLToUTF8(input) != expected) throw Exception("HTMLToUTF8 give wrong result!");
}

} // namespace XML
