// Building applications on a machine without tclapp: tavel's own wrapper,
// its starkits and standalone executables, and tavel's own basekits.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "../tools/processes.hpp"
#include "common/build_tree.hpp"
#include "fake_teacup.hpp"
#include "support/platform.hpp"

namespace {

size_t Entries(const std::string& dir) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

// Whether the tests run on Tcl 9: its kits mount their archive with zipfs
// rather than unpack it, and its programs run on tavel's Tcl 9 basekits.
bool OnTcl9() { return starts_with(test_tcl_version(), "9."); }

std::string Level() { return own_basekit_patchlevel(); }

std::string Kit(const std::string& kind) {
    return "application-base-" + kind + "-thread-" + Level() + "-" + platform::identify();
}

StringList Listing(const std::string& dir) {
    StringList names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string UserName() {
    struct passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "";
}

// Waits, for as long as it takes, until `done` holds; gives up only after
// several minutes, which no healthy run comes near.
template <class Done>
bool WaitFor(Done done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The Tcl shell that runs the kits: the machine's tclsh8.6, or on Tcl 9 the
// shell that the tests run on.
std::string KitShell() { return OnTcl9() ? test_tclsh() : "/usr/bin/tclsh8.6"; }

// A new application project whose main procedure shows snit's version when it
// is asked to, and which runs under a tclsh from PATH and tavel's own basekits.
class OwnWrapperTest : public TeacupCliTest {
protected:
    void SetUp() override {
        TeacupCliTest::SetUp();
        ::setenv("TAVEL_BASEKIT_DIR", BuildDir().c_str(), 1);
        ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
        cd(demo());
    }
    // Replaces "app demo" in the project file and adds the requirements.
    void declare(const std::string& app_line, const std::string& requires_ = "") {
        std::string file = demo() + "/project.tavel";
        write(file, replace_all(read(file), "\napp demo\n", "\n" + app_line + "\n" + requires_));
    }
    // Makes the application's main procedure `body`, after the lines `head`
    // at the top of its file.
    void set_main(const std::string& body, const std::string& head = "") {
        write(demo() + "/lib/app_demo/main.tcl", head +
                                                     "\nnamespace eval ::app_demo { namespace export main }\n"
                                                     "proc ::app_demo::main {argv} {\n" +
                                                     body + "\n}\n");
    }
    std::string kit() const { return demo() + "/bin/demo-0.0a0.kit"; }
    std::string kits() const { return root() + "/home/.cache/tavel/kits"; }
    RunResult build() { return tavel({"build"}); }
    std::string log() { return read(demo() + "/.tavel/build_demo.log"); }
    std::string demo() const { return root() + "/demo"; }
    std::string exe() const { return demo() + "/bin/demo-0.0a0-" + platform::identify(); }
    // A Tcl shell that runs a kit from the per-user cache: tclsh8.6 does; on
    // Tcl 9, where a kit mounts its archive, one without zipfs's mount does
    // (the kit then unpacks its archive as on Tcl 8.6).
    std::string unpacking_shell() {
        if (!OnTcl9()) return KitShell();
        std::string shell = root() + "/unpacking-tclsh";
        if (!file_exists(shell)) {
            write(root() + "/nozipfs.tcl",
                  "rename ::tcl::zipfs::mount {}\nset argv0 [lindex $argv 0]\nset argv [lrange $argv 1 end]\n"
                  "incr argc -1\nsource $argv0\n");
            write(shell, "#!/bin/sh\nexec '" + KitShell() + "' '" + root() + "/nozipfs.tcl' \"$@\"\n");
            ::chmod(shell.c_str(), 0755);
        }
        return shell;
    }
};

// On this machine there is no tclapp and, with the plain test PATH, no
// teacup either: the build still writes a starkit that tclsh runs exactly as
// it runs the loader from the tree.
TEST_F(OwnWrapperTest, KitRunsAsTheLoaderDoes) {
    ::unlink(teacup().c_str());
    // A link in the tree that leads out of it is not packed.
    write(root() + "/outside.txt", "not the project's\n");
    ASSERT_EQ(::symlink((root() + "/outside.txt").c_str(), (demo() + "/lib/app_demo/outside.txt").c_str()), 0);
    RunResult r = build();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Building Console app demo as demo-0.0a0.kit\n\n");
    std::string kit = demo() + "/bin/demo-0.0a0.kit";
    RunResult from_tree = run({tclsh(), "bin/demo.tcl", "a", "b c"});
    RunResult wrapped = run({tclsh(), kit, "a", "b c"});
    EXPECT_EQ(wrapped.status, 0) << wrapped.err;
    EXPECT_EQ(wrapped.out, from_tree.out);
    EXPECT_EQ(wrapped.err, from_tree.err);
    EXPECT_NE(wrapped.out.find("Args: <a {b c}>"), std::string::npos) << wrapped.out;
    // Unpacked once, into the per-user cache, and run from there again; Tcl 9
    // serves the archive where it lies and unpacks nothing.
    const size_t cached = OnTcl9() ? 0u : 1u;
    EXPECT_EQ(Entries(root() + "/home/.cache/tavel/kits"), cached);
    EXPECT_EQ(run({tclsh(), kit, "x"}).status, 0);
    EXPECT_EQ(Entries(root() + "/home/.cache/tavel/kits"), cached);
    EXPECT_NE(log().find("File: lib/app_demo/main.tcl\n"), std::string::npos) << log();
    EXPECT_NE(log().find("Skipped: lib/app_demo/outside.txt (a link that leads out of the project)\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(read(kit).find("not the project's"), std::string::npos);

    // A damaged payload is refused, not run (the bytes as they are: a text
    // read would change them).
    std::string data = readbytes(kit);
    data[data.size() - 22] ^= 0x55;  // the end record's signature
    std::ofstream(kit, std::ios::binary | std::ios::trunc) << data;
    std::string cache = root() + "/home/.cache";
    ::setenv("XDG_CACHE_HOME", (root() + "/other-cache").c_str(), 1);
    RunResult damaged = run({tclsh(), kit});
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("damaged"), std::string::npos) << damaged.err;
}

// A standalone executable carries Tcl's library, the project and the required
// packages: it runs with an empty environment and, where a private mount
// namespace is allowed, with the machine's Tcl library hidden.  snit comes
// from the Tcl shell's package path, repopkg from the linked repository.
TEST_F(OwnWrapperTest, ExeRunsWithoutTheMachinesTcl) {
    declare("app demo -exetype exe", "require snit 2.0\nrequire repopkg 1.0\n");
    std::string repo = root() + "/fake/repo/package/tcl/lib/repopkg1.0";
    write(repo + "/pkgIndex.tcl", "package ifneeded repopkg 1.0 [list source [file join $dir repopkg.tcl]]\n");
    write(repo + "/repopkg.tcl", "package provide repopkg 1.0\n");
    std::string main = demo() + "/lib/app_demo/main.tcl";
    write(main,
          replace_all(read(main), "proc ::app_demo::main {argv} {",
                      "proc ::app_demo::main {argv} {\n    puts \"snit [package require snit] repopkg [package require "
                      "repopkg] lib [string match [info nameofexecutable]/* [info library]]\""));
    RunResult r = build();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Building Console app demo as " + file_tail(exe()) + "\nBasekit: " + BuildDir() + "/" +
                         Kit("tcl") + "\n\n");
    // The snit that the machine's tclsh loads, with its directory.
    write(root() + "/snit.tcl", "puts \"[package require snit] $::snit::library\"\n");
    StringList snit = split(trim(run({tclsh(), root() + "/snit.tcl"}).out), ' ');
    ASSERT_EQ(snit.size(), 2u);
    EXPECT_NE(log().find("Package: snit " + snit[0] + " from " + snit[1] + "\n"), std::string::npos) << log();
    EXPECT_NE(log().find("Package: repopkg 1.0 from " + repo + "\n"), std::string::npos) << log();

    const std::string expected = "snit " + snit[0] + " repopkg 1.0 lib 1\n";
    RunResult bare = run({"/usr/bin/env", "-i", exe(), "a"});
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(bare.out.substr(0, expected.size()), expected) << bare.out;
    if (std::optional<RunResult> hidden = run_without_tcl_library({exe(), "a"})) {
        EXPECT_EQ(hidden->status, 0) << hidden->err;
        EXPECT_EQ(hidden->out.substr(0, expected.size()), expected) << hidden->out;
    }
    // Info-ZIP reads the whole file as an archive with the runtime before it.
    RunResult t = run({"/usr/bin/unzip", "-tq", exe()});
    EXPECT_EQ(t.status, 0) << t.out;
}

// The loader ends an unexpected error in main with status 1, as tavel does,
// from the tree and wrapped alike; a loader written before keeps its text.
TEST_F(OwnWrapperTest, AnUnexpectedErrorInMainEndsTheApplicationWithStatusOne) {
    std::string main = demo() + "/lib/app_demo/main.tcl";
    write(main,
          replace_all(read(main), "proc ::app_demo::main {argv} {", "proc ::app_demo::main {argv} {\n    error boom"));
    const std::string report = "Unexpected error: boom\nError Code: (NONE)\n\nboom\n";
    ASSERT_EQ(build().status, 0);
    declare("app demo -exetype exe");
    ASSERT_EQ(build().status, 0);
    for (StringList argv :
         {StringList{tclsh(), "bin/demo.tcl"}, StringList{tclsh(), "bin/demo-0.0a0.kit"}, StringList{exe()}}) {
        SCOPED_TRACE(argv.back());
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(starts_with(r.out, report)) << r.out;
    }

    std::string loader = demo() + "/bin/demo.tcl";
    std::string older = replace_all(read(loader), "            exit 1\n        }\n    }\n}\n", "        }\n    }\n}\n");
    ASSERT_NE(older, read(loader));
    write(loader, older);
    ASSERT_EQ(tavel({"info"}).status, 0);
    EXPECT_EQ(read(loader), older);
}

// Every interpreter of a standalone executable, not only its first, finds
// Tcl's modules and packages in the executable and nowhere else.
TEST_F(OwnWrapperTest, ChildInterpretersSeeOnlyTheExecutable) {
    declare("app demo -exetype exe");
    set_main(R"(    interp create x
    puts [x eval {package ifneeded msgcat [package require msgcat]}]
    foreach dir [concat [x eval {set auto_path}] [x eval {tcl::tm::path list}]] {
        if {![string match [info nameofexecutable]/* $dir]} { puts "outside: $dir" }
    })");
    ASSERT_EQ(build().status, 0) << log();
    RunResult r = run({"/usr/bin/env", "-i", exe()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Tcl 9 keeps its modules in lib/tcl9, and writes their load scripts otherwise.
    const std::string msgcat = OnTcl9() ? ";source " + exe() + "/lib/tcl9/" + test_tcl_version() + "/msgcat-"
                                        : "source -encoding utf-8 " + exe() + "/lib/tcl8.6/tcl8/msgcat-";
    EXPECT_NE(r.out.find(msgcat), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("outside:"), std::string::npos) << r.out;
}

// tcllib's dtplite, wrapped, converts a doctools page as the machine's own
// dtplite does: as an executable with the machine's Tcl library hidden (its
// doctools formats in child interpreters), and as a starkit with an empty
// environment.
TEST_F(OwnWrapperTest, WrappedDtpliteConvertsAsDtpliteDoes) {
    declare("app demo -exetype exe", "require dtplite 1.0\n");
    set_main("    exit [dtplite::do $argv]", "package require dtplite\n");
    write(root() + "/page.man",
          "[manpage_begin demo n 1.0]\n[moddesc {Demo}]\n[titledesc {A page}]\n"
          "[description]\nSome [emph text] and [cmd cmds].\n[list_begin definitions]\n"
          "[def foo] Bar.\n[list_end]\n[manpage_end]\n");
    ASSERT_EQ(run({KitShell(), "/usr/bin/dtplite", "-o", root() + "/want.html", "html", root() + "/page.man"}).status,
              0);
    const std::string want = read(root() + "/want.html");
    ASSERT_NE(want.find("A page"), std::string::npos) << want;

    RunResult r = build();
    ASSERT_EQ(r.status, 0) << r.out << log();
    if (std::optional<RunResult> hidden =
            run_without_tcl_library({exe(), "-o", root() + "/exe.html", "html", root() + "/page.man"})) {
        EXPECT_EQ(hidden->status, 0) << hidden->err;
        EXPECT_EQ(read(root() + "/exe.html"), want);
    }

    std::string file = demo() + "/project.tavel";
    write(file, replace_all(read(file), "app demo -exetype exe", "app demo"));
    ASSERT_EQ(build().status, 0) << log();
    make_directories(root() + "/tmp");
    r = run({"/usr/bin/env", "-i", "TMPDIR=" + root() + "/tmp", KitShell(), kit(), "-o", root() + "/kit.html", "html",
             root() + "/page.man"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read(root() + "/kit.html"), want);
}

// A starkit loads the packages it carries, also where the Tcl shell that
// runs it has a newer copy on its own package path (tcllib's snit here).
TEST_F(OwnWrapperTest, KitLoadsThePackagesItCarries) {
    declare("app demo", "require snit 2.0\n");
    write(root() + "/fake/repo/package/tcl/lib/snit2.0.1/pkgIndex.tcl",
          "package ifneeded snit 2.0.1 {package provide snit 2.0.1}\n");
    write(root() + "/snit.tcl", "puts [package require snit 2.0]\n");
    ASSERT_NE(trim(run({KitShell(), root() + "/snit.tcl"}).out), "2.0.1");
    set_main("    puts \"snit [package require snit]\"");
    ASSERT_EQ(build().status, 0) << log();
    RunResult r = run({KitShell(), kit()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "snit 2.0.1\n");
}

// Every interpreter of a program or kit loads the copies of the packages that
// it carries: its first one, an `interp create` child and that child's
// child, and safe interpreters that the safe base makes (or sets up after
// `interp create -safe`), whatever TCLLIBPATH and the machine hold.
// TCLLIBPATH names a newer fileutil (tcllib's, with its own version and that
// of fileutil::traverse, which shares its directory, raised), a copy of
// cmdline (which fileutil needs) of the same version, and a newer app_demo
// than the program's own; without it, the machine's own copies are the same
// versions as the carried ones.  A requirement that only another copy meets
// still gets that copy.
TEST_F(OwnWrapperTest, EveryInterpreterLoadsTheCarriedCopies) {
    write(root() + "/where.tcl", R"(foreach pkg {fileutil cmdline fileutil::traverse} {
    set v [package require $pkg]
    puts "$v [file dirname [lindex [package ifneeded $pkg $v] end]]"
})");
    RunResult machine = run({KitShell(), root() + "/where.tcl"});
    ASSERT_EQ(machine.status, 0) << machine.err;
    StringList found = split(trim(machine.out), '\n');
    ASSERT_EQ(found.size(), 3u);
    StringList fileutil = split(found[0], ' '), cmdline = split(found[1], ' '), traverse = split(found[2], ' ');
    const std::string newer = root() + "/newer";
    make_directories(newer);
    std::filesystem::copy(fileutil[1], newer + "/fileutil", std::filesystem::copy_options::recursive);
    std::filesystem::copy(cmdline[1], newer + "/cmdline", std::filesystem::copy_options::recursive);
    for (const char* file : {"/pkgIndex.tcl", "/fileutil.tcl", "/traverse.tcl"}) {
        std::string path = newer + "/fileutil" + file;
        write(path, replace_all(replace_all(read(path), "fileutil::traverse " + traverse[0], "fileutil::traverse 0.99"),
                                fileutil[0], "1.99"));
    }
    write(newer + "/app_demo/pkgIndex.tcl", "package ifneeded app_demo 9.0 {error {not the program's own}}\n");

    // Each interpreter's fileutil and cmdline, and the fileutil::traverse
    // that it would load: the version, and whether its file is inside the
    // program (for a safe interpreter, the access path's token in the file
    // name stands for the directory).
    set_main(R"(    proc where {i} {
        set out {}
        foreach {pkg v} [list fileutil [interp eval $i {package require fileutil}] \
                cmdline [interp eval $i {package present cmdline}] fileutil::traverse \
                [lindex [lsort -command {package vcompare} [interp eval $i {package versions fileutil::traverse}]] end]] {
            set file [lindex [interp eval $i [list package ifneeded $pkg $v]] end]
            if {[regexp {^\$p\(:([0-9]+):\)(.*)$} $file -> token rest]} {
                set file [lindex [dict get [::safe::interpConfigure $i] -accessPath] $token]$rest
            }
            lappend out $v [string match $::tavel_app::root/* [file normalize $file]]
        }
        return $out
    }
    puts "main [where {}]"
    interp create child
    puts "child [where child]"
    child eval {interp create grandchild}
    puts "grandchild [where {child grandchild}]"
    puts "safe base [where [::safe::interpCreate]]"
    interp create -safe bare
    ::safe::interpInit bare
    puts "safe after create [where bare]"
    interp create other
    if {[catch {other eval {package require fileutil 1.99}} v]} { set v none }
    puts "asks 1.99 $v")");
    std::string all;
    for (const char* interp : {"main", "child", "grandchild", "safe base", "safe after create"})
        all += std::string(interp) + " " + fileutil[0] + " 1 " + cmdline[0] + " 1 " + traverse[0] + " 1\n";
    make_directories(root() + "/tmp");
    declare("app demo", "require fileutil 1.16\n");
    for (const std::string type : {"kit", "exe"}) {
        SCOPED_TRACE(type);
        if (type == "exe") declare("app demo -exetype exe");
        ASSERT_EQ(build().status, 0) << log();
        StringList program = type == "exe" ? StringList{exe()} : StringList{KitShell(), kit()};
        StringList bare{"/usr/bin/env", "-i", "TMPDIR=" + root() + "/tmp"}, with = bare;
        with.push_back("TCLLIBPATH=" + newer);
        bare.insert(bare.end(), program.begin(), program.end());
        with.insert(with.end(), program.begin(), program.end());
        RunResult r = run(with);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, all + "asks 1.99 1.99\n");
        r = run(bare);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, all + "asks 1.99 none\n");
    }
}

// Two packages whose directories have one name are both packed: a repository
// package foo in a directory snit, beside tcllib's snit.
TEST_F(OwnWrapperTest, PackagesInDirectoriesOfOneNameAreBothPacked) {
    declare("app demo -exetype exe", "require snit 2.0\nrequire foo 1.0\n");
    std::string foo = root() + "/fake/repo/package/tcl/lib/snit";
    write(foo + "/pkgIndex.tcl", "package ifneeded foo 1.0 [list source [file join $dir foo.tcl]]\n");
    write(foo + "/foo.tcl", "package provide foo 1.0\n");
    set_main(
        "    puts \"foo [package require foo] [expr {[package require snit] ne {}}] [file tail $::snit::library]\"");
    ASSERT_EQ(build().status, 0) << log();
    EXPECT_NE(log().find("Package: foo 1.0 from " + foo + " as lib/snit-2\n"), std::string::npos) << log();
    RunResult r = run({"/usr/bin/env", "-i", exe()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "foo 1.0 1 snit\n");
}

// Without HOME and XDG_CACHE_HOME (cron, a service) a starkit unpacks into a
// directory of the user's own in the temporary directory, private to the
// user; one that is a link, or someone else's, is refused.
TEST_F(OwnWrapperTest, KitWithoutHomeUsesAPrivateTemporaryDirectory) {
    set_main("    puts ran");
    ASSERT_EQ(build().status, 0) << log();
    auto bare = [&](const std::string& tmp) {
        make_directories(tmp);
        return run({"/usr/bin/env", "-i", "TMPDIR=" + tmp, unpacking_shell(), kit()});
    };
    std::string own = root() + "/tmp/tavel-" + UserName();
    RunResult r = bare(root() + "/tmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ran\n");
    EXPECT_EQ(Mode(own), 0700u);
    EXPECT_EQ(Entries(own + "/kits"), 1u);

    make_directories(root() + "/elsewhere");
    ::chmod((root() + "/elsewhere").c_str(), 0755);
    make_directories(root() + "/linked");
    ASSERT_EQ(::symlink((root() + "/elsewhere").c_str(), (root() + "/linked/tavel-" + UserName()).c_str()), 0);
    r = bare(root() + "/linked");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kit() + ": cannot unpack the kit: " + root() + "/linked/tavel-" + UserName() +
                         " is not a directory of this user's\n");
    EXPECT_EQ(Mode(root() + "/elsewhere"), 0755u);
    EXPECT_EQ(Entries(root() + "/elsewhere"), 0u);

    if (::geteuid() == 0) {
        std::string theirs = root() + "/shared/tavel-" + UserName();
        make_directories(theirs);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        r = bare(root() + "/shared");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, kit() + ": cannot unpack the kit: " + theirs + " is not a directory of this user's\n");
        EXPECT_EQ(Entries(theirs), 0u);
    } else {
        std::cerr << "note: not root here; the directory of another user is left out\n";
    }
}

// A GUI application is wrapped with the Tk basekit and starts under X, its
// main window named for the application: the title and the X class that the
// X server holds (as xprop reads them), and Tk's own names; argv0 and the
// script stay what the application saw before.
TEST_F(OwnWrapperTest, GuiExeStartsWithTkNamedForItsApplication) {
    ASSERT_TRUE(is_regular_file("/usr/bin/xprop")) << "xprop (x11-utils) is not installed";
    declare("app demo -gui -exetype exe");
    std::string main = demo() + "/lib/app_demo/main.tcl";
    write(main, replace_all(read(main), "proc ::app_demo::main {argv} {",
                            "proc ::app_demo::main {argv} {\n    puts \"Tk [package provide Tk] [winfo exists .]\"\n"
                            "    update\n"
                            "    puts \"[wm title .] [winfo class .] [tk appname] $::argv0 [info script]\"\n"
                            "    puts [exec xprop -name [wm title .] WM_NAME WM_CLASS]\n"
                            "    after idle exit"));
    RunResult r = build();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "Building GUI app demo as " + file_tail(exe()) + "\nBasekit: " + BuildDir() + "/" + Kit("tk") + "\n\n");
    RunResult gui = run({"/usr/bin/env", "PATH=/usr/bin:/bin", "xvfb-run", "-a", exe()});
    EXPECT_EQ(gui.status, 0) << gui.err;
    EXPECT_TRUE(starts_with(gui.out, "Tk " + test_tcl_version() + ".")) << gui.out;
    EXPECT_NE(gui.out.find(" 1\n"), std::string::npos) << gui.out;
    EXPECT_NE(gui.out.find("\ndemo Demo demo " + exe() + " " + exe() + "/bin/demo.tcl\n"), std::string::npos)
        << gui.out;
    EXPECT_NE(gui.out.find("\nWM_NAME(STRING) = \"demo\"\nWM_CLASS(STRING) = \"demo\", \"Demo\"\n"), std::string::npos)
        << gui.out;
}

// tavel's own basekits serve a host whose glibc is at least as new as the one
// they are named for: with copies of the real basekit named for an older
// glibc than the host's, an executable is built and runs; with only one named
// for a newer glibc, the build says which basekit it wanted and where it
// looked.
TEST_F(OwnWrapperTest, OwnBasekitsServeHostsWithANewerGlibc) {
    const std::string host = platform::identify(), glibc = platform::glibc_of(host);
    if (glibc.empty()) GTEST_SKIP() << "not a glibc host";
    const std::string cpu = host.substr(host.rfind('-') + 1);
    const int minor = std::stoi(glibc.substr(glibc.find('.') + 1));
    const std::string kits = root() + "/kits";
    const std::string major = test_tcl_version().substr(0, test_tcl_version().find('.'));
    ::setenv("TAVEL_BASEKIT_DIR", kits.c_str(), 1);
    auto kit_for = [&](int glibc_minor) {
        return kits + "/application-base-tcl-thread-" + Level() + "-linux-glibc2." + std::to_string(glibc_minor) + "-" +
               cpu;
    };
    auto copy_kit = [&](int glibc_minor) {
        std::string to = kit_for(glibc_minor);
        make_directories(kits);
        std::filesystem::copy_file(BuildDir() + "/" + Kit("tcl"), to);
        ::chmod(to.c_str(), 0755);
        return to;
    };
    declare("app demo -exetype exe");
    copy_kit(minor + 4);
    RunResult r = build();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Building Console app demo as " + file_tail(exe()) +
                         "\n"
                         "Error building app demo: no basekit found.\n"
                         "Tavel looked for a Tcl-only basekit for Tcl " +
                         test_tcl_version() + " that runs on " + host +
                         ":\n"
                         "    base-tcl" +
                         test_tcl_version() + "-thread* in " + file_dirname(tclsh()) +
                         "\n"
                         "    application-base-tcl-thread-" +
                         major + ".*-linux-*-ix86 in " + root() +
                         "/appdata/basekits\n"
                         "    application-base-tcl-thread-" +
                         major + ".*-linux-glibc*-" + cpu + " (glibc " + glibc + " or older) in " + kits +
                         "\n"
                         "Name one with 'tavel config set helper.basekit.tcl <path>'.\n");
    EXPECT_EQ(r.out.find("Unexpected error"), std::string::npos);

    const std::string older = copy_kit(minor - 5);
    r = build();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Building Console app demo as " + file_tail(exe()) + "\nBasekit: " + older + "\n\n");
    RunResult bare = run({"/usr/bin/env", "-i", exe(), "a"});
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.out.find("Args: <a>"), std::string::npos) << bare.out;
    EXPECT_NE(tavel({"env"}).out.find("   basekit.tcl  " + older + "\n"), std::string::npos);
}

// A starkit's unpacker.  Its checks see the archive from its end, as the
// tools that write archives leave it: ZIP64 records, offsets that count from
// the archive's start rather than the file's, and more entries than 16 bits
// count, which Python's zipfile writes in ZIP64 form.
TEST_F(OwnWrapperTest, KitsReadZip64Archives) {
    set_main(R"(    set dir [file join $::tavel_app::root filler]
    puts "[file tail [info script]] [llength [glob -nocomplain -directory $dir *]]")");
    ASSERT_EQ(build().status, 0) << log();
    struct Case {
        StringList how;
        std::string out;
    };
    for (const Case& c : std::vector<Case>{
             {{"zip64"}, "demo.tcl 0\n"}, {{"shifted"}, "demo.tcl 0\n"}, {{"zipfile", "66000"}, "demo.tcl 66000\n"}}) {
        SCOPED_TRACE(c.how[0]);
        std::string variant = root() + "/" + c.how[0] + ".kit";
        StringList argv{"/usr/bin/python3", source_path("tests/tools/kitzip.py"), kit(), variant};
        argv.insert(argv.end(), c.how.begin(), c.how.end());
        ASSERT_EQ(run(argv).status, 0);
        RunResult r = run({KitShell(), variant});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // Each run unpacked another build of the same application, which no
    // run used any more.
    EXPECT_EQ(Entries(kits()), 1u);
}

// A kit of 70,000 files, more than 16 bits count: tavel writes its archive
// with ZIP64 records, Info-ZIP reads it, and the kit runs with every file.
TEST_F(OwnWrapperTest, SeventyThousandFileKitRuns) {
    std::string data = demo() + "/lib/app_demo/data";
    make_directories(data);
    for (int i = 0; i < 70000; ++i) std::ofstream(data + "/f" + std::to_string(i)) << i << '\n';
    set_main("    puts [llength [glob -directory [file join $::tavel_app::root lib app_demo data] *]]");
    ASSERT_EQ(build().status, 0) << log();
    RunResult t = run({"/usr/bin/unzip", "-tq", kit()});
    EXPECT_EQ(t.status, 0) << t.out;
    RunResult r = run({KitShell(), kit()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "70000\n");
}

// A damaged or hostile archive ends the run with a message that says so,
// never with a signal, and leaves nothing behind: no tree in the cache and
// no file outside it.  The inflating entries run under a memory limit.
TEST_F(OwnWrapperTest, DamagedKitsAreRefused) {
    set_main("    puts ran");
    ASSERT_EQ(build().status, 0) << log();
    struct Case {
        std::string how, why;
    };
    const std::vector<Case> cases = {
        {"cut22", "no ZIP archive follows the script"},
        {"cutcd", "its central directory lies outside the file"},
        {"count0", "its central directory does not hold the 0 entries that its end record counts"},
        {"climb", "it holds the name \"../evil.txt\", which leads out of its directory"},
        {"absolute", "it holds the name \"/abs.txt\", which leads out of its directory"},
        {"encrypted", "entry \"main.tcl\" is encrypted"},
        {"method", "entry \"main.tcl\" uses compression method 12, which a kit does not use"},
        {"bomb", "entry \"big.dat\" is too large (2684354560 bytes)"},
        {"liar", "entry \"big.dat\" inflates to more than its 1000 bytes"},
        {"crc", "entry \"main.tcl\" fails its checksum"},
        {"twice", "it holds \"main.tcl\" twice"},
        {"nomain", "it holds no main.tcl"},
        {"local", "entry \"main.tcl\" has no local header"},
        {"short", "the data of entry \"main.tcl\" runs into the central directory"},
        {"overlap", "entries \"main.tcl\" and \"filler.txt\" overlap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::string variant = root() + "/" + c.how + ".kit";
        ASSERT_EQ(run({"/usr/bin/python3", source_path("tests/tools/kitzip.py"), kit(), variant, c.how}).status, 0);
        RunResult r = run({"/usr/bin/prlimit", "--as=1073741824", KitShell(), variant});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, variant + ": the kit is damaged: " + c.why + "\n");
        EXPECT_EQ(Listing(kits()), StringList{});
    }
    EXPECT_FALSE(file_exists(root() + "/home/.cache/tavel/evil.txt"));
    EXPECT_FALSE(file_exists("/abs.txt"));
}

// Ten first runs at once: one of them puts its tree in place, the others
// see that it is there and run from it.  What is left is one entry, which
// holds the tree and no runs.
TEST_F(OwnWrapperTest, TenFirstRunsAtOnceLeaveOneEntry) {
    for (int i = 0; i < 1000; ++i) write(demo() + "/lib/app_demo/data/f" + std::to_string(i), "x\n");
    set_main("    puts \"run [lindex $argv 0]\"");
    ASSERT_EQ(build().status, 0) << log();
    RunResult r =
        run({"/bin/sh", "-c", "for i in 0 1 2 3 4 5 6 7 8 9; do \"$1\" \"$2\" $i >\"$3/out.$i\" 2>&1 & done; wait",
             "sh", unpacking_shell(), kit(), root()});
    ASSERT_EQ(r.status, 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(read(root() + "/out." + std::to_string(i)), "run " + std::to_string(i) + "\n");
    StringList entries = Listing(kits());
    ASSERT_EQ(entries.size(), 1u);
    std::string entry = kits() + "/" + entries[0];
    EXPECT_EQ(Listing(entry), (StringList{"app", "runs"}));
    EXPECT_EQ(Listing(entry + "/runs"), StringList{});
    EXPECT_EQ(Entries(entry + "/app/lib/app_demo/data"), 1000u);
}

// An entry that is there but incomplete (an empty directory, or one with an
// empty tree) is unpacked again, and what a killed run left in it is
// removed; a cache directory that is a link is used but its target's mode is
// left as it is.
TEST_F(OwnWrapperTest, IncompleteEntriesAndLinkedCache) {
    set_main("    puts ran");
    ASSERT_EQ(build().status, 0) << log();
    ASSERT_EQ(run({unpacking_shell(), kit()}).out, "ran\n");
    StringList entries = Listing(kits());
    ASSERT_EQ(entries.size(), 1u);
    std::string entry = kits() + "/" + entries[0];
    for (const std::string& planted : {entry, entry + "/app"}) {
        SCOPED_TRACE(planted);
        std::filesystem::remove_all(entry);
        make_directories(planted);
        write(entry + "/new-999999999/app/main.tcl", "puts killed\n");
        for (int i = 0; i < 2; ++i) {
            RunResult r = run({unpacking_shell(), kit()});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "ran\n");
        }
        EXPECT_EQ(Listing(entry), (StringList{"app", "runs"}));
    }

    std::filesystem::remove_all(kits());
    make_directories(root() + "/elsewhere");
    ::chmod((root() + "/elsewhere").c_str(), 0755);
    ASSERT_EQ(::symlink((root() + "/elsewhere").c_str(), kits().c_str()), 0);
    RunResult r = run({unpacking_shell(), kit()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Mode(root() + "/elsewhere"), 0755u);
    EXPECT_EQ(Entries(root() + "/elsewhere"), 1u);
}

// The cache keeps what runs use: a first run removes the entries of the same
// application's other builds, except those that a running kit uses.  A kit
// that was killed no longer counts.
TEST_F(OwnWrapperTest, CacheKeepsOnlyTheBuildsInUse) {
    auto build_with = [&](const std::string& word) {
        set_main("    if {[lindex $argv 0] eq \"wait\"} {\n        close [open " + root() +
                 "/ready w]\n        while 1 { after 100 }\n    }\n    puts " + word);
        ASSERT_EQ(build().status, 0) << log();
    };
    build_with("one");
    RunResult started =
        run({"/bin/sh", "-c", "\"$1\" \"$2\" wait >/dev/null 2>&1 & echo $!", "sh", unpacking_shell(), kit()});
    int waiting = std::stoi(trim(started.out));
    ASSERT_TRUE(WaitFor([&] { return file_exists(root() + "/ready"); }));
    StringList one = Listing(kits());
    ASSERT_EQ(one.size(), 1u);

    build_with("two");
    EXPECT_EQ(run({unpacking_shell(), kit()}).out, "two\n");
    StringList both = Listing(kits());
    EXPECT_EQ(both.size(), 2u);
    EXPECT_TRUE(contains(both, one[0]));

    ::kill(waiting, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return !process_running(waiting); }));
    build_with("three");
    EXPECT_EQ(run({unpacking_shell(), kit()}).out, "three\n");
    StringList last = Listing(kits());
    ASSERT_EQ(last.size(), 1u);
    EXPECT_FALSE(contains(both, last[0]));
}

// Without a display a GUI executable fails as wish does, naming the display
// as the reason.
TEST_F(OwnWrapperTest, GuiExeWithoutDisplayFailsAsWishDoes) {
    declare("app demo -gui -exetype exe");
    ASSERT_EQ(build().status, 0) << log();
    write(root() + "/tk.tcl", "package require Tk\n");
    std::string wish_program = "/usr/bin/wish8.6";
#ifdef TAVEL_WISH9
    if (OnTcl9()) wish_program = TAVEL_WISH9;
#endif
    RunResult wish = run({"/usr/bin/env", "-i", wish_program, root() + "/tk.tcl"});
    StringList want = split(wish.err, '\n');
    ASSERT_GE(want.size(), 2u) << wish.err;
    RunResult r = run({"/usr/bin/env", "-i", exe()});
    EXPECT_EQ(r.status, 1);
    StringList got = split(r.err, '\n');
    ASSERT_GE(got.size(), 2u) << r.err;
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
    EXPECT_EQ(r.err.find("can't find package"), std::string::npos) << r.err;
}

// A package found nowhere ends the build, naming the package and the places
// searched, and so does a basekit that holds no ZIP archive; nothing is written.
TEST_F(OwnWrapperTest, WrapperFailuresAreFatal) {
    declare("app demo", "require nosuchpkg 1.0\n");
    RunResult r = build();
    EXPECT_EQ(r.status, 1);
    const std::string head =
        "Building Console app demo as demo-0.0a0.kit\n"
        "Error building app demo: required package \"nosuchpkg 1.0\" was found neither in the "
        "repositories nor on the Tcl shell's package path; looked in:\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    // The directory of the shell's own library is among them.
    std::string shared = "/usr/share/tcltk";
    if (OnTcl9()) {
        write(root() + "/library.tcl", "puts [file dirname [info library]]\n");
        shared = trim(run({tclsh(), root() + "/library.tcl"}).out);
    }
    EXPECT_NE(r.out.find("\n    " + shared + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nSee " + demo() + "/.tavel/build_demo.log for details.\n"), std::string::npos) << r.out;
    EXPECT_FALSE(file_exists(demo() + "/bin/demo-0.0a0.kit"));
    // The log ends with the failure, each message on a line of its own.
    const std::string log = read(demo() + "/.tavel/build_demo.log");
    const std::string log_head =
        "Wrapping bin/demo.tcl with tavel's own wrapper\n"
        "Error: required package \"nosuchpkg 1.0\" was found neither";
    EXPECT_EQ(log.substr(0, log_head.size()), log_head) << log;
    EXPECT_TRUE(ends_with(log, "\n")) << log;

    declare("app demo -exetype exe");
    std::string file = demo() + "/project.tavel";
    write(file, replace_all(read(file), "require nosuchpkg 1.0\n", ""));
    write(root() + "/kits/base-tcl8.6-thread-x", "#!/bin/sh\necho not a basekit of tavel's\n");
    ASSERT_EQ(tavel({"config", "set", "helper.basekit.tcl", root() + "/kits/base-tcl8.6-thread-x"}).status, 0);
    r = build();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Building Console app demo as " + file_tail(exe()) + "\nBasekit: " + root() +
                         "/kits/base-tcl8.6-thread-x\nError building app demo: the basekit cannot be used by tavel's "
                         "own wrapper: \"" +
                         root() + "/kits/base-tcl8.6-thread-x\" is not a ZIP archive\nSee " + demo() +
                         "/.tavel/build_demo.log for details.\n");
    EXPECT_FALSE(file_exists(exe()));
}

// Only pure-Tcl packages go into an executable for another platform: the
// project's package and the required package that hold shared libraries are
// refused, each named with its libraries, and nothing is written.  For the
// platform tavel runs on they are packed as they are.
TEST_F(OwnWrapperTest, SharedLibrariesAreRefusedForAnotherPlatform) {
    declare("app demo -exetype exe", "require binpkg 1.0\n");
    std::string repo = root() + "/fake/repo/package/tcl/lib/binpkg1.0";
    write(repo + "/pkgIndex.tcl", "package ifneeded binpkg 1.0 [list source [file join $dir binpkg.tcl]]\n");
    write(repo + "/binpkg.tcl", "package provide binpkg 1.0\n");
    write(repo + "/libbinpkg.so.1",
          "\x7f"
          "ELF");
    write(demo() + "/lib/app_demo/helper.dll", "MZ");
    write(demo() + "/lib/app_demo/notes.solution", "not a library\n");
    // A Windows basekit's stand-in: the wrapper refuses before it reads it.
    make_directories(root() + "/appdata/basekits");
    std::string plat = "win32-x86_64";
    std::filesystem::copy_file(
        BuildDir() + "/" + Kit("tcl"),
        root() + "/appdata/basekits/application-base-tcl-thread-" TAVEL_TCL_PATCHLEVEL "-" + plat + ".exe");
    RunResult r = tavel({"build", "for", plat});
    EXPECT_EQ(r.status, 1);
    const std::string error =
        "Error building app demo: packages that are not pure Tcl cannot be wrapped for platform "
        "\"" +
        plat +
        "\":\n"
        "    lib/app_demo (lib/app_demo/helper.dll)\n"
        "    binpkg 1.0 (" +
        repo +
        "/libbinpkg.so.1)\n"
        "See " +
        demo() + "/.tavel/build_demo.log for details.\n";
    EXPECT_NE(r.out.find("Building Console app demo as demo-0.0a0-" + plat + ".exe\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(error), std::string::npos) << r.out;
    EXPECT_FALSE(file_exists(demo() + "/bin/demo-0.0a0-" + plat + ".exe"));

    r = build();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(log().find("File: lib/app_demo/helper.dll\n"), std::string::npos) << log();
}

// tavel's basekits are listed and found like any local basekit, but are not
// the cache's to remove.
TEST_F(OwnWrapperTest, OwnBasekitsAreLocalBasekits) {
    RunResult r = tavel({"basekit", "list", "-source", "local"});
    EXPECT_EQ(r.status, 0);
    std::string plat = platform::identify();
    std::string pad(plat.size() - 8, ' ');
    // The Windows basekits, where they are built, come after this platform's
    // (windows_test.cpp shows their rows).
    std::string windows;
#ifdef TAVEL_WIN_TCL_PATCHLEVEL
    const std::string win_level = own_windows_basekit_patchlevel();
    size_t at = r.out.find("\nwin32-x86_64 ");
    if (at != std::string::npos) windows = r.out.substr(at + 1, r.out.size() - at - 2);
    EXPECT_NE(windows.find("base-tk-thread   tk     local \n"), std::string::npos) << r.out;
#endif
    EXPECT_EQ(r.out,
              "Platforms for which cross-platform builds can be done:\n\n"
              "platform" +
                  pad + "  version  name             tcltk  source\n" + std::string(plat.size(), '-') +
                  "  -------  ---------------  -----  ------\n" + plat + "  " + Level() +
                  std::string(9 - Level().size(), ' ') + "base-tcl-thread  tcl    local \n" +
                  std::string(plat.size(), ' ') + "           base-tk-thread   tk     local \n" + windows + "\n");
    r = tavel({"env"});
    EXPECT_NE(r.out.find("   basekit.tcl  " + BuildDir() + "/" + Kit("tcl")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   basekit.tk   " + BuildDir() + "/" + Kit("tk")), std::string::npos) << r.out;
    const std::string criteria = "Removing basekits:\n   Name:     base-tcl-thread\n   Version:  *\n   Platform: *\n\n";
    r = tavel({"basekit", "remove", "base-tcl-thread", "*", "*"});
    EXPECT_EQ(r.status, 1);
    // tavel's own Tcl basekits: this platform's, and Windows' where it is built.
    StringList own{Kit("tcl")};
#ifdef TAVEL_WIN_TCL_PATCHLEVEL
    own.push_back("application-base-tcl-thread-" + win_level + "-win32-x86_64.exe");
#endif
    std::string named, not_removed;
    for (const auto& kit : own) {
        named += "=> " + kit + "\n";
        not_removed += "Not removing basekit: " + kit + " (it belongs to Tavel's installation)\n";
    }
    EXPECT_EQ(r.out, criteria + "These basekits belong to Tavel's installation and are not removed:\n" + named);
    EXPECT_TRUE(is_regular_file(BuildDir() + "/" + Kit("tcl")));

    // Beside one of the cache's own, tavel's is named and left.
    const std::string cached = "application-base-tcl-thread-" + Level() + "-win32-ix86.exe";
    write(root() + "/appdata/basekits/" + cached, "kit\n");
    r = tavel({"basekit", "remove", "base-tcl-thread", "*", "*"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, criteria + "Removing basekit: " + cached + "\n" + not_removed + "\n");
    EXPECT_FALSE(file_exists(root() + "/appdata/basekits/" + cached));
    EXPECT_TRUE(is_regular_file(BuildDir() + "/" + Kit("tcl")));
}

}  // namespace
