// What the two page formats (taveldoc documents and man pages) have in common:
// how their processor is made and refreshed before each file, the frame of an
// HTML page, and the split of a cross-reference into page and anchor.
#pragma once

#include <functional>
#include <string>

#include "docs/macro.hpp"

namespace pageformat {

// A processor for the process's lifetime with the brackets "<" and ">" and the
// HTML macro set registered; `passcommand` (may be empty) runs between the passes.
Macro& make_processor(std::function<void()> passcommand = {});

// Readies `processor` for the next file: error mode "fail", no plain-text
// command, a fresh interpreter, then the format's own macros from `define`.
// The expander outlives the interpreter, so a file that changed how errors or
// plain text are handled must not change it for the next one.
void fresh_interpreter(Macro& processor, const std::function<void(Macro&)>& define);

// The page up to and including the header line: html, head with the title and
// the style sheet, body, and <h1 class="header">.
std::string head(const std::string& title, const std::string& css, const std::string& header);
// The closing rule, the italic `note` ("Generated ... on ..."), and the end of
// the page; `cls` (may be empty) is the class of the rule and the span.
std::string foot(const std::string& cls, const std::string& note);

// Text as it leaves Tcl for a file or the console, in UTF-8 proper: a NUL
// character is the byte 00 (Tcl keeps it as C0 80, which is no UTF-8), a
// character beyond U+FFFF one four-byte sequence.
std::string to_utf8(std::string text);
// writefile and print of text that comes from Tcl.
void write_page(const std::string& path, const std::string& text);
void say(const std::string& text);
// Runs `work`; an error comes out with its message and trace in UTF-8 proper.
void with_utf8_errors(const std::function<void()>& work);

// A cross-reference "page#anchor" (either part may be empty, the "#" may be
// missing).  False when it holds more than one "#".
bool split_ref(const std::string& ref, std::string& page, std::string& anchor);
// <a href="$url#$anchor">$text</a>, or without "#$anchor" when the anchor is empty.
std::string link(const std::string& url, const std::string& anchor, const std::string& text);

}  // namespace pageformat
