// Package metadata synchronisation: the tagged blocks of the application
// loaders and of the package files under lib, kept in step with the project
// file.  A tagged block is the lines between a "# -tavel-<tag>-begin" line and
// the next "# -tavel-<tag>-end" line, both at the left margin.
#pragma once

#include <optional>
#include <string>

#include "support/text.hpp"

struct TagSplit {
    StringList before;  // up to and including the begin line
    StringList block;   // the lines between the markers
    StringList after;   // the end line and everything after it
};

// The first complete block of `tag` in `text` (lines split at line feeds), or
// nothing when there is none.  Joining the three lists with line feeds gives
// back `text` exactly.
std::optional<TagSplit> tagsplit(const std::string& tag, const std::string& text);

// `text` with the block of `tag` replaced by `newblock` (which may hold several
// lines); `text` unchanged when it has no complete block of that tag.
std::string tagreplace(const std::string& tag, const std::string& text, const std::string& newblock);

namespace loaderfiles {

// Rewrites the tcl and tk blocks of every application loader, then for each
// directory under <root>/lib the ifneeded block of its pkgIndex.tcl and the
// provide and require blocks of its pkgModules.tcl.  Files without complete
// blocks are left alone; a file is written only when its text changes.  A
// required package that the project does not know gets a warning; with
// `printed`, the warnings' lines are also added there.
void update(StringList* printed = nullptr);

}  // namespace loaderfiles
