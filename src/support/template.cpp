#include "support/template.hpp"

#include "support/text.hpp"

std::string mapsubst(const std::string& text, const NamedValues& values) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(values.size() + 1);
    for (const auto& [name, value] : values) pairs.emplace_back("%" + name, value);
    pairs.emplace_back("\\\\", "\\");
    return string_map(outdent(text) + "\n", pairs);
}

std::string apply_indent_mark(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (text.compare(i, 4, "|<--") != 0) return text;
    std::string lead = text.substr(0, i);
    size_t nl = lead.rfind('\n');
    std::string indent = nl == std::string::npos ? lead : lead.substr(nl + 1);
    size_t eol = text.find('\n', i);
    std::string rest = eol == std::string::npos ? std::string() : text.substr(eol + 1);
    if (indent.empty()) return rest;
    StringList lines = split(rest, '\n');
    for (auto& line : lines)
        if (starts_with(line, indent)) line.erase(0, indent.size());
    return join(lines, "\n");
}

const std::string& template_tcl_source() {
    // Kept as Tcl so that other interpreters can get exact copies of the procedures.
    static const std::string source = R"tcl(
proc tsubst {tstring} {
    if {[regexp {^(\s*)\|<--[^\n]*(?:\n|$)} $tstring whole lead]} {
        set indent [lindex [split $lead \n] end]
        set rest [string range $tstring [string length $whole] end]
        if {$indent ne ""} {
            set len [string length $indent]
            set lines {}
            foreach line [split $rest \n] {
                if {[string equal -length $len $indent $line]} {
                    set line [string range $line $len end]
                }
                lappend lines $line
            }
            set rest [join $lines \n]
        }
        set tstring $rest
    }
    return [uplevel 1 [list subst $tstring]]
}

proc template {name arglist initbody {template ""}} {
    if {$template eq ""} {
        set template $initbody
        set initbody ""
    }
    uplevel 1 [list proc $name $arglist "$initbody\n[list tsubst $template]"]
}
)tcl";
    return source;
}

void define_template_commands(tcl::Interp& interp) { interp.eval(template_tcl_source()); }
