#include "support/template.hpp"

#include "support/text.hpp"

std::string mapsubst(const std::string& text, const NamedValues& values) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(values.size() + 1);
    for (const auto& [name, value] : values) pairs.emplace_back("%" + name, value);
    pairs.emplace_back("\\\\", "\\");
    return string_map(outdent(text) + "\n", pairs);
}

const std::string& template_tcl_source() {
    // Kept as Tcl so that other interpreters can get exact copies of the procedures.
    // tsubst applies the "|<--" indent mark: when the text begins (after optional
    // white space) with the mark, everything up to the end of the mark's line
    // goes, and the mark's indentation is removed from every line that begins
    // with it.  Text without the mark is substituted unchanged.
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
