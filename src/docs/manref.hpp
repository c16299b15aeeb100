// Man page references, "name(section)" as in tavel(n): the page name is one or
// more word characters, the section one of 1, 5, n and i.
#pragma once

#include <string>

namespace manref {

// True when `text` is one or more word characters (letters and digits of any
// script, or underscore).
bool is_word(const std::string& text);
// Returns true and fills the outputs when `ref` is a reference.
bool parse(const std::string& ref, std::string& name, std::string& section);
// Returns `ref` when it is a reference, else raises INVALID "invalid value \"$ref\"".
std::string validate(const std::string& ref);

}  // namespace manref
