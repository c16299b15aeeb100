// The man-page format: one directory of *.manpage files (macros in "<" and
// ">") formatted into HTML pages beside them, each with a table of its
// sections, and an index.html that lists the pages with child pages nested
// under their parents.  Also the man page reference "name(section)".
#pragma once

#include <string>

#include "support/macro.hpp"
#include "support/text.hpp"

namespace manref {

// True when `text` is one or more word characters (letters and digits of any
// script, or underscore).
bool is_word(const std::string& text);
// A reference is word characters followed by one of the sections 1, 5, n, i in
// parentheses, as tavel(n).  Returns true and fills the outputs when it is one.
bool parse(const std::string& ref, std::string& name, std::string& section);
// Returns `ref` when it is a reference, else raises INVALID "invalid value \"$ref\"".
std::string validate(const std::string& ref);

}  // namespace manref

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

// Passed to the format's processor.
std::string expand(const std::string& text);
std::string eval(const std::string& script);
std::string lb(const std::string& bracket = {});
std::string rb(const std::string& bracket = {});
Macro& processor();

// The style sheet placed in every page and index.
const std::string& css();

}  // namespace manpage
