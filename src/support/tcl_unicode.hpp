// Tcl's Unicode rules, for the characters of every script: the character
// classes of its regular expressions and string commands, and its case
// conversion.
#pragma once

#include <cstddef>
#include <string>

namespace tcl {

// Character classes as Tcl's regular expressions see them, for every script.
enum class CharClass { alnum, space };
// True when `text` has at least one character and each is of `cls` or one of
// the ASCII characters in `extra`.
bool all_chars(const std::string& text, CharClass cls, const std::string& extra = {});
// True when some character of `text` is of `cls`.
bool any_char(const std::string& text, CharClass cls);
// all_chars(text, CharClass::alnum, extra).
bool alnum_or(const std::string& text, const std::string& extra);

// The length in bytes of the white-space character (string is space, regexp's
// \s: Unicode spaces and separators) that starts at byte `pos` of the UTF-8
// `text`; 0 when none starts there.
size_t space_at(const std::string& text, size_t pos);
// string toupper / string tolower, by Unicode rules.
std::string to_upper(const std::string& text);
std::string to_lower(const std::string& text);

}  // namespace tcl
