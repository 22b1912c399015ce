// Internal to the XML unit (xmlUtil_*.cpp): what its parts share. Not for
// users of xmlUtil.h.
#pragma once

#include "xml/xmlUtil.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace XML::detail {

inline std::string_view CutName(std::string_view name) {
    return name.substr(0, std::min(name.size(), MaxNameLength));
}

inline char RaiseAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string UpperCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), RaiseAscii);
    return result;
}

} // namespace XML::detail
