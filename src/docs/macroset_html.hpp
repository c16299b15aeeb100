// The HTML macro set: macros named after HTML tags (p, /p, b, /b, ...) that
// return those tags, so that documents whose macros sit between "<" and ">"
// read like HTML, plus a few layout helpers (links, definition and topic
// lists, boxes, examples, numbered listings, marks).
#pragma once

#include <string>

#include "docs/macro.hpp"

namespace macroset_html {

// Defines the set's macros in the processor's current interpreter; register it
// with Macro::macroset so that every reset installs it.
void install(Macro& processor);

// The style rules for the classes that the macros emit, one rule per line;
// page formats place them after their own rules.
const std::string& css();

}  // namespace macroset_html
