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

void make_writable(const std::string& dir, const std::string& doing) {
    auto explained = [&](const std::string& why) {
        return doing + ": " + why + "\nTavel keeps its per-user files in " + path() +
               " (TAVEL_APP_DATA, else ~/.tavel):\n"
               "make that a directory that you can write, or set TAVEL_APP_DATA to one.";
    };
    auto refuse = [&](const std::string& why) { fatal(explained(why)); };
    // The nearest directory that is there: the one that must take the new ones.
    std::string there = dir;
    struct stat st {};
    while (::stat(there.c_str(), &st) != 0) {
        std::string parent = file_dirname(there);
        if (parent == there) break;
        there = parent;
    }
    if (!S_ISDIR(st.st_mode)) fatal(doing + ": \"" + there + "\" is not a directory.");
    bool missing = there != dir;
    if (::access(there.c_str(), W_OK | X_OK) != 0) {
        if (!missing) refuse("the directory \"" + dir + "\" is not writable.");
        refuse("the directory \"" + dir + "\" cannot be created, as \"" + there + "\" is not writable.");
    }
    if (!missing) return;
    auto report = [&](const Error& e) {
        return explained("the directory \"" + dir + "\" cannot be created: " + e.message() + ".");
    };
    fatal_on({tier::k_posix}, report, [&] { make_directories(dir); });
}

}  // namespace appdata
