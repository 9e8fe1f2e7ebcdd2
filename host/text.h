// Text from outside (a module's names, a panel file) on its way into UTF-8
// places: the workbench's JSON, the pages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// Where the first byte stands that is not part of well-formed UTF-8 (an
// overlong form, a surrogate, a code past U+10FFFF, a cut sequence); npos
// when all of text is UTF-8.
size_t first_non_utf8(std::string_view text);

// The text as it is where it is UTF-8; otherwise read as the module's code
// page 1252 (utf8_from_1252), so that a name written in the older edition's
// 8-bit characters still reaches a page, and never breaks the JSON it goes
// into.
std::string utf8_or_1252(const std::string& text);

}  // namespace host
