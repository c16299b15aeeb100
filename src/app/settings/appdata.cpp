/*
 * Works out where the per-user data lives and turns failures to write there into fatal messages
 * that say how to choose another place. The directory is worked out afresh from the environment on
 * each call, with nothing cached, so the help texts name the one in force at that moment. The
 * checks before a write look at the nearest existing ancestor, since that is where missing
 * directories would have to be created.
 */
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
    // getpwuid returns storage that a later call may overwrite; the return copies the name into a
    // string first.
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
    } else if (struct stat st{}; ::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        // A directory that does not exist yet is made by the first write.
        fatal("TAVEL_APP_DATA names \"" + dir + "\", which is not a directory.");
    }
    StringList all{dir};
    all.insert(all.end(), parts.begin(), parts.end());
    return file_join(all);
}

void writing(const std::string& what, const std::function<void()>& work) {
    fatal_on(
        {tier::k_posix},
        [&](const Error& e) {
            return "Cannot " + what + ": " + e.message() + "\n" + "Tavel keeps its per-user files in " + path() +
                   " (TAVEL_APP_DATA, else ~/.tavel):\n"
                   "make that a directory that you can write, or set TAVEL_APP_DATA to one.";
        },
        work);
}

namespace {

// The nearest directory of `dir` and its ancestors that is there: the one
// that must take the new ones; `st` gets what it is.
std::string Nearest(const std::string& dir, struct stat& st) {
    std::string there = dir;
    // With only /h present, /h/.tavel/teapot fails, then /h/.tavel, and /h ends the walk. If
    // /h/.tavel is a file, the walk ends there instead and the callers see a non-directory.
    while (::stat(there.c_str(), &st) != 0) {
        std::string parent = file_dirname(there);
        if (parent == there) break;
        there = parent;
    }
    return there;
}

}  // namespace

std::string unwritable(const std::string& dir) {
    struct stat st {};
    std::string there = Nearest(dir, st);
    if (!S_ISDIR(st.st_mode)) return "\"" + there + "\" is not a directory.";
    // Creating an entry in a directory takes search permission as well as write permission, so
    // both are asked for.
    if (::access(there.c_str(), W_OK | X_OK) == 0) return {};
    if (there == dir) return "the directory \"" + dir + "\" is not writable.";
    return "the directory \"" + dir + "\" cannot be created, as \"" + there + "\" is not writable.";
}

std::string writable_help() {
    return "Tavel keeps its per-user files in " + path() +
           " (TAVEL_APP_DATA, else ~/.tavel):\n"
           "make that a directory that you can write, or set TAVEL_APP_DATA to one.";
}

void make_writable(const std::string& dir, const std::string& doing) {
    struct stat st {};
    std::string there = Nearest(dir, st);
    // A file in the way is no matter of permissions.
    if (!S_ISDIR(st.st_mode)) fatal(doing + ": \"" + there + "\" is not a directory.");
    if (std::string why = unwritable(dir); !why.empty()) fatal(doing + ": " + why + "\n" + writable_help());
    if (is_directory(dir)) return;
    auto report = [&](const Error& e) {
        return doing + ": the directory \"" + dir + "\" cannot be created: " + e.message() + ".\n" + writable_help();
    };
    // The check above only predicts: a full disk, for one, can still make the creation fail, and
    // that error gets the same help.
    fatal_on({tier::k_posix}, report, [&] { make_directories(dir); });
}

}  // namespace appdata
