#include "support/template.hpp"

#include "embedded/support.hpp"
#include "support/text.hpp"

std::string mapsubst(const std::string& text, const NamedValues& values) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(values.size() + 1);
    for (const auto& [name, value] : values) pairs.emplace_back("%" + name, value);
    pairs.emplace_back("\\\\", "\\");
    return string_map(outdent(text) + "\n", pairs);
}

const std::string& template_tcl_source() {
    // template.tcl, kept as Tcl so that other interpreters can get exact copies of the procedures.
    // tsubst applies the "|<--" indent mark: when the text begins (after optional
    // white space) with the mark, everything up to the end of the mark's line
    // goes, and the mark's indentation is removed from every line that begins
    // with it.  Text without the mark is substituted unchanged.
    static const std::string source(embedded::k_template);
    return source;
}

void define_template_commands(tcl::Interp& interp) { interp.eval(template_tcl_source()); }
