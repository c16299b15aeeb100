#include "app/packages/teacup.hpp"

#include <cctype>

#include "app/packages/env.hpp"
#include "app/packages/repository.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"
#include "support/process.hpp"
#include "support/tcl_version.hpp"

namespace teacup {

namespace {

// Without a teacup, tavel's built-in package manager answers every operation
// on tavel's own teapot.
bool Builtin() { return env::pathto("teacup").empty(); }

StringList Argv(const StringList& args) {
    StringList argv{env::pathto("teacup", env::Require)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// A failed run's error, its code behind TEACUP FAILED.
[[noreturn]] void Failed(const proc::Result& r) {
    try {
        proc::raise_failure(r);
    } catch (const Error& e) {
        ErrorCode code = k_failed;
        code.insert(code.end(), e.code().begin(), e.code().end());
        throw Error(code, e.message(), e.trace());
    }
}

// Runs teacup and returns its standard output less one trailing newline.
std::string Call(const StringList& args) {
    proc::Result r =
        proc::run(proc::Invocation{.argv = Argv(args), .out = proc::Output::Capture, .err = proc::Errors::Capture});
    if (!r.exited_ok() || !r.err.empty()) Failed(r);
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

// Runs teacup with its standard output on the console; standard error is still
// captured, and any text there fails the run.
void CallShown(const StringList& args) {
    proc::Result r = proc::run(proc::Invocation{.argv = Argv(args), .err = proc::Errors::Capture});
    if (!r.exited_ok() || !r.err.empty()) Failed(r);
}

// A row's value, or "" when teacup's header lacked the column.
std::string Field(const dictable::Row& row, const std::string& key) {
    for (const auto& [k, v] : row)
        if (k == key) return v;
    return {};
}

// Package names come from the project file, which may be someone else's; one
// that begins with a hyphen would reach teacup as one of its options.
const std::string& PackageName(const std::string& pkg) {
    if (starts_with(pkg, "-")) fatal("Invalid package name: \"" + pkg + "\"");
    return pkg;
}

// The rows of the default repository for `pkg` whose version satisfies `ver`;
// a row whose version is not a version at all satisfies nothing.
Listing Matching(const std::string& pkg, const std::string& ver) {
    PackageName(pkg);
    Listing found;
    for (const auto& row : list({"--at-default", "--is", "package", pkg}))
        if (Field(row, "name") == pkg && tcl::satisfies(Field(row, "version"), {ver})) found.push_back(row);
    return found;
}

// The normal form of a path that teacup printed; nothing stays nothing.
std::string Normal(const std::string& path) { return path.empty() ? path : os::normalize(path); }

bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!std::isdigit(c)) return false;
    return true;
}

}  // namespace

void shown_as_fatal(const std::function<void()>& work) { fatal_on({k_failed}, "teacup failed:\n", work); }

Listing parse_listing(const std::string& text) {
    if (text.empty()) return {};
    StringList lines = split(text, '\n');
    StringList columns = split(lines[0], ',');
    Listing rows;
    for (size_t i = 1; i < lines.size(); ++i) {
        StringList values = split(lines[i], ',');
        dictable::Row row;
        for (size_t j = 0; j < std::max(columns.size(), values.size()); ++j) {
            std::string key = j < columns.size() ? columns[j] : std::string();
            std::string value = j < values.size() ? values[j] : std::string();
            // A row is a map: a repeated column name (surplus values all fall
            // under "") keeps its first place and its last value.
            bool seen = false;
            for (auto& [k, v] : row) {
                if (k == key) {
                    v = value;
                    seen = true;
                }
            }
            if (!seen) row.emplace_back(key, value);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void checkbuild() {
    if (env::pathto("teacup").empty()) return;
    StringList fields = split(trim(Call({"version"})), '.');
    const std::string& build = fields.back();
    // A build field that is not a number cannot be judged either way.
    if (!AllDigits(build) || build.size() > 9 || std::stol(build) >= k_goodbuild) return;
    print("WARNING: You may be using an out-of-date 'teacup'.");
    print("You should update it by executing 'teacup update-self'");
    print("at the command line.  (You might need to use sudo).");
}

std::string create(const std::string& path) {
    if (Builtin()) return repository::create(path);
    make_directories(file_dirname(os::normalize(path)));
    return Call({"create", path});
}

// With teacup, basekits come from the public teapot that teacup serves; tavel
// names it so rather than by a host that this teacup may not use.
std::string basekit_place() { return Builtin() ? "among tavel's own" : "at the public teapot"; }

std::string default_() { return Builtin() ? repository::default_() : Normal(Call({"default"})); }

std::string default_teapot() {
    return env::keep_dir("teapot", [] { return default_(); });
}

std::string default_(const std::string& path) {
    if (Builtin()) return repository::default_(path);
    Call({"default", path});
    return os::normalize(path);
}

std::string getkit(const std::string& name, const std::string& version, const std::string& platform) {
    print("Retrieving basekit " + name + " " + version + " " + platform + " from teapot");
    if (Builtin()) return repository::getkit(name, version, platform);
    return Call({"get", "--is", "application", "--output", env::appdata({"basekits"}), name, version, platform});
}

std::string install(const std::string& pkg, const std::string& ver) {
    PackageName(pkg);
    if (Builtin()) return repository::install(pkg, ver);
    return Call({"install", pkg, ver});
}

std::string installfile(const std::string& file) {
    if (Builtin()) return repository::installfile(file);
    return Call({"install", file});
}

bool installed(const std::string& pkg, const std::string& ver) {
    // tavel's own teapot holds builds for each Tcl: only those of the
    // project's Tcl shell count.
    if (Builtin()) return repository::installed(repository::path(), PackageName(pkg), ver, env::versionof("tclsh"));
    return !Matching(pkg, ver).empty();
}

std::string link(const StringList& args) {
    if (Builtin()) return repository::link(args);
    StringList argv{"link"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Call(argv);
}

Listing list(const StringList& args) {
    if (Builtin()) return repository::list(args);
    StringList argv{"list", "--as", "csv"};
    argv.insert(argv.end(), args.begin(), args.end());
    return parse_listing(Call(argv));
}

void remove(const std::string& pkg, const std::optional<std::string>& ver) {
    PackageName(pkg);
    if (Builtin()) {
        repository::remove(pkg, ver);
        return;
    }
    if (!ver) {
        CallShown({"remove", "--is", "package", PackageName(pkg)});
        return;
    }
    // teacup removes exact versions only.
    for (const auto& row : Matching(pkg, *ver)) {
        CallShown({"remove", "--is", "package", Field(row, "name"), Field(row, "version")});
        print("");
    }
}

StringList repos() {
    if (Builtin()) return repository::repos();
    StringList result{default_teapot()};
    std::string tclsh = env::pathto("tclsh", env::Require);
    const std::string prefix = "Repository ";
    for (const auto& line : split(link({"info", tclsh}), '\n'))
        if (starts_with(line, prefix)) ladd(result, {Normal(line.substr(prefix.size()))});
    return result;
}

StringList shell_libpath() {
    if (!Builtin()) return {};
    return repository::shell_dirs(repository::path(), env::versionof("tclsh"));
}

}  // namespace teacup
