// Text templates: placeholder templates ("%name" filled from named values) and
// substitution templates (Tcl substitution with an optional "|<--" indent mark).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/tcl.hpp"

using NamedValues = std::vector<std::pair<std::string, std::string>>;

// Fills a placeholder template: the text is outdented and given one final line
// feed, then "%name" is replaced by each named value in the order given, and
// "\\\\" by one backslash, in a single left-to-right scan.  Placeholders without
// a value stay as they are; inserted values are never scanned again.
std::string mapsubst(const std::string& text, const NamedValues& values);

// The Tcl definitions of `template` and `tsubst`, for interpreters that fill
// substitution templates (the macro processor copies them from the host).
const std::string& template_tcl_source();
// Defines `template` and `tsubst` in `interp` (once per interpreter).
void define_template_commands(tcl::Interp& interp);
