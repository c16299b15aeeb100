// The man-page format: one directory of *.manpage files (macros in "<" and
// ">") formatted into HTML pages beside them, each with a table of its
// sections, and an index.html that lists the pages with child pages nested
// under their parents.
#pragma once

#include <string>

#include "docs/macro.hpp"
#include "support/text.hpp"

namespace manpage {

// Formats every *.manpage file of `indir` (in directory order), printing
// "Writing $outpath" before each, then writes the directory's index.html.
// Options: -header text, -version text, -outdir dir (default `indir`); any
// other argument is rejected by the option loop before anything is read.
// A failing macro raises SYNTAX with the processor's message; the page being
// formatted, later pages and the index are then not written.
void format(const std::string& indir, StringList options = {});
// Sets the index title of the directory man$num to "Section $num: $title".
void mansec(const std::string& num, const std::string& title);

// The format's processor, which also answers the format's expand, eval, lb
// and rb.
Macro& processor();

// The style sheet placed in every page and index.
const std::string& css();

}  // namespace manpage
