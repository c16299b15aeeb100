// The version rules of project files: version numbers, version requirements,
// and the major.minor part of a version.
#pragma once

#include <string>

namespace version {

// A version number of two or more digit runs separated by "." (the last
// separator may be "a" or "b"); returned unchanged, else INVALID
// "Invalid version string: ...".
std::string validate(const std::string& v);
// A version requirement (v, v- or v-v), each part a valid version; the
// normalised form, else INVALID.
std::string rqmt_validate(const std::string& rqmt);

}  // namespace version

// The first two period-separated components of a version: 8.6.2 gives 8.6,
// 8 gives 8, "" gives "".
std::string verxy(const std::string& version);
