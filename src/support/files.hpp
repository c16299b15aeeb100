// Whole-file reading and change-only, atomic writing.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The whole content, with CRLF and CR line ends turned into LF.  Raises
// {"POSIX", ...} with a Tcl-style message when the file cannot be read.
std::string readfile(const std::string& path);
// Writes `text` unless the file already holds exactly that text.  Missing parent
// directories are created; the new content goes to a temporary file in the same
// directory that is renamed into place, keeping the old file's permission bits.
// A symbolic link is written through: its target gets the text, the link stays.
void writefile(const std::string& path, const std::string& text);
// Replaces the file's content with `text` even when it is unchanged, through a
// temporary file in the same directory (old permission bits kept).  The parent
// directory must exist: a missing one fails as opening the file would.
void replacefile(const std::string& path, const std::string& text);
// Reads `template_path`, applies the mapping (one left-to-right scan, first
// matching pair wins, replaced text not rescanned) and writes with writefile.
void genfile(const std::string& template_path, const std::string& out_path,
             const std::vector<std::pair<std::string, std::string>>& mapping);

bool file_exists(const std::string& path);       // anything, following links
bool is_regular_file(const std::string& path);   // following links
bool is_directory(const std::string& path);      // following links
// Creates a directory and its missing ancestors.
void make_directories(const std::string& path);
// The last component of a path ("file tail"), and everything before it ("file dirname").
std::string file_tail(const std::string& path);
std::string file_dirname(const std::string& path);
// Joins path components as Tcl's "file join" does (an absolute part restarts).
std::string file_join(const std::vector<std::string>& parts);
std::string file_join(const std::string& a, const std::string& b);
// The file's extension including the period ("" if none), and the path without it.
std::string file_extension(const std::string& path);
std::string file_rootname(const std::string& path);
