// List and string helpers used everywhere.  A list here is a vector of strings;
// comparisons are exact.
//
// Some operations of the support library are part of its documented interface
// but have no caller in tavel yet; they stay for the tools that will use them,
// and are not dead code: interleave and ldelete (here), codecatch and
// Error::add_context (error.hpp), genfile (files.hpp), ParmSet::set_notify
// (parmset.hpp), SmartInterp::hide and SmartInterp::expose (smartinterp.hpp),
// and tcl::getproc (tcl.hpp).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

using StringList = std::vector<std::string>;

bool got(const StringList& list);
// Appends each value not yet present; returns the new list.
StringList& ladd(StringList& list, const StringList& values);
// Removes the first occurrence of each value present; returns the new list.
StringList& ldelete(StringList& list, const StringList& values);
// Length in characters of the longest element (0 for none).
size_t lmaxlen(const StringList& list);
// Removes and returns the first element ("" on an empty list).  Inside an
// option loop over `list` it takes the loop's next element in constant time.
std::string lshift(StringList& list);
// key1 value1 key2 value2 ..., as long as the longer list; missing items are "".
StringList interleave(const StringList& keys, const StringList& values);
// True when `list` holds `value`.
bool contains(const StringList& list, const std::string& value);

// Text moved to the left margin: leading blank lines and trailing white space
// dropped, and the first content line's indentation removed from every line
// that begins with it.
std::string outdent(const std::string& text);
// Runs of white space folded to one blank, ends trimmed.  White space is Tcl's
// (string is space): the Unicode spaces and separators, not ASCII alone.
std::string tighten(const std::string& text);
// Leading and trailing white space (and NUL) removed, as Tcl's string trim does.
std::string trim(const std::string& text);
std::string join(const StringList& items, const std::string& sep);
// Splits at every occurrence of `sep` (so "a\n" gives "a" and "").
StringList split(const std::string& text, char sep);
// Case conversion by Unicode rules, as Tcl's string tolower and toupper.
std::string to_lower(std::string s);
std::string to_upper(std::string s);
bool starts_with(const std::string& s, const std::string& prefix);
bool ends_with(const std::string& s, const std::string& suffix);
// `s` left-justified in a field of `width` characters (never cut).
std::string pad(const std::string& s, size_t width);
// Number of characters (UTF-8 code points) in `s`.
size_t char_length(const std::string& s);
// True when `s` is well-formed UTF-8: no stray or missing continuation bytes,
// no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string& s);
// Replaces every occurrence of `from` by `to`, scanning once from left to right.
std::string replace_all(const std::string& s, const std::string& from, const std::string& to);
// Applies (from, to) pairs in one left-to-right scan: at each position the first
// pair whose from-text matches is replaced; replaced text is not scanned again.
std::string string_map(const std::string& s, const std::vector<std::pair<std::string, std::string>>& pairs);

// The candidate that `word` is a slip of the keyboard away from: at most one
// edit for a word of up to four characters, at most two for a longer one, an
// edit being one character inserted, deleted or replaced, or two neighbours
// swapped; a word of up to four characters must also begin with the
// candidate's first letter (whatever its case), so that a short word of its
// own ("list") is not taken for another ("dist").  Failing that, the one
// candidate that the word shortens: its beginning ("-loc" for "-local"), or,
// for three characters or more, its first letter and others in their order
// ("pkg" for "package").  Empty when no candidate is that close, and when two
// or more are closest alike (a guess between them would mislead).
std::string closest(const std::string& word, const StringList& candidates);
// "Did you mean \"$match\"?" for the closest candidate, empty when there is none.
std::string did_you_mean(const std::string& word, const StringList& candidates);
// `text` with its control characters shown as escapes, so that a terminal
// shows what they are instead of obeying them: C0 and DEL as \x1b, C1 as
// \u009b.  Newlines and tabs stay when `keep_lines`.
std::string escape_controls(const std::string& text, bool keep_lines = true);
// What follows a message about `word`, which names none of `valid` (which are
// `what`, as "the project's distributions"): a line "The project's
// distributions are: a, b." (or "... : none."), then the suggestion, if any.
std::string valid_names_note(const std::string& word, const StringList& valid, const std::string& what);

// The option loop.  Handlers are keyed by exact option name; each may take its
// values from the front of `args` with lshift.  Without `all`, reading stops at
// the first element that does not begin with a hyphen.  An unknown option raises
// INVALID "Unknown option: \"$opt\"" (what was taken before stays taken).
// While the loop runs, `args` still holds the elements already taken: handlers
// read it only through lshift.  Its cost grows with the length of the list.
using OptionHandlers = std::map<std::string, std::function<void()>>;
void foroption(StringList& args, const OptionHandlers& handlers, bool all = false);
