// The default teapot (the repository that teacup installs into) from tavel's
// point of view: tavel's own teapot, and whether the default one is usable.
#pragma once

#include <string>

namespace teapot {

// Which side of the link between the default teapot and the default tclsh is
// asked: whether the teapot knows the shell, or the shell knows the teapot.
enum class Link { teapot2shell, shell2teapot };

// tavel's own teapot: `teapot` in the per-user data directory, normalised.
// It may not exist.
std::string tavelpath();
// True when the default teapot exists and the user may write it.
bool writable();
// True when teacup reports that side of the link between the default teapot
// and the default tclsh (paths compared with os::pathequal).
bool islinked(Link direction);
// writable, then islinked both ways, stopping at the first that fails.
bool ok();

}  // namespace teapot
