// The operating-system layer: the platform flavor, executable names, the search
// path, path normal form, the user's name and file permissions.
#pragma once

#include <string>
#include <vector>

namespace os {

// The flavor of a host whose kernel reports `sysname`: "osx" for exactly
// "Darwin", "windows" for names beginning with "Windows", else "linux".
std::string flavor_of(const std::string& sysname);
std::string flavor();
std::vector<std::string> flavors();
// "Linux", "Mac OSX" or "Windows".
std::string name();
std::string exefile(const std::string& base);
// $USER, else $USERNAME, else $LOGNAME, else "".
std::string username();
// The normal form of the first regular file called `program` on $PATH, or "".
std::string pathfind(const std::string& program);
// 1 if the paths name the same file after following one level of link each.
bool pathequal(const std::string& a, const std::string& b);
// Adds the owner's execute permission (no-op on Windows).
void setexecutable(const std::string& path);

// The normal form of a path: absolute, "~" expanded, "." and ".." removed,
// links resolved in every component but the last, no trailing separator.
std::string normalize(const std::string& path);
// normalize(file_join({real_dir, parts...})) for a `real_dir` that is the real
// path of a directory (absolute, no links, "." or ".." in it), found by
// looking up only the parts: one lstat for each directory among them rather
// than every component of `real_dir` again.  Parts that hold "." or "..", or
// an absolute one, take the long way.
std::string normalize_in(const std::string& real_dir, const std::vector<std::string>& parts);
// The value of an environment variable ("" when missing).
std::string getenv(const std::string& name);
void setenv(const std::string& name, const std::string& value);
// The current directory as the system reports it.
std::string pwd();
// Changes the current directory; raises a Tcl-style error when it fails.
void cd(const std::string& dir);

}  // namespace os
