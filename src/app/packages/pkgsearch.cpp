#include "app/packages/pkgsearch.hpp"

#include <sys/random.h>

#include "support/error.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"

namespace pkgsearch {

namespace {

[[noreturn]] void Fail(const std::string& message) { throw Error(tier::k_none, message); }

// Run by the Tcl shell with a mark, the directories searched first and the
// required packages.  Every line it writes for tavel begins with the mark,
// which no package loaded here can know, so that what a package prints while
// it loads is never taken for an answer.
//
// Each required package is looked up and loaded in an interpreter of its own:
// the search keeps its state in procedure locals and namespace variables of
// this one, which nothing in the child can reach.  In the child, `package
// ifneeded` is watched: the directory of a package is the one whose
// pkgIndex.tcl declared it (the `dir` of the index being read), a module is
// the file that the module handler found.
const char* const k_query = R"TCL(
namespace eval ::tavel_search {
    variable mark [lindex $argv 0]
    variable where

    proc say {args} {
        variable mark
        puts [list $mark {*}$args]
    }

    proc record {i key kind path root} {
        variable where
        set where([list $i {*}$key]) [list $kind $path $root]
    }

    proc child {} {
        set i [interp create]
        # The package handlers load from Tcl's own library on first use:
        # before the search takes it off the child's path.
        $i eval {auto_load ::tcl::tm::UnknownHandler; auto_load ::tclPkgUnknown}
        interp alias $i ::tavel_where {} ::tavel_search::record $i
        $i eval {
            rename ::package ::tavel_package
            proc ::package {args} {
                if {[lindex $args 0] eq "ifneeded" && [llength $args] == 4} {
                    set key [lrange $args 1 2]
                    if {[uplevel 1 {info exists file}] && [string match *.tm [uplevel 1 {set file}]]
                            && [uplevel 1 {info exists path}]} {
                        ::tavel_where $key module [file normalize [uplevel 1 {set file}]] \
                            [file normalize [uplevel 1 {set path}]]
                    } elseif {[uplevel 1 {info exists dir}]} {
                        ::tavel_where $key dir [file normalize [uplevel 1 {set dir}]] {}
                    }
                }
                uplevel 1 [list ::tavel_package {*}$args]
            }
        }
        return $i
    }

    proc setpath {i dirs tms} {
        $i eval [list set ::auto_path $dirs]
        $i eval {catch {tcl::tm::path remove {*}[tcl::tm::path list]}}
        if {[llength $tms]} {
            $i eval [list catch [list tcl::tm::path add {*}[lreverse $tms]]]
        }
    }

    # The highest version of `name` that the child knows of and that
    # satisfies `req`, after asking its package path.
    proc best {i name req} {
        set reqs [expr {$req eq "" ? {} : [list $req]}]
        $i eval [list catch [list uplevel #0 [$i eval {::tavel_package unknown}] [list $name] {*}$reqs]]
        set best ""
        foreach v [$i eval [list ::tavel_package versions $name]] {
            if {($req eq "" || [package vsatisfies $v $req])
                    && ($best eq "" || [package vcompare $v $best] > 0)} {
                set best $v
            }
        }
        return $best
    }

    proc provided {i} {
        set result {}
        foreach p [$i eval {::tavel_package names}] {
            set v [$i eval [list ::tavel_package provide $p]]
            if {$v ne ""} { dict set result $p $v }
        }
        return $result
    }

    proc lookup {ref first syspath systm ownlib} {
        variable where
        lassign $ref name req
        say lookup $ref
        set i [child]
        setpath $i $first {}
        set version [best $i $name $req]
        setpath $i [concat $first $syspath] $systm
        if {$version eq ""} {
            set version [best $i $name $req]
        }
        if {$version eq ""} {
            interp delete $i
            say missing [concat $first $syspath $systm]
            return
        }
        set before [provided $i]
        if {[catch {$i eval [list ::tavel_package require -exact $name $version]} msg]} {
            say note "$name $version could not be loaded to find what it needs: $msg"
        }
        set pkgs [list [list $name $version]]
        dict for {p v} [provided $i] {
            if {[dict exists $before $p] || $p eq $name || $p in {Tcl Tk}} continue
            lappend pkgs [list $p $v]
        }
        foreach pv $pkgs {
            if {![info exists where([list $i {*}$pv])]} {
                if {[lindex $pv 0] eq $name} { say nowhere $pv }
                continue
            }
            lassign $where([list $i {*}$pv]) kind path root
            set own [expr {$path eq $ownlib || [string first $ownlib/ $path] == 0}]
            say found {*}$pv $kind $path $root $own
        }
        array unset where [list $i *]
        interp delete $i
    }

    proc main {first refs} {
        set syspath $::auto_path
        set systm [tcl::tm::path list]
        set ownlib [file normalize [info library]]
        set normal {}
        foreach dir [concat $syspath $systm] { lappend normal [file normalize $dir] }
        say system $normal
        foreach ref $refs {
            lookup $ref $first $syspath $systm $ownlib
        }
        say done
    }

    main [lindex $argv 1] [lindex $argv 2]
}
# A package that loaded Tk would otherwise keep the shell in its event loop.
exit 0
)TCL";

// Run by the Tcl shell with a mark and a list of {dir name version}: reads
// each pkgIndex.tcl as the package search would, in an interpreter of its
// own, and says 1 when it declared that version, else 0.
const char* const k_declares = R"TCL(
namespace eval ::tavel_check {
    variable mark [lindex $argv 0]
    foreach item [lindex $argv 1] {
        lassign $item dir name version
        set i [interp create]
        set ok 0
        if {![catch {
            $i eval [list set dir $dir]
            $i eval [list source [file join $dir pkgIndex.tcl]]
        }]} {
            foreach v [$i eval [list package versions $name]] {
                if {[package vcompare $v $version] == 0} { set ok 1 }
            }
        }
        interp delete $i
        puts [list $mark $ok]
    }
    puts [list $mark done]
}
exit 0
)TCL";

// A mark that the packages cannot guess: 16 random bytes in hex.
std::string Mark() {
    unsigned char bytes[16] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        Fail("cannot draw random bytes for the package search");
    static const char* const k_hex = "0123456789abcdef";
    std::string mark = "tavel-";
    for (unsigned char b : bytes) {
        mark += k_hex[b >> 4];
        mark += k_hex[b & 15];
    }
    return mark;
}

// Runs one of the scripts above with the mark and `args`, and returns the
// words of each line that begins with the mark, without it.
std::vector<StringList> RunMarked(const std::string& tclsh, const char* script_text, const StringList& args,
                                  const std::string& dir = {}) {
    TempDir scratch("tavel-search");
    std::string script = file_join(scratch.path(), "search.tcl");
    writefile(script, script_text);
    std::string mark = Mark();
    StringList argv{tclsh, script, mark};
    argv.insert(argv.end(), args.begin(), args.end());
    // Only what the shell finds by itself counts, not this process's paths.
    std::string out = proc::capture({.argv = argv,
                                     .dir = dir,
                                     .env = {{"TCLLIBPATH", std::nullopt}, {"TCL8_6_TM_PATH", std::nullopt}},
                                     .in = proc::Input::Null});
    std::vector<StringList> lines;
    for (const auto& line : split(out, '\n')) {
        if (!starts_with(line, mark + " ")) continue;
        try {
            StringList words = tcl::split(line);
            words.erase(words.begin());
            lines.push_back(std::move(words));
        } catch (const Error&) {
        }
    }
    return lines;
}

}  // namespace

std::vector<Lookup> find(const std::string& tclsh, const StringList& first, const StringList& refs,
                         StringList* system, const std::string& dir) {
    std::vector<Lookup> result;
    if (refs.empty()) return result;
    if (tclsh.empty()) Fail("required packages are looked up with a Tcl shell, and none was found");
    bool done = false;
    for (const auto& words_in : RunMarked(tclsh, k_query, {tcl::merge(first), tcl::merge(refs)}, dir)) {
        StringList words{""};
        words.insert(words.end(), words_in.begin(), words_in.end());
        if (words.size() < 2) continue;
        const std::string& what = words[1];
        if (what == "system" && words.size() == 3) {
            if (system) *system = tcl::split(words[2]);
        } else if (what == "done") {
            done = true;
        } else if (what == "lookup" && words.size() == 3) {
            result.push_back(Lookup{.ref = words[2]});
        } else if (result.empty()) {
            continue;
        } else if (what == "missing" && words.size() == 3) {
            result.back().missing = true;
            result.back().looked = tcl::split(words[2]);
        } else if (what == "nowhere" && words.size() == 3) {
            result.back().placeless = true;
        } else if (what == "note" && words.size() == 3) {
            result.back().notes.push_back(words[2]);
        } else if (what == "found" && words.size() == 8) {
            result.back().packages.push_back(
                Package{words[2], words[3], words[4] == "module", words[5], words[6], words[7] == "1"});
        }
    }
    if (!done || result.size() != refs.size())
        Fail("the package search ended early, before it had looked up every required package "
             "(a package that calls exit while it loads ends it)");
    return result;
}

std::vector<bool> declares(const std::string& tclsh, const std::vector<Declared>& items) {
    StringList list;
    for (const auto& item : items) list.push_back(tcl::merge({item.dir, item.name, item.version}));
    std::vector<bool> result;
    bool done = false;
    for (const auto& words : RunMarked(tclsh, k_declares, {tcl::merge(list)})) {
        if (words.size() != 1) continue;
        if (words[0] == "done") done = true;
        else result.push_back(words[0] == "1");
    }
    if (!done || result.size() != items.size())
        Fail("the check of the package indexes ended early (a pkgIndex.tcl that calls exit while it is read ends it)");
    return result;
}

}  // namespace pkgsearch
