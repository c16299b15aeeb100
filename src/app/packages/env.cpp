#include "app/packages/env.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/packages/basekit_name.hpp"
#include "app/packages/pkgsearch.hpp"
#include "app/project/project.hpp"
#include "app/project/version.hpp"
#include "app/settings/config.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"
#include "support/stampcache.hpp"
#include "support/tcl_glob.hpp"
#include "support/tcl_version.hpp"

namespace env {

namespace {

// Looked-up facts, kept for the process.  An empty entry counts as not looked
// up, so a helper that is missing is searched for again at the next request.
struct Caches {
    std::map<std::string, std::string> paths;
    std::map<std::string, std::string> dirs;
    std::map<std::string, std::string> versions;
};

Caches& Cache() {
    static Caches caches;
    return caches;
}

// Returns the cached value of `key`, computing it when the entry is empty.
template <typename Compute>
std::string Cached(std::map<std::string, std::string>& cache, const std::string& key, Compute compute) {
    std::string& entry = cache[key];
    if (entry.empty()) entry = compute();
    return entry;
}

// The directory of the Tcl shell, or the current directory when there is none.
std::string ShellDir() {
    std::string tclsh = pathto("tclsh");
    return tclsh.empty() ? std::string(".") : file_dirname(tclsh);
}

// A regular file `name` beside the Tcl shell, else on the search path.
std::string BesideShellOrOnPath(const std::string& name) {
    std::string candidate = file_join(ShellDir(), name);
    if (is_regular_file(candidate)) return os::normalize(candidate);
    return os::pathfind(name);
}

bool IsSharedLibrary(const std::string& path) {
    std::string ext = file_extension(path);
    return ext == ".dll" || ext == ".dylib" || ext == ".so";
}

// The newest of the basekits `paths` (named application-base-<kind>-thread-
// <version>-<platform>) whose Tcl satisfies `required`, or "".  With
// `here_only`, only those whose platform runs on this host count, and of two
// with the same Tcl the one for the newer glibc wins.
std::string NewestSatisfying(const StringList& paths, const std::string& required, bool here_only) {
    const std::string host = platform::identify();
    std::string best, best_version, best_glibc;
    for (const auto& path : paths) {
        basekit::Record record;
        if (!basekit::parse_appname(file_tail(path), record)) continue;
        std::string version = dictable::value(record, "version");
        std::string plat = dictable::value(record, "platform");
        if (here_only && !platform::runs_on(plat, host)) continue;
        std::string glibc = platform::glibc_of(plat);
        // A version or a requirement that is none satisfies nothing, and a
        // glibc that is none wins nothing.
        if (!tcl::satisfies(version, {required})) continue;
        if (!best.empty()) {
            int order = tcl::vcompare(version, best_version);
            if (order < 0) continue;
            if (order == 0 && (glibc.empty() || best_glibc.empty() || !tcl::valid_version(glibc) ||
                               !tcl::valid_version(best_glibc) || tcl::vcompare(glibc, best_glibc) <= 0))
                continue;
        }
        best = path;
        best_version = version;
        best_glibc = glibc;
    }
    return best;
}

// The places of the basekit search for a kind, in its order.
struct Place {
    std::string dir, pattern;
    enum class Pick { First, Newest, NewestHere } pick;
};

std::vector<Place> Places(const std::string& kind, const std::string& tclver) {
    std::string flavor = os::flavor();
    std::string major = tclver.substr(0, tclver.find('.'));
    // Beside the installation first, in the order the directory lists them.
    std::vector<Place> places;
    if (flavor == "osx")
        places.push_back({"/Library/Tcl/basekits", "base-" + kind + tclver + "-thread*", Place::Pick::First});
    else
        places.push_back({ShellDir(), os::exefile("base-" + kind + tclver + "-thread*"), Place::Pick::First});
    // Then the newest in the per-user cache, and last, tavel's own, so that a
    // machine without any still builds: of each major version of Tcl, the
    // newest whose Tcl satisfies the requirement (of tavel's own, of those
    // that run here).
    places.push_back({appdata({"basekits"}), basekit_pattern(flavor, kind, major), Place::Pick::Newest});
    for (const auto& own : own_basekit_dirs())
        places.push_back({own, own_basekit_pattern(kind, major), Place::Pick::NewestHere});
    return places;
}

std::string GetBaseKit(const std::string& kind) {
    std::string required = basekit_requirement();
    std::string tclver = verxy(required);
    if (tclver.empty()) return {};
    for (const auto& place : Places(kind, tclver)) {
        StringList found = tcl::glob(place.dir, {place.pattern}, "f");
        if (place.pick == Place::Pick::First) {
            for (const auto& path : found)
                if (!IsSharedLibrary(path)) return os::normalize(path);
            continue;
        }
        std::string kit = NewestSatisfying(found, required, place.pick == Place::Pick::NewestHere);
        if (!kit.empty()) return place.pick == Place::Pick::NewestHere ? os::normalize(kit) : kit;
    }
    return {};
}

std::string Search(const std::string& helper) {
    if (helper == "tclapp" || helper == "teapot-pkg") return os::pathfind(os::exefile(helper));
    if (helper == "tkcon") return BesideShellOrOnPath(os::flavor() == "windows" ? "tkcon.tcl" : "tkcon");
    if (helper == "teacup") return BesideShellOrOnPath(os::exefile("teacup"));
    if (helper == "basekit.tcl") return GetBaseKit("tcl");
    if (helper == "basekit.tk") return GetBaseKit("tk");
    throw Error(tier::k_assert, "Unknown helper: \"" + helper + "\"");
}

std::string IndexCache() {
    std::string flavor = os::flavor();
    if (flavor != "linux" && flavor != "osx") return {};
    std::string home = appdata::home();
    if (flavor == "linux") return file_join(home, ".teapot");
    // The backslash before the blank is part of the value: the repair script
    // writes this path unquoted into a shell script.
    if (flavor == "osx") return home + "/Library/Application\\ Support/ActiveState/Teapot/";
    return {};
}

// The trimmed standard output of a run, or "" when the run fails in any way.
std::string Answer(const proc::Result& r) { return r.exited_ok() && r.err.empty() ? trim(r.out) : std::string(); }

// Asking the Tcl shell its version is one child start, most of the time of a
// short run in a project tree, so the answers of the shell and of teacup are
// kept across runs in the data directory, each with the stamp of the program
// that gave it: an unchanged program is not asked again.
std::string VersionCache() { return appdata({"temp", "versions.cache"}); }

// A program's place in the version cache and its present stamp.
struct Slot {
    std::string key;
    std::string stamp;
};

// Whether the program is a script ("#!" first): then what answers is the
// program it runs, which may change while the script stays as it is (a
// wrapper that execs a shell found on the search path, or one chosen by a
// version manager's setting), and no stamp of the script tells.
bool IsScript(const std::string& program) {
    Fd fd(::open(program.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    char head[2];
    return fd && ::read(fd.get(), head, sizeof head) == 2 && head[0] == '#' && head[1] == '!';
}

// No slot for a bare name (the search path decides which program runs), a
// program that cannot be looked at, one that changed a moment ago, or a
// script: a script's answer is asked for in every run.
std::optional<Slot> SlotOf(const std::string& helper, const std::string& program) {
    if (program.find_first_of("/\\") == std::string::npos) return std::nullopt;
    if (IsScript(program)) return std::nullopt;
    std::optional<std::string> stamp = stampcache::settled_stamp(program);
    if (!stamp) return std::nullopt;
    return Slot{helper + " " + os::normalize(program), *stamp};
}

std::string Recall(const std::optional<Slot>& slot) {
    if (!slot) return {};
    return stampcache::recall(VersionCache(), slot->key, slot->stamp).value_or("");
}

// An empty answer is never kept: the program is asked again next time.
void Remember(const std::optional<Slot>& slot, const std::string& version) {
    if (slot && !version.empty()) stampcache::remember(VersionCache(), slot->key, slot->stamp, version);
}

// A Tcl shell's version query, started and collected later: it runs while
// this process does other work (prefetch_versionof).
struct TclshQuery {
    std::string tclsh;
    std::optional<Slot> slot;
    std::unique_ptr<proc::Background> run;
};

constexpr const char* k_query_script = "puts [info patchlevel]";

// Starts the shell on the query script in the data directory.  Where the data
// directory cannot hold the script (read-only, in the way of a file), the
// shell reads it on standard input instead: the answer then needs no file
// anywhere, not even free space in a temporary directory.
std::unique_ptr<TclshQuery> StartTclshQuery(const std::string& tclsh, std::optional<Slot> slot) {
    auto query = std::make_unique<TclshQuery>();
    query->tclsh = tclsh;
    query->slot = std::move(slot);
    proc::Invocation job{
        .argv = {tclsh}, .in = proc::Input::Null, .out = proc::Output::Capture, .err = proc::Errors::Capture};
    // A shell that never answers (a configured program that is no tclsh, a
    // hung one) is given up on as one that fails: its version is unknown.
    job.time_limit = pkgsearch::time_limit();
    std::string script = appdata({"temp", "query.tcl"});
    try {
        writefile(script, k_query_script);
        job.argv.push_back(script);
    } catch (const Error&) {
        job.in = proc::Input::Text;
        job.in_text = std::string(k_query_script) + "\n";
    }
    query->run = std::make_unique<proc::Background>(job);
    return query;
}

std::unique_ptr<TclshQuery>& PendingTclshQuery() {
    static std::unique_ptr<TclshQuery> pending;
    return pending;
}

std::string Collect(std::unique_ptr<TclshQuery> query) {
    if (!query) return {};
    std::string version = Answer(query->run->wait());
    Remember(query->slot, version);
    return version;
}

// The version of the Tcl shell at `tclsh`, kept for the process by path.
std::string ShellVersion(const std::string& tclsh) {
    if (tclsh.empty()) return {};
    return Cached(Cache().versions, "tclsh " + tclsh, [&] {
        auto& pending = PendingTclshQuery();
        if (pending && pending->tclsh == tclsh) return Collect(std::move(pending));
        std::optional<Slot> slot = SlotOf("tclsh", tclsh);
        if (std::string known = Recall(slot); !known.empty()) return known;
        return Collect(StartTclshQuery(tclsh, std::move(slot)));
    });
}

// The requirement that chooses among the shells found: the project's stated
// `require Tcl`, once the project file has been read; "" without one.
std::string ShellRequirement() {
    if (!project::intree() || !project::loaded() || !project::require_stated("Tcl")) return {};
    return project::require_version("Tcl");
}

// Whether `path` lies inside the project tree (its links followed).
bool InsideTree(const std::string& path) {
    auto real = [](const std::string& p) {
        char buf[PATH_MAX];
        return ::realpath(p.c_str(), buf) ? std::string(buf) : os::normalize(p);
    };
    std::string root = real(project::root());
    std::string target = real(path);
    return target == root || starts_with(target, root == "/" ? root : root + "/");
}

std::string NameList() { return join(tclsh_names(), ", "); }

// The shell of project.tclsh: a name is looked for on the search path, a path
// is taken from the project root.  A project tree may be someone else's
// clone, so a program inside it is not run as its shell: tavel would start
// it in runs that start none of the project's code (info, env, docs), only
// to ask its version.
std::optional<TclshChoice> ProjectShell() {
    if (config::project_file().empty()) return std::nullopt;
    std::string value = config::get(config::k_project_tclsh);
    if (value.empty()) return std::nullopt;
    std::string where = "project.tclsh in " + config::project_file();
    if (value.find('/') == std::string::npos) {
        std::string found = os::pathfind(os::exefile(value));
        if (found.empty())
            return TclshChoice{"", "project", where + " names \"" + value + "\", which is not on the PATH"};
        return TclshChoice{found, "project", value + " on the PATH, as " + where + " names it"};
    }
    std::string path = value[0] == '/' ? value : file_join(project::root(), value);
    if (InsideTree(path)) {
        TclshChoice refused;
        refused.note = where + " names \"" + value +
                       "\", a program inside the project tree;\n"
                       "tavel runs no program of the tree as its Tcl shell.  Name one outside\n"
                       "the tree, or use 'tavel config set helper.tclsh <path>'.";
        return refused;
    }
    return TclshChoice{path, "project", "configured for this project: " + where};
}

// The shells on the search path (name, path), each program once, as this
// run found them for the PATH that it searched: the choice is made again
// once the project file has been read, and the search path is the same.
// The names are searched for one at a time, as far as a choice needs them:
// without a requirement, or when the first shell satisfies it, the first
// found is the choice, and the other names are never looked for.
struct FoundShells {
    std::string search_path;
    size_t names_searched = 0;
    std::vector<std::pair<std::string, std::string>> shells;
    std::vector<std::pair<dev_t, ino_t>> seen;
};

std::optional<FoundShells>& LastSearch() {
    static std::optional<FoundShells> last;
    return last;
}

// The `index`th shell on the search path, or nullptr when there are fewer.
const std::pair<std::string, std::string>* ShellOnPath(size_t index) {
    std::optional<FoundShells>& last = LastSearch();
    std::string search_path = os::getenv("PATH");
    if (!last || last->search_path != search_path) last = FoundShells{search_path, 0, {}, {}};
    const StringList names = tclsh_names();
    while (last->shells.size() <= index && last->names_searched < names.size()) {
        const std::string& name = names[last->names_searched++];
        std::string path = os::pathfind(os::exefile(name));
        if (path.empty()) continue;
        // tclsh is often a link to tclsh8.6: one program (one file), asked once.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            std::pair<dev_t, ino_t> file{st.st_dev, st.st_ino};
            if (std::find(last->seen.begin(), last->seen.end(), file) != last->seen.end()) continue;
            last->seen.push_back(file);
        }
        last->shells.emplace_back(name, path);
    }
    return index < last->shells.size() ? &last->shells[index] : nullptr;
}

// Among the shells found on the search path, the first whose Tcl satisfies
// the requirement; without a requirement, or when none satisfies it, the first.
TclshChoice SearchShell(const std::string& requirement) {
    const auto* first = ShellOnPath(0);
    if (!first) return {"", "search", "none of " + NameList() + " is on the PATH"};
    if (requirement.empty()) {
        std::string why = first->first + " is the first of " + NameList() + " on the PATH";
        if (project::intree() && project::loaded()) why += "; the project states no \"require Tcl\"";
        return {first->second, "search", why};
    }
    for (size_t i = 0; const auto* shell = ShellOnPath(i); ++i) {
        const auto& [name, path] = *shell;
        std::string version = ShellVersion(path);
        // A shell that answers with something that is no version at all (a
        // broken tclsh printing "hello world") satisfies no requirement.
        if (tcl::satisfies(version, {requirement})) {
            return {path, "require",
                    name + " (Tcl " + version + ") is the first of " + NameList() +
                        " on the PATH that satisfies the project's \"require Tcl " + requirement + "\""};
        }
    }
    first = ShellOnPath(0);
    return {first->second, "search",
            "none of " + NameList() + " on the PATH satisfies the project's \"require Tcl " + requirement + "\"; " +
                first->first + " is the first found"};
}

TclshChoice Choose(const std::string& requirement) {
    std::string note;
    if (std::optional<TclshChoice> project = ProjectShell()) {
        if (project->note.empty()) return *project;
        note = project->note;
    }
    TclshChoice choice;
    if (std::string configured = config::get("helper.tclsh"); !configured.empty()) {
        choice = {configured, "user", "configured for this user: helper.tclsh in " + config::file()};
    } else {
        choice = SearchShell(requirement);
    }
    choice.note = note;
    return choice;
}

// The choice of this run, made again when the requirement that it was made
// for has changed (the project file has been read since).
struct KeptChoice {
    std::optional<TclshChoice> choice;
    std::string requirement;
};

KeptChoice& Kept() {
    static KeptChoice kept;
    return kept;
}

const TclshChoice& Chosen() {
    KeptChoice& kept = Kept();
    std::string requirement = ShellRequirement();
    if (!kept.choice || kept.requirement != requirement || kept.choice->path.empty()) {
        kept.choice = Choose(requirement);
        kept.requirement = requirement;
    }
    return *kept.choice;
}

std::string TeacupVersion() {
    std::string teacup = pathto("teacup");
    if (teacup.empty()) return {};
    std::optional<Slot> slot = SlotOf("teacup", teacup);
    if (std::string known = Recall(slot); !known.empty()) return known;
    std::string version = Answer(proc::run({.argv = {teacup, "version"},
                                            .in = proc::Input::Null,
                                            .out = proc::Output::Capture,
                                            .err = proc::Errors::Capture}));
    Remember(slot, version);
    return version;
}

}  // namespace

std::string basekit_pattern(const std::string& flavor, const std::string& kind, const std::string& tclver) {
    std::string pattern = "application-base-%t-thread-%v.*-linux-*-ix86";
    if (flavor == "osx") pattern = "application-base-%t-thread-%v.*-macosx*";
    if (flavor == "windows") pattern = "application-base-%t-thread-%v.*-win32-ix86.exe";
    return string_map(pattern, {{"%t", kind}, {"%v", tclver}});
}

StringList own_basekit_dirs() {
    std::string configured = os::getenv("TAVEL_BASEKIT_DIR");
    if (!configured.empty()) return {configured};
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string bindir = file_dirname(std::string(buf, static_cast<size_t>(n)));
    std::string installed = file_join({file_dirname(bindir), "lib", "tavel", "basekits"});
    return {is_directory(installed) ? installed : bindir};
}

std::string own_basekit_pattern(const std::string& kind, const std::string& tclver) {
    // The platform may hold glob characters only in theory; quote them anyway.
    auto quoted = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' || c == '{' || c == '}') out += '\\';
            out += c;
        }
        return out;
    };
    // On Linux, a basekit built against any glibc no newer than the host's
    // runs here: the pattern takes every glibc of this CPU, and the search
    // keeps those that platform::runs_on allows.
    std::string host = platform::identify(), plat = quoted(host);
    if (!platform::glibc_of(host).empty()) plat = "linux-glibc*-" + quoted(host.substr(host.rfind('-') + 1));
    return os::exefile("application-base-" + kind + "-thread-" + tclver + ".*-" + plat);
}

std::string basekit_requirement() {
    if (project::loaded()) {
        std::string required = project::require_version("Tcl");
        if (!required.empty()) return required;
    }
    return verxy(versionof("tclsh"));
}

StringList basekit_places(const std::string& kind) {
    std::string tclver = verxy(basekit_requirement());
    if (tclver.empty()) return {};
    StringList lines;
    std::string glibc = platform::glibc_of(platform::identify());
    for (const auto& place : Places(kind, tclver)) {
        std::string note;
        if (place.pick == Place::Pick::NewestHere && !glibc.empty()) note = " (glibc " + glibc + " or older)";
        lines.push_back(place.pattern + note + " in " + place.dir);
    }
    return lines;
}

StringList tclsh_names() {
    if (os::flavor() == "windows") return {"tclsh", "tclsh90", "tclsh86t", "tclsh86"};
    return {"tclsh", "tclsh9.0", "tclsh8.6"};
}

TclshChoice tclsh_choice() { return Chosen(); }

std::string missing_tclsh_hint() {
    if (is_regular_file("/etc/debian_version"))
        return "To get one: apt-get install tcl; or name one: tavel config set helper.tclsh <path>";
    return "To name one: tavel config set helper.tclsh <path>";
}

std::string pathto(const std::string& helper, bool require) {
    if (helper == "tclsh") {
        std::string path = Chosen().path;
        if (require && path.empty()) fatal("Cannot locate the \"" + helper + "\" program.");
        return path;
    }
    std::string path = Cached(Cache().paths, helper, [&] {
        std::string configured = config::get("helper." + helper);
        return configured.empty() ? Search(helper) : configured;
    });
    if (require && path.empty()) fatal("Cannot locate the \"" + helper + "\" program.");
    return path;
}

std::string keep_dir(const std::string& which, const std::function<std::string()>& find) {
    std::string dir = Cached(Cache().dirs, which, find);
    return dir.empty() ? dir : os::normalize(dir);
}

std::string pathof(const std::string& which) {
    if (which != "indexcache") plain_error("Unknown directory: \"" + which + "\"");
    return keep_dir(which, IndexCache);
}

std::string versionof(const std::string& helper) {
    if (helper == "tclsh") return ShellVersion(pathto("tclsh"));
    if (helper == "teacup") return Cached(Cache().versions, helper, TeacupVersion);
    return {};
}

void prefetch_versionof(const std::string& helper) {
    if (helper != "tclsh" || PendingTclshQuery()) return;
    // Before the project file is read: the shell chosen without its
    // requirement, which is also the first that the requirement tries.
    std::string tclsh = Kept().choice ? Kept().choice->path : Choose("").path;
    if (tclsh.empty() || !Cache().versions["tclsh " + tclsh].empty()) return;
    std::optional<Slot> slot = SlotOf(helper, tclsh);
    if (std::string known = Recall(slot); !known.empty()) {
        Cache().versions["tclsh " + tclsh] = known;
        return;
    }
    PendingTclshQuery() = StartTclshQuery(tclsh, std::move(slot));
}

std::string forget_kept() {
    std::string path = VersionCache();
    struct stat st {};
    // Whatever is not a file (or a link) there holds no answers.
    if (::lstat(path.c_str(), &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))) return {};
    fatal_on({tier::k_posix}, "Tavel cannot forget the helper versions it kept:\n", [&] {
        if (::unlink(path.c_str()) != 0) posix_error("remove", path, errno);
    });
    return path;
}

void reset() {
    PendingTclshQuery().reset();
    Kept() = {};
    LastSearch().reset();
    Cache().paths.clear();
    Cache().dirs.clear();
    Cache().versions.clear();
}

}  // namespace env
