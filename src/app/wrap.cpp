/*
 * Packs a Tcl application into one runnable file: a prefix, which is either a self-unpacking
 * script or the front of a basekit, followed by a ZIP archive. app() parses the words, collects
 * the project's files, asks a Tcl shell where the required packages live, and adds those under
 * lib/ or modules/. A generated main.tcl puts these two directories on Tcl's search paths and
 * sources the loader script. The set of names already taken decides every clash between project,
 * packages and basekit, so the order in which they are added is also their precedence.
 */
#include "app/wrap.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/dist.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"
#include "support/treewalk.hpp"
#include "support/zipreader.hpp"
#include "support/zipwriter.hpp"

namespace wrap {

namespace {

namespace fs = std::filesystem;

// The parsed command line. Once Parse returns, patterns and out are not empty. The archives are
// repositories to search for packages, each pkgref is a Tcl list of a name and an optional version
// requirement, and an empty prefix selects the script header instead of a basekit.
struct Request {
    StringList patterns;  // the first is the loader script
    StringList archives;
    std::string out;
    std::string prefix;
    StringList pkgrefs;
};

[[noreturn]] void Fail(const std::string& message) { throw Error({"NONE"}, message); }

// Repeated -archive and -pkgref options add up, while the last -out or -prefix wins. The word
// after an option is taken as its value whatever it looks like, so "-out -follow" names an output
// file "-follow".
Request Parse(const StringList& args) {
    Request r;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "-archive" || word == "-out" || word == "-prefix" || word == "-pkgref") {
            if (i + 1 >= args.size()) Fail("option " + word + " needs a value");
            const std::string& value = args[++i];
            if (word == "-archive") r.archives.push_back(value);
            if (word == "-out") r.out = value;
            if (word == "-prefix") r.prefix = value;
            if (word == "-pkgref") r.pkgrefs.push_back(value);
        } else if (word == "-follow") {
            // Dependencies are always followed.
        } else {
            // Any other word lands here, even one that begins with a hyphen. The first of them
            // becomes the loader script, so their order matters.
            r.patterns.push_back(word);
        }
    }
    // An empty value given to -out is refused here too.
    if (r.out.empty()) Fail("no -out given");
    if (r.patterns.empty()) Fail("no files to wrap");
    return r;
}

// The log of the run: what was packed, and from where.
class Log {
public:
    explicit Log(const std::string& path) : out_(path, std::ios::trunc) {}
    // Flushed line by line, so that the log shows how far a run came when a later step throws.
    void line(const std::string& text) { out_ << text << '\n' << std::flush; }

private:
    std::ofstream out_;
};

// A package to pack: a directory with its pkgIndex.tcl, or a Tcl module
// file below a module path `root`.
struct Package {
    std::string name, version;
    bool module = false;
    std::string path;  // the directory or the module file
    std::string root;  // for a module: the module path it was found under
};

// Run by the Tcl shell: finds each required package first in the
// repositories, then on the shell's own package path, and lists it with every
// package that loading it brings in.  The directory of a package is the one
// whose pkgIndex.tcl declared it; a module is the file that the module
// handler found.  Packages of Tcl's own library are in every runtime already.
const char* const k_query = R"TCL(
set sep [lsearch -exact $argv --]
set repos [lrange $argv 0 [expr {$sep - 1}]]
set refs [lrange $argv [expr {$sep + 1}] end]
set dirs {}
foreach repo $repos {
    foreach d [list $repo [file join $repo lib] {*}[glob -nocomplain -types d -directory $repo package/*/lib]] {
        if {[file isdirectory $d]} { lappend dirs [file normalize $d] }
    }
}
rename ::package ::tavel_package
proc ::package {args} {
    if {[lindex $args 0] eq "ifneeded" && [llength $args] == 4} {
        set key [lrange $args 1 2]
        if {[uplevel 1 {info exists file}] && [string match *.tm [uplevel 1 {set file}]]
                && [uplevel 1 {info exists path}]} {
            set ::where($key) [list module [file normalize [uplevel 1 {set file}]] \
                [file normalize [uplevel 1 {set path}]]]
        } elseif {[uplevel 1 {info exists dir}]} {
            set ::where($key) [list dir [file normalize [uplevel 1 {set dir}]] {}]
        }
    }
    uplevel 1 [list ::tavel_package {*}$args]
}
proc best {name req} {
    set best ""
    foreach v [tavel_package versions $name] {
        if {($req eq "" || [tavel_package vsatisfies $v $req])
                && ($best eq "" || [tavel_package vcompare $v $best] > 0)} {
            set best $v
        }
    }
    return $best
}
proc scan {name req} {
    set reqs [expr {$req eq "" ? {} : [list $req]}]
    catch {uplevel #0 [tavel_package unknown] [list $name] $reqs}
    return [best $name $req]
}
set ownlib [file normalize [info library]]
set syspath $auto_path
set systm [tcl::tm::path list]
foreach ref $refs {
    lassign $ref name req
    set auto_path $dirs
    catch {tcl::tm::path remove {*}[tcl::tm::path list]}
    set version [scan $name $req]
    if {$version eq ""} {
        set auto_path [concat $dirs $syspath]
        catch {tcl::tm::path add {*}[lreverse $systm]}
        set version [scan $name $req]
    }
    if {$version eq ""} {
        puts [list missing $ref [concat $dirs $syspath $systm]]
        continue
    }
    set auto_path [concat $dirs $syspath]
    catch {tcl::tm::path add {*}[lreverse $systm]}
    set before {}
    foreach p [tavel_package names] {
        if {[tavel_package provide $p] ne ""} { lappend before $p }
    }
    set pkgs [list [list $name $version]]
    if {[catch {tavel_package require -exact $name $version} msg]} {
        puts [list note "$name $version could not be loaded to find what it needs: $msg"]
    }
    foreach p [tavel_package names] {
        set v [tavel_package provide $p]
        if {$v eq "" || $p in $before || $p eq $name || $p in {Tcl Tk}} continue
        lappend pkgs [list $p $v]
    }
    foreach pv $pkgs {
        if {![info exists ::where($pv)]} {
            if {[lindex $pv 0] eq $name} { puts [list nowhere $ref $pv] }
            continue
        }
        lassign $::where($pv) kind path root
        if {$path eq $ownlib || [string first $ownlib/ $path] == 0} continue
        puts [list found {*}$pv $kind $path $root]
    }
}
# A package that loaded Tk would otherwise keep the shell in its event loop.
exit 0
)TCL";

// Runs k_query in the Tcl shell and turns its output into packages. Each line is a Tcl list whose
// first word is its kind: "found" adds a package, "note" goes to the log, and "missing" or
// "nowhere" ends the whole wrap. The result follows the order of the output, so a required package
// comes before those it pulled in.
std::vector<Package> FindPackages(const Request& r, const std::string& tclsh, const std::string& tmpdir, Log& log) {
    std::vector<Package> result;
    // Tested before the shell, so an application without required packages can be wrapped where no
    // Tcl shell exists.
    if (r.pkgrefs.empty()) return result;
    if (tclsh.empty()) Fail("required packages are looked up with a Tcl shell, and none was found");
    std::string script = file_join(tmpdir, "query.tcl");
    writefile(script, k_query);
    // The script splits its arguments at the "--": two repositories and one requirement give
    // "query.tcl repo1 repo2 -- {json 1.3}". The separator is passed even without repositories,
    // since the script counts from its position.
    StringList argv{tclsh, script};
    for (const auto& repo : r.archives) argv.push_back(repo);
    argv.push_back("--");
    for (const auto& ref : r.pkgrefs) argv.push_back(ref);
    // The project's own lib directory is packed anyway; only what the shell
    // finds by itself counts.
    std::string out = proc::capture(
        {.argv = argv, .env = {{"TCLLIBPATH", std::nullopt}, {"TCL8_6_TM_PATH", std::nullopt}}, .in = proc::Input::Null});
    // Holds the paths already taken. One directory can declare several packages, and a dependency
    // can be shared by several requirements; packing the path once covers them all.
    std::set<std::string> packed;
    for (const auto& line : split(out, '\n')) {
        if (trim(line).empty()) continue;
        StringList words = tcl::split(line);
        if (words.empty()) continue;
        if (words[0] == "missing" && words.size() == 3) {
            std::string looked;
            for (const auto& dir : tcl::split(words[2])) looked += "\n    " + dir;
            Fail("required package \"" + words[1] + "\" was found neither in the repositories nor on the Tcl "
                 "shell's package path; looked in:" + looked);
        }
        if (words[0] == "nowhere" && words.size() == 3)
            Fail("required package \"" + words[1] + "\" has no directory or module file that can be packed");
        if (words[0] == "note" && words.size() == 2) {
            log.line("Note: " + words[1]);
            continue;
        }
        // A "found" line has six words: the kind, name, version, "module" or "dir", path and
        // module root. For a directory the last is an empty list element, which still counts as a
        // word.
        if (words[0] != "found" || words.size() != 6) continue;
        Package p{words[1], words[2], words[3] == "module", words[4], words[5]};
        if (!packed.insert(p.path).second) continue;
        result.push_back(p);
    }
    return result;
}

// main.tcl: starts the loader with the archive's lib directory and modules
// found first.
std::string MainScript(const std::string& loader) {
    // tcl::merge quotes the loader as one Tcl word, so "my app.tcl" becomes {my app.tcl} and file
    // join gets a single argument. The bracket added after it closes the command substitution
    // opened at the end of the raw text.
    return R"(# Starts the application that tavel wrapped here.
namespace eval ::tavel_app {
    variable root [file dirname [file normalize [info script]]]
    if {[file isdirectory [file join $root modules]]} {
        ::tcl::tm::path add [file join $root modules]
    }
    set ::auto_path [linsert $::auto_path 0 [file join $root lib]]
    # In a standalone executable the program itself is the application.
    if {$::argv0 eq [info script]} {
        set ::argv0 [info nameofexecutable]
    }
}
source [file join $::tavel_app::root )" +
           tcl::merge({loader}) + "]\n";
}

// A private working directory that lives as long as the object, and is removed with its contents
// also when an exception leaves the scope.
struct TempDir {
    TempDir() {
        std::string tmpl = file_join(os::getenv("TMPDIR").empty() ? "/tmp" : os::getenv("TMPDIR"), "tavel-wrap-XXXXXX");
        // mkdtemp replaces the six X characters in place, so it needs the string's writable
        // buffer, and tmpl holds the real path afterwards.
        if (!::mkdtemp(tmpl.data())) Fail("cannot create a temporary directory: " + posix_code(errno)[2]);
        path = tmpl;
    }
    ~TempDir() {
        // With an error code remove_all reports a failure there instead of throwing a filesystem
        // error, which would end the program if it left the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

}  // namespace

// The script prefix and its closing Ctrl-Z, after which the archive must begin at once. The "\x1a"
// inside the raw literal is four ordinary characters for Tcl to interpret; only the separate
// literal at the end adds the real byte. The unpacker relies on the archive's form: the 22-byte
// end record closes the file with no comment after it, offsets count from the start of the whole
// file, entries are stored or deflated, and a main.tcl is present, as its existence marks a
// finished cache directory.
const std::string& kit_header() {
    // The header must hold no Ctrl-Z of its own: source stops at the first.
    static const std::string header = R"(#!/usr/bin/env tclsh
# A Tcl application wrapped by tavel.  This script unpacks the ZIP archive
# that follows the end of the script into a per-user cache directory named by
# the archive's checksum, once, and runs the application from there.
namespace eval ::tavel_kit {
    proc u16 {data at} { binary scan $data @${at}su v; return $v }
    proc u32 {data at} { binary scan $data @${at}iu v; return $v }

    proc cachedir {} {
        global env
        if {[info exists env(XDG_CACHE_HOME)] && [file pathtype $env(XDG_CACHE_HOME)] eq "absolute"} {
            return [file join $env(XDG_CACHE_HOME) tavel kits]
        }
        if {[info exists env(HOME)] && $env(HOME) ne ""} {
            return [file join $env(HOME) .cache tavel kits]
        }
        error "cannot unpack [info script]: neither XDG_CACHE_HOME nor HOME is set"
    }

    proc unpack {kit} {
        set f [open $kit rb]
        set data [read $f]
        close $f
        set start [expr {[string first \x1a $data] + 1}]
        set sum [format %08x [zlib crc32 [string range $data $start end]]]
        set dir [file join [cachedir] $sum-[expr {[string length $data] - $start}]]
        set main [file join $dir main.tcl]
        if {[file isfile $main]} { return $main }

        # Unpacked beside its final place and renamed there, so that a run
        # never sees half a tree.
        file mkdir [file dirname $dir]
        catch {file attributes [file dirname $dir] -permissions 0700}
        set tmp $dir.[pid].tmp
        file delete -force $tmp
        file mkdir $tmp
        set end [string length $data]
        if {[string range $data $end-22 $end-19] ne "PK\x05\x06"} {
            error "$kit: the archive after the script is damaged"
        }
        set count [u16 $data [expr {$end - 12}]]
        set at [u32 $data [expr {$end - 6}]]
        for {set i 0} {$i < $count} {incr i} {
            if {[string range $data $at [expr {$at + 3}]] ne "PK\x01\x02"} {
                error "$kit: the archive after the script is damaged"
            }
            set method [u16 $data [expr {$at + 10}]]
            set crc [u32 $data [expr {$at + 16}]]
            set csize [u32 $data [expr {$at + 20}]]
            set nlen [u16 $data [expr {$at + 28}]]
            set xlen [u16 $data [expr {$at + 30}]]
            set clen [u16 $data [expr {$at + 32}]]
            set mode [expr {[u32 $data [expr {$at + 38}]] >> 16}]
            set local [u32 $data [expr {$at + 42}]]
            set name [encoding convertfrom utf-8 [string range $data [expr {$at + 46}] [expr {$at + 45 + $nlen}]]]
            incr at [expr {46 + $nlen + $xlen + $clen}]
            set parts [file split $name]
            if {[file pathtype $name] ne "relative" || "." in $parts || ".." in $parts} {
                error "$kit: the archive holds a bad name \"$name\""
            }
            set target [file join $tmp $name]
            if {[string index $name end] eq "/"} {
                file mkdir $target
                continue
            }
            set from [expr {$local + 30 + [u16 $data [expr {$local + 26}]] + [u16 $data [expr {$local + 28}]]}]
            set bytes [string range $data $from [expr {$from + $csize - 1}]]
            if {$method == 8} {
                set bytes [zlib inflate $bytes]
            } elseif {$method != 0} {
                error "$kit: the archive uses an unknown compression"
            }
            if {[zlib crc32 $bytes] != $crc} {
                error "$kit: the archive after the script is damaged"
            }
            file mkdir [file dirname $target]
            set out [open $target wb]
            puts -nonewline $out $bytes
            close $out
            if {$mode & 0777} {
                file attributes $target -permissions [format 0%o [expr {$mode & 0777}]]
            }
        }
        if {[catch {file rename $tmp $dir}]} {
            # Another run got there first.
            file delete -force $tmp
        }
        return $main
    }
}
uplevel #0 [list source [::tavel_kit::unpack [info script]]]
)" "\x1a";
    return header;
}

// Writes the application to the -out file and logs each step. Problems with the arguments, the
// loader, the packages or the basekit are thrown as errors before zip::write is reached.
void app(const StringList& args, const std::string& root_in, const std::string& tclsh, const std::string& logpath) {
    Log log(logpath);
    Request r = Parse(args);
    std::string root = os::normalize(root_in);
    const std::string& loader = r.patterns.front();
    log.line("Wrapping " + loader + " with tavel's own wrapper");
    // The loader is tested as a literal file name, before it is expanded as a pattern with the
    // others.
    if (!is_regular_file(file_join(root, loader))) Fail("no such file \"" + loader + "\"");

    // A link in the tree counts only when it leads to something inside it.
    auto outside = [&log](const std::string& rel, TreeWalk::Skip why) {
        // Other reasons for skipping a file leave no line in the log.
        if (why == TreeWalk::Skip::Outside) log.line("Skipped: " + rel + " (a link that leads out of the project)");
    };
    TreeWalk tree(root, root);
    for (const auto& pattern : r.patterns) {
        // Matches come back below the root, and cutting the root and its slash leaves the archive
        // name: with root "/w/app", "/w/app/lib/a.tcl" becomes "lib/a.tcl". Dictionary order puts
        // "x2" before "x10" and keeps the entries independent of the directory's own order.
        StringList matches = tcl::glob(root, {pattern});
        tcl::dictionary_sort(matches);
        for (const auto& match : matches) tree.add(match.substr(root.size() + 1), outside);
    }
    const std::vector<std::string>& files = tree.files();

    // Must stay in scope until zip::write returns, because the main.tcl entry only refers to a
    // file in this directory.
    TempDir tmp;
    std::vector<Package> packages = FindPackages(r, tclsh, tmp.path, log);

    std::string main_file = file_join(tmp.path, "main.tcl");
    writefile(main_file, MainScript(loader));
    // Each entry pairs a name in the archive with the file on disk that supplies its content. The
    // generated main.tcl comes first, and its name is taken from the start.
    std::vector<zip::Entry> entries{{"main.tcl", main_file}};
    std::set<std::string> names{"main.tcl"};
    for (const auto& rel : files) {
        log.line("File: " + rel);
        entries.push_back({rel, file_join(root, rel)});
        names.insert(rel);
    }
    // A directory "/usr/lib/tcllib/json" becomes "lib/json". A module
    // "/usr/lib/tcl8/8.6/foo/bar-1.0.tm" found under "/usr/lib/tcl8/8.6" becomes
    // "modules/foo/bar-1.0.tm": the part below the module path must be kept, as Tcl derives the
    // package name foo::bar from it.
    for (const auto& p : packages) {
        // A package goes under lib/ by its directory's name, a module under
        // modules/ by its path below its module path.
        std::string base = p.module ? "modules/" + p.path.substr(p.root.size() + 1) : "lib/" + file_tail(p.path);
        // The first test catches a module file, the second a package directory, which is
        // recognised by its index. The copy already in the archive wins, and the installed package
        // is left out as a whole.
        if (names.count(base) || names.count(base + "/pkgIndex.tcl")) {
            log.line("Package: " + p.name + " " + p.version + " is the project's own " + base);
            continue;
        }
        log.line("Package: " + p.name + " " + p.version + " from " + p.path);
        if (p.module) {
            entries.push_back({base, p.path});
            names.insert(base);
            continue;
        }
        // Links inside an installed package may lead anywhere within it.
        TreeWalk pkg(file_dirname(p.path), p.path);
        // Names are relative to the package's parent, so they begin with the directory's own name
        // and need only "lib/" in front. The walk is bounded by the package directory, so a link
        // into a neighbouring package counts as leading outside.
        pkg.add(file_tail(p.path), outside);
        for (const auto& rel : pkg.files()) {
            std::string name = "lib/" + rel;
            // Reached also when the project has files in a directory of this name but no
            // pkgIndex.tcl there. Such files keep their place, and only names not yet taken are
            // added from the package.
            if (names.insert(name).second) entries.push_back({name, file_join(file_dirname(p.path), rel)});
        }
    }

    zip::Options options;
    options.fixed_time = dist::source_date_epoch();
    // The result is started directly, through the script's #! line or as the basekit's program, so
    // it needs execute permission.
    options.mode = 0777;
    if (!r.prefix.empty()) {
        log.line("Basekit: " + r.prefix);
        // A basekit is split in two: the bytes before its archive become the new prefix, and its
        // entries are carried over behind the application's.
        zip::Contents kit;
        try {
            kit = zip::read_raw(r.prefix);
        } catch (const Error& e) {
            // Rethrown with a context, so that the user sees that the basekit, and not the
            // project, is what could not be read.
            Fail("the basekit cannot be used by tavel's own wrapper: " + e.message());
        }
        options.prefix = std::move(kit.prefix);
        // An entry whose name is taken is dropped. The application's main.tcl thereby replaces one
        // in the basekit, while the kit's other files stay available at run time.
        for (auto& entry : kit.entries)
            if (!names.count(entry.name)) options.carried.push_back(std::move(entry));
    } else {
        options.prefix = kit_header();
    }
    // Everything has been gathered by now; the file contents named in entries are supplied by
    // path, so those files must still exist here.
    std::size_t count = zip::write(r.out, entries, options);
    log.line("Wrote " + r.out + ": " + std::to_string(count) + " entries");
}

}  // namespace wrap
