// tavel's own manual page tavel(1), made from the tool registry: every tool's
// usage line, description and help text are the ones that "tavel help" prints.
#pragma once

#include <string>

namespace manpages {

// The roff source of tavel(1); `date` goes into the page's title line.  The
// tools must be registered.
std::string tavel_1(const std::string& date);

}  // namespace manpages
