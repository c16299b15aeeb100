/*
 * Joins the given parts onto the directory named by TAVEL_APP_DATA, or onto the normalized
 * ~/.tavel when that is empty.
 */
#include "app/appdata.hpp"

#include "support/files.hpp"
#include "support/os.hpp"

namespace appdata {

std::string path(const StringList& parts) {
    std::string dir = os::getenv("TAVEL_APP_DATA");
    if (dir.empty()) dir = os::normalize("~/.tavel");
    StringList all{dir};
    all.insert(all.end(), parts.begin(), parts.end());
    return file_join(all);
}

}  // namespace appdata
