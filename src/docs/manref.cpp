/*
 * Recognises a reference by its last three characters, without searching; parse leaves its outputs
 * untouched on failure, and validate turns that failure into an error.
 */
#include "docs/manref.hpp"

#include "support/error.hpp"
#include "support/tcl_unicode.hpp"

namespace manref {

bool is_word(const std::string& text) { return tcl::all_chars(text, tcl::CharClass::alnum, "_"); }

bool parse(const std::string& ref, std::string& name, std::string& section) {
    size_t n = ref.size();
    // The shortest reference has four characters, as in "a(1)"; the size test also keeps n - 3
    // from wrapping.
    if (n < 4 || ref[n - 1] != ')' || ref[n - 3] != '(') return false;
    char sec = ref[n - 2];
    if (sec != '1' && sec != '5' && sec != 'n' && sec != 'i') return false;
    std::string base = ref.substr(0, n - 3);
    if (!is_word(base)) return false;
    name = base;
    section = std::string(1, sec);
    return true;
}

std::string validate(const std::string& ref) {
    std::string name, section;
    if (!parse(ref, name, section)) invalid("invalid value \"" + ref + "\"");
    return ref;
}

}  // namespace manref
