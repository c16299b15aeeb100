// The document format taveldoc: a *.taveldoc file (macros in "<" and ">")
// formatted into one self-contained HTML page with a header, a title,
// optional prefaces, numbered sections and lettered appendices, an optional
// table of contents, cross-references and a footer.
#pragma once

#include <string>

#include "docs/macro.hpp"
#include "support/text.hpp"

namespace taveldoc {

// Formats `infile` and writes the page (only when its text changes).
// Options: -outfile path (default: `infile` with the extension ".html"),
// -header text, -version text, -manroot path (the prefix of links to man
// pages, relative to the page; empty disables them).  Any other argument is
// rejected by the option loop before anything is read.  A failing macro
// raises SYNTAX with the processor's message and nothing is written.
void format(const std::string& infile, StringList options = {});
// A fresh interpreter with all macros of the format.
void reset();

// The format's processor, which also answers the format's expand, eval, lb
// and rb.
Macro& processor();

// The style sheet placed in every page.
const std::string& css();

}  // namespace taveldoc
