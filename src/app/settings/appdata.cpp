#include "app/settings/appdata.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"

namespace appdata {

std::string home() {
    std::string home = os::getenv("HOME");
    if (!home.empty()) return home;
    if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    fatal(outdent(R"(
        Tavel cannot find your home directory: HOME is not set and the password
        database names none.  Set HOME, or set TAVEL_APP_DATA to the directory
        for Tavel's per-user data.
    )"));
}

std::string path(const StringList& parts) {
    std::string dir = os::getenv("TAVEL_APP_DATA");
    if (dir.empty()) {
        dir = os::normalize(file_join(home(), ".tavel"));
    } else if (struct stat st {}; ::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        // A directory that does not exist yet is made by the first write.
        fatal("TAVEL_APP_DATA names \"" + dir + "\", which is not a directory.");
    }
    StringList all{dir};
    all.insert(all.end(), parts.begin(), parts.end());
    return file_join(all);
}

void writing(const std::string& what, const std::function<void()>& work) {
    fatal_on({tier::k_posix},
             [&](const Error& e) {
                 return "Cannot " + what + ": " + e.message() + "\n" +
                        "Tavel keeps its per-user files in " + path() +
                        " (TAVEL_APP_DATA, else ~/.tavel):\n"
                        "make that a directory that you can write, or set TAVEL_APP_DATA to one.";
             },
             work);
}

}  // namespace appdata
