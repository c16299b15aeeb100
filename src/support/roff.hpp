// man(7) markup from plain text: escaping, and help-style text laid out the
// way a reader sees it on the console, for man pages that show the same texts.
#pragma once

#include <string>

namespace roff {

// `text` as roff text on one line: backslashes, hyphens, apostrophes and
// grave accents escaped, and a leading dot or apostrophe kept from being read
// as a request.  `text` must not hold a newline.
std::string escape(const std::string& text);

// Plain text, as a console help text lays it out, as man(7) body markup that
// keeps its structure.  Paragraphs are separated by empty lines.  Deeper
// indentation nests (.RS/.RE); a paragraph whose first line is followed by
// lines indented deeper is an entry, its first line in bold and the rest as
// its body; lines that begin with "* " are bullets; a paragraph of lines at
// one indentation is filled prose; anything else (a paragraph set deeper than
// the text around it, columns) stays verbatim.  The result ends with a newline and closes every .RS it opens.
std::string from_text(const std::string& text);

}  // namespace roff
