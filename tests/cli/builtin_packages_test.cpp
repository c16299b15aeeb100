// Packages on a machine without teacup, teapot-pkg or tclapp: tavel's own
// teapot, kept by its built-in package manager, through env, teapot, deps and
// basekit, with packages from the configured source directories and from
// the Tcl shell's own package path (Debian's tcllib).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "../tools/processes.hpp"
#include "harness.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"
#include "support/zipwriter.hpp"

namespace {

class BuiltinPackagesTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        saved_path_ = os::getenv("PATH");
        make_directories(root() + "/bin");
        ASSERT_EQ(::symlink(test_tclsh().c_str(), (root() + "/bin/tclsh").c_str()), 0);
        // The machine's own programs are not on the path: no teacup, no
        // teapot-pkg, no tclapp, and no stand-in for any of them.
        ::setenv("PATH", (root() + "/bin").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        CliTest::TearDown();
    }

    // Runs tavel; no run may ask for a teacup or start a program without a name.
    RunResult tavel(const StringList& args) {
        RunResult r = CliTest::tavel(args);
        EXPECT_EQ(r.out.find("Cannot locate the \"teacup\" program."), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("couldn't execute \"\""), std::string::npos) << r.out;
        return r;
    }
    void expect(const StringList& args, int status, const std::string& out) {
        SCOPED_TRACE(join(args, " "));
        RunResult r = tavel(args);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.out, out);
    }

    std::string teapot() const { return root() + "/appdata/teapot"; }
    std::string sources() const { return root() + "/sources"; }
    std::string hint() const {
        return "\nEvery Tcl shell that tavel starts finds the teapot's packages.  A tclsh\n"
               "started outside tavel finds them too with this line in your shell's\n"
               "startup file (for example ~/.profile):\n"
               "    export TCLLIBPATH=\"$TCLLIBPATH " +
               teapot() + "\"\n";
    }

    // A project in demo/ that requires the packages, each "name version".
    void project(const StringList& requires_) {
        std::string text = "project demo 1.0 Demo\nrequire Tcl " + test_tcl_version() + "\n";
        for (const auto& req : requires_) text += "require " + req + "\n";
        write(root() + "/demo/project.tavel", text);
        cd(root() + "/demo");
    }
    // Makes the app of the new project in demo/ `app_line` ("app demo -exetype
    // exe") and has it require each of `wanted` ("name version"); returns the
    // Tcl words that load them all, for a script to print.
    std::string require_in_demo(const std::string& app_line, const StringList& wanted) {
        std::string requires_, loads;
        for (const auto& req : wanted) {
            requires_ += "require " + req + "\n";
            loads += " [package require " + req + "]";
        }
        std::string file = root() + "/demo/project.tavel";
        write(file, replace_all(read(file), "\napp demo\n", "\n" + app_line + "\n" + requires_));
        return loads;
    }
    // A package directory `dir` below the source directories whose script
    // provides `name` `version` after running `body`.
    void package_dir(const std::string& dir, const std::string& name, const std::string& version,
                     const std::string& body = "", const std::string& index_head = "") {
        std::string path = sources() + "/" + dir;
        write(path + "/pkgIndex.tcl",
              index_head + "package ifneeded " + name + " " + version + " [list source [file join $dir main.tcl]]\n");
        write(path + "/main.tcl", body + "package provide " + name + " " + version + "\n");
    }
    // A package archive as tavel build lib writes it, in the source directories.
    void package_archive(const std::string& name, const std::string& version, const std::string& body) {
        std::string stage = root() + "/stage/" + name + "-" + version;
        write(stage + "/pkgIndex.tcl",
              "package ifneeded " + name + " " + version + " [list source [file join $dir main.tcl]]\n");
        write(stage + "/main.tcl", body + "package provide " + name + " " + version + "\n");
        write(stage + "/teapot.txt", "Package          " + name + " " + version +
                                         "\nMeta entrykeep \nMeta included    *\nMeta platform    tcl");
        std::string top = name + "-" + version + "/";
        make_directories(sources());
        zip::write(sources() + "/package-" + name + "-" + version + "-tcl.zip",
                   {{top + "main.tcl", stage + "/main.tcl"},
                    {top + "pkgIndex.tcl", stage + "/pkgIndex.tcl"},
                    {top + "teapot.txt", stage + "/teapot.txt"}});
    }
    void use_sources() { write(root() + "/appdata/tavel.config", "parm package.sources " + sources() + "\n"); }
    // What a plain tclsh with the teapot on TCLLIBPATH says to `script`.
    RunResult plain_tclsh(const std::string& script) {
        write(root() + "/plain.tcl", script);
        return run({"/usr/bin/env", "-i", "TCLLIBPATH=" + teapot(), root() + "/bin/tclsh", root() + "/plain.tcl"});
    }
    // The entries of the teapot directory, hidden ones too.
    StringList listing() {
        StringList names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(teapot(), ec)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string saved_path_;
};

const std::string k_top = "Tavel 0.3.0 thinks it is running on Linux.\n\n";

}  // namespace

// tavel env prints its whole table, with tavel's own teapot as the local one.
TEST_F(BuiltinPackagesTest, EnvReportsTheBuiltInPackageManager) {
    RunResult r = tavel({"env"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(starts_with(r.out, k_top + "Local Teapot: " + teapot() + "\n\nHelper Tools:\n")) << r.out;
    for (const char* row : {"!   teacup       (NOT FOUND)", "!   tclapp       (NOT FOUND)",
                            "!   teapot-pkg   (NOT FOUND)", "    tclsh        "})
        EXPECT_NE(r.out.find(std::string("\n") + row), std::string::npos) << row << "\n" << r.out;
    EXPECT_TRUE(ends_with(r.out,
                          "+  - Path is configured explicitly.\n\n"
                          "Tcl shell: " +
                              root() +
                              "/bin/tclsh\n"
                              "    tclsh is the first of tclsh, tclsh9.0, tclsh8.6 on the PATH.\n\n"
                              "Without teacup, tavel's built-in package manager is in use: it keeps the\n"
                              "packages in the Local Teapot above.\n\n"))
        << r.out;
}

// A teapot not made yet is no bad state: the first install makes it.  fix
// creates it without a script, it is reported in the usual words, and every
// report tells how a plain tclsh finds it.
TEST_F(BuiltinPackagesTest, TeapotStatusFixAndList) {
    const std::string status = "Teapot Status:\n    Location:  " + teapot() + "\n";
    expect({"teapot"}, 0,
           status +
               "    Created?   Not yet\n\n"
               "The local teapot will be created on the first install ('tavel deps\n"
               "update' or 'tavel install lib'); nothing needs to be fixed.\n" +
               hint() + "\n");
    project({"snit 2.0"});
    expect({"deps"}, 0,
           "Dependency Status:\n  snit 2.0                     (Not installed)\n\n"
           "1 required package(s) must be installed.\nUse 'tavel deps update' to install them.\n\n");
    EXPECT_FALSE(file_exists(teapot()));

    expect({"teapot", "fix"}, 0,
           "Creating " + teapot() + "...\nRepository created at " + teapot() +
               "\nOK.\n\n"
               "The teapot needs no script: tavel's built-in package manager keeps it,\nand it is ready.\n" +
               hint() + "\n");
    EXPECT_FALSE(file_exists(root() + "/appdata/fixteapot"));
    EXPECT_EQ(listing(), (StringList{".lock", "packages.index"}));
    expect({"teapot", "fix"}, 0, "Everything appears to be OK already.\n" + hint() + "\n");
    expect({"teapot"}, 0,
           status +
               "    Writable?  Yes\n    Linked?    Yes\n\n"
               "The local teapot is writable, and is properly linked\nto the default Tcl shell.  \n\n"
               "Everything appears to be OK.\n" +
               hint() + "\n");
    expect({"teapot", "list"}, 0, "\nThe teapot is empty.\n\n");
    expect({"deps", "update"}, 0,
           "Updating required dependencies...\nInstalling snit 2.0\n\nUpdated 1 package(s).\n\n");
    RunResult list = tavel({"teapot", "list"});
    EXPECT_EQ(list.status, 0);
    // tcllib's snit directory provides snit 1 and snit 2.
    EXPECT_TRUE(starts_with(list.out,
                            "\nEntity Type Name Version Platform\n----------- ---- ------- --------\n"
                            "package     snit 1."))
        << list.out;
    EXPECT_NE(list.out.find("\npackage     snit 2."), std::string::npos) << list.out;

    // A teapot the user cannot write is reported so, and fix says what to do.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(teapot().c_str(), 0555), 0);
        RunResult fix = tavel({"teapot", "fix"});
        ::chmod(teapot().c_str(), 0755);
        EXPECT_EQ(fix.status, 1);
        EXPECT_TRUE(starts_with(fix.out, "The local teapot " + teapot() + " is not writable;")) << fix.out;
    }

    // An index that cannot be read (a pipe, a directory in its place) is the
    // teapot's fault too, however writable and linked it is.
    const std::string index = teapot() + "/packages.index";
    const std::string kept = read(index);
    for (bool pipe : {true, false}) {
        ASSERT_EQ(::unlink(index.c_str()), 0);
        ASSERT_EQ(pipe ? ::mkfifo(index.c_str(), 0644) : ::mkdir(index.c_str(), 0755), 0);
        expect({"teapot"}, 0,
               status +
                   "    Writable?  Yes\n    Linked?    Yes\n\n"
                   "Cannot read tavel's own teapot: the teapot's index \"" +
                   index +
                   "\" is not a regular file.\n\n"
                   "No package can be installed into the teapot or listed from it until\nthis is fixed.\n\n");
        expect({"teapot", "fix"}, 1,
               "Cannot read tavel's own teapot: the teapot's index \"" + index +
                   "\" is not a regular file.\nThe teapot cannot be fixed while its index cannot be read; see to "
                   "it, and run\n'tavel teapot' again.\n");
        ASSERT_EQ(pipe ? ::unlink(index.c_str()) : ::rmdir(index.c_str()), 0);
        write(index, kept);
    }

    // A file where the teapot goes is no teapot anyone can write into.
    ASSERT_EQ(::rename(teapot().c_str(), (teapot() + ".aside").c_str()), 0);
    write(teapot(), "not a directory\n");
    RunResult file = tavel({"teapot"});
    EXPECT_EQ(file.status, 0);
    EXPECT_TRUE(starts_with(file.out, status + "    Writable?  No\n")) << file.out;
    EXPECT_EQ(file.out.find("Everything appears to be OK"), std::string::npos) << file.out;
}

// deps update takes a package archive of the source directories first, then
// their package directories, then the shell's own path, each with what it
// needs; every shell that tavel starts and a plain tclsh told of the teapot
// load them from there.  refresh puts a fresh copy in place.
TEST_F(BuiltinPackagesTest, DepsUpdateInstallsFromTheSourcesAndTheShellsPath) {
    package_dir("helper", "helper", "0.5");
    package_archive("mylib", "1.2", "package require helper\n");
    package_dir("srcpkg", "srcpkg", "1.0", "package require snit 2\n");
    // A package directory that an archive of the same version overrules.
    package_dir("mylib-copy", "mylib", "1.2", "error {the directory, not the archive}\n");
    // The source directories come before the shell's newer snit.
    package_dir("snit-local", "snit", "2.1",
                "namespace eval ::snit { variable library [file dirname [info script]] }\n");
    use_sources();
    project({"snit 2.0", "mylib 1.0", "srcpkg 1.0"});
    ASSERT_EQ(tavel({"teapot", "fix"}).status, 0);
    expect({"deps"}, 0,
           "Dependency Status:\n"
           "  snit 2.0                     (Not installed)\n"
           "  mylib 1.0                    (Not installed)\n"
           "  srcpkg 1.0                   (Not installed)\n\n"
           "3 required package(s) must be installed.\nUse 'tavel deps update' to install them.\n\n");
    expect({"deps", "update"}, 0,
           "Updating required dependencies...\nInstalling snit 2.0\nInstalling mylib 1.0\nInstalling srcpkg 1.0\n\n"
           "Updated 3 package(s).\n\n");
    expect({"deps"}, 0,
           "Dependency Status:\n"
           "  snit 2.0                     (OK)\n"
           "  mylib 1.0                    (OK)\n"
           "  srcpkg 1.0                   (OK)\n\n");
    StringList names = listing();
    EXPECT_EQ(names.size(), 6u);
    for (const char* name : {".lock", "helper-0.5", "mylib-1.2", "packages.index", "snit-2.1", "srcpkg-1.0"})
        EXPECT_TRUE(contains(names, name)) << name;

    // A user script, run as every project child is, loads them from the teapot.
    // (Each index sources a file named by its full path.)
    write("where.tcl",
          "foreach p {mylib srcpkg helper} {\n"
          "    set v [package require $p]\n"
          "    puts \"$p $v [string match {" +
              teapot() +
              "/*} [lindex [package ifneeded $p $v] end]]\"\n"
              "}\n");
    RunResult r = tavel({"where.tcl"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "mylib 1.2 1\nsrcpkg 1.0 1\nhelper 0.5 1\n\n");
    // (Tcl takes the newest snit wherever it is: the machine's, unless asked for this one.)
    RunResult plain = plain_tclsh(
        "puts \"snit [package require snit 2.1-2.2]\"\n"
        "puts [string match " +
        teapot() +
        "/* [file normalize $::snit::library]]\n"
        "foreach p {mylib srcpkg} { puts \"$p [package require $p]\" }\n");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "snit 2.1\n1\nmylib 1.2\nsrcpkg 1.0\n");

    // refresh removes what satisfies the requirement and installs it afresh.
    write(teapot() + "/mylib-1.2/stale.txt", "left from before\n");
    expect({"deps", "refresh", "mylib"}, 0,
           "Refreshing required dependencies...\nRemoved package mylib 1.2\n\nRefreshing mylib 1.0\n\n"
           "Refreshed 1 package(s).\n\n");
    EXPECT_FALSE(file_exists(teapot() + "/mylib-1.2/stale.txt"));
    EXPECT_TRUE(is_regular_file(teapot() + "/mylib-1.2/pkgIndex.tcl"));
    expect({"deps", "update"}, 0, "Updating required dependencies...\nNo packages were obviously out-of-date.\n\n");
}

// A directory that provides several packages (as tcllib's struct does) is
// copied once and each of its packages gets a row; two versions of it live
// side by side; removing one of its packages takes the directory with all
// that it provides, and says which; a package that an installed directory
// provides but the index lacks gets its row without another copy.
TEST_F(BuiltinPackagesTest, PackagesThatShareADirectory) {
    auto family = [&](const std::string& dir, const std::string& version) {
        std::string index;
        for (const char* name : {"fam::a", "fam::b"}) {
            std::string file = std::string(name).substr(5) + ".tcl";
            index += std::string("package ifneeded ") + name + " " + version + " [list source [file join $dir " + file +
                     "]]\n";
            write(sources() + "/" + dir + "/" + file, std::string("package provide ") + name + " " + version + "\n");
        }
        write(sources() + "/" + dir + "/pkgIndex.tcl", index);
    };
    family("family-1", "1.0");
    family("family-2", "2.0");
    use_sources();
    project({"fam::a 1.0", "fam::b 2.0"});
    expect({"deps", "update"}, 0,
           "Updating required dependencies...\nInstalling fam::a 1.0\nInstalling fam::b 2.0\n\n"
           "Updated 2 package(s).\n\n");
    const std::string ok =
        "Dependency Status:\n"
        "  fam::a 1.0                   (OK)\n"
        "  fam::b 2.0                   (OK)\n\n";
    expect({"deps"}, 0, ok);
    const std::string head =
        "# tavel's own teapot: one Tcl list per installed package version:\n"
        "# entity name version platform directory\n";
    const std::string a1 = "package fam::a 1.0 tcl fam__a-1.0\n", b1 = "package fam::b 1.0 tcl fam__a-1.0\n";
    const std::string a2 = "package fam::a 2.0 tcl fam__b-2.0\n", b2 = "package fam::b 2.0 tcl fam__b-2.0\n";
    EXPECT_EQ(read(teapot() + "/packages.index"), head + a1 + a2 + b1 + b2);
    EXPECT_EQ(listing(), (StringList{".lock", "fam__a-1.0", "fam__b-2.0", "packages.index"}));
    RunResult plain = plain_tclsh("puts [package require -exact fam::b 1.0]\nputs [package require fam::a 2]\n");
    EXPECT_EQ(plain.out, "1.0\n2.0\n") << plain.err;

    // Refreshed, fam::b 2.0 takes its directory with it, and brings it back;
    // the other version's directory stays as it was.
    write(teapot() + "/fam__a-1.0/marker", "the installed copy\n");
    expect({"deps", "refresh", "fam::b"}, 0,
           "Refreshing required dependencies...\n"
           "Removed package fam::b 2.0, and with it the other packages of its directory:\n    fam::a 2.0\n\n"
           "Refreshing fam::b 2.0\n\nRefreshed 1 package(s).\n\n");
    expect({"deps"}, 0, ok);
    EXPECT_EQ(read(teapot() + "/packages.index"), head + a1 + a2 + b1 + b2);
    EXPECT_TRUE(file_exists(teapot() + "/fam__a-1.0/marker"));

    // An index without a row for a package that a directory there provides
    // (as an older tavel wrote it, or one the user lost) gets the row, and so
    // does every other package that directory declares; nothing is copied
    // again.
    write(teapot() + "/packages.index", head + b2);
    expect({"deps"}, 0,
           "Dependency Status:\n  fam::a 1.0                   (Not installed)\n  fam::b 2.0                   (OK)\n\n"
           "1 required package(s) must be installed.\nUse 'tavel deps update' to install them.\n\n");
    expect({"deps", "update"}, 0,
           "Updating required dependencies...\nInstalling fam::a 1.0\n\nUpdated 1 package(s).\n\n");
    expect({"deps"}, 0, ok);
    EXPECT_EQ(read(teapot() + "/packages.index"), head + a1 + b1 + b2);
    EXPECT_TRUE(file_exists(teapot() + "/fam__a-1.0/marker"));
    EXPECT_EQ(listing(), (StringList{".lock", "fam__a-1.0", "fam__b-2.0", "packages.index"}));
}

// A package found nowhere stops the update with a message that names it,
// the places really searched and how to make it available; a damaged archive
// in the source directories is named with its reason instead of advice to
// put the package where it is.  Packages before it stay, and the release
// build stops there with status 1.
TEST_F(BuiltinPackagesTest, APackageFoundNowhereIsFatal) {
    make_directories(sources());
    use_sources();
    project({"snit 2.0", "nosuchpkg 1.0"});
    RunResult r = tavel({"deps", "update"});
    EXPECT_EQ(r.status, 1);
    const std::string head =
        "Updating required dependencies...\nInstalling snit 2.0\nInstalling nosuchpkg 1.0\n"
        "Cannot install package \"nosuchpkg 1.0\": tavel found it nowhere.\n"
        "It looked for a package archive (package-*.zip) in\n    " +
        sources() +
        "\n"
        "and for a package directory or a Tcl module in\n"
        "    " +
        teapot() + "\n    " + sources() + "\n";
    EXPECT_TRUE(starts_with(r.out, head)) << r.out;
    // And where the shell under test keeps its packages (/usr/share/tcltk on Debian's 8.6).
    write(root() + "/library.tcl", "puts [file dirname [info library]]\n");
    const std::string packages = trim(run({test_tclsh(), root() + "/library.tcl"}).out);
    ASSERT_FALSE(packages.empty());
    EXPECT_NE(r.out.find("\n    " + packages + "\n"), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(r.out,
                          "To make it available, install the Debian package that carries it (most Tcl\n"
                          "packages come with tcllib or tklib: sudo apt-get install tcllib tklib), or put\n"
                          "its archive or directory into a directory named in the configuration\n"
                          "parameter package.sources (see 'tavel help config').\n"))
        << r.out;
    const std::string status =
        "Dependency Status:\n  snit 2.0                     (OK)\n  nosuchpkg 1.0                (Not installed)\n\n"
        "1 required package(s) must be installed.\nUse 'tavel deps update' to install them.\n";
    expect({"deps"}, 0, status + "\n");
    const std::string rule = std::string(75, '-') + "\n";
    expect({"build", "all"}, 1,
           "tavel build all\n\nVerifying external dependencies\n" + rule +
               "External dependencies are not all up to date:\n\n" + status +
               "\nBuild failed due to missing external dependencies.\n");

    const std::string damaged = sources() + "/package-nosuchpkg-1.0-tcl.zip";
    write(damaged, "no archive\n");
    r = tavel({"deps", "update"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.out,
                            "Updating required dependencies...\nInstalling nosuchpkg 1.0\n"
                            "Cannot install package \"nosuchpkg 1.0\": tavel found no copy of it that it can "
                            "install.\nThese package archives in the source directories cannot be installed:\n"
                            "    " +
                                damaged + ": \"" + damaged +
                                "\" is not a ZIP archive\n"
                                "It looked for a package archive (package-*.zip) in\n    " +
                                sources() + "\n"))
        << r.out;
    EXPECT_TRUE(ends_with(r.out,
                          "To make it available, replace each damaged archive with a good one ('tavel\n"
                          "build lib' writes them), or install the Debian package that carries it (most\n"
                          "Tcl packages come with tcllib or tklib: sudo apt-get install tcllib tklib).\n"))
        << r.out;
    // One that names a package found elsewhere is named as it is skipped.
    const std::string snit = sources() + "/package-snit-2.9-tcl.zip";
    write(snit, "no archive\n");
    r = tavel({"deps", "refresh", "snit"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nRefreshing snit 2.0\nWarning: skipped the damaged package archive " + snit + ": \"" + snit +
                         "\" is not a ZIP archive\n\nRefreshed 1 package(s).\n"),
              std::string::npos)
        << r.out;
}

// A home that tavel cannot write is a refusal that names the directory, for
// every command that would write there: the home is mounted read-only in a
// private mount namespace (root writes any directory that is not).
TEST_F(BuiltinPackagesTest, AnUnwritableHomeIsFatalNamingTheDirectory) {
    const std::string home = root() + "/home", data = home + "/.tavel";
    if (!run_without_tcl_library({"/bin/true"})) GTEST_SKIP() << "no private mount namespace here";
    ::unsetenv("TAVEL_APP_DATA");
    project({"snit 2.0"});
    auto read_only = [&](const StringList& args) {
        StringList argv{
            "/usr/bin/unshare",
            "-m",
            "/bin/sh",
            "-c",
            "/bin/mount --bind \"$1\" \"$1\" && /bin/mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"",
            "sh",
            home,
            TAVEL_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    };
    const std::string help = "\nTavel keeps its per-user files in " + data +
                             " (TAVEL_APP_DATA, else ~/.tavel):\n"
                             "make that a directory that you can write, or set TAVEL_APP_DATA to one.\n";
    const std::string teapot_dir =
        "the directory \"" + data + "/teapot\" cannot be created, as \"" + home + "\" is not writable.";
    struct Case {
        StringList args;
        std::string out;
    } cases[] = {
        {{"teapot", "fix"}, "Creating " + data + "/teapot...\nCannot create tavel's own teapot: " + teapot_dir + help},
        {{"deps", "update"},
         "Updating required dependencies...\nInstalling snit 2.0\nCannot install package \"snit 2.0\": " + teapot_dir +
             help},
        {{"config", "set", "helper.tkcon", "/x"},
         "Cannot save the configuration: couldn't create directory \"" + data + "\": read-only file system" + help},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " "));
        RunResult r = read_only(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
    // The status says so too, instead of promising the teapot.
    RunResult status = read_only({"teapot"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "Teapot Status:\n    Location:  " + data +
                              "/teapot\n    Created?   Not yet\n\n"
                              "The local teapot cannot be created: " +
                              teapot_dir + help + "\n");
    make_directories(data);
    RunResult r = read_only({"deps", "update"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Updating required dependencies...\nInstalling snit 2.0\nCannot install package \"snit 2.0\": "
              "the directory \"" +
                  data + "/teapot\" cannot be created, as \"" + data + "\" is not writable." + help);
}

// Two updates into one teapot at once take turns: both succeed, and every
// package is there once, whole.
TEST_F(BuiltinPackagesTest, TwoUpdatesAtOnceLoseNothing) {
    project({"snit 2.0", "textutil::expander 1.3", "doctools 1.4"});
    proc::Invocation update{.argv = {TAVEL_BINARY, "deps", "update"},
                            .in = proc::Input::Null,
                            .out = proc::Output::Capture,
                            .err = proc::Errors::Capture};
    proc::Background first(update), second(update);
    proc::Result a = first.wait(), b = second.wait();
    EXPECT_TRUE(a.exited_ok()) << a.out << a.err;
    EXPECT_TRUE(b.exited_ok()) << b.out << b.err;
    expect({"deps"}, 0,
           "Dependency Status:\n"
           "  snit 2.0                     (OK)\n"
           "  textutil::expander 1.3       (OK)\n"
           "  doctools 1.4                 (OK)\n\n");
    // Each package version has one row, and each directory one copy.
    std::string index = read(teapot() + "/packages.index");
    std::set<std::string> versions, dirs;
    for (const auto& line : split(index, '\n')) {
        if (!starts_with(line, "package ")) continue;
        // A row is a Tcl list: the Tcl that a copy serves may hold a blank
        // (tcllib 2.0's {8.5 9}).
        StringList words = tcl::split(line);
        // The Tcl that the copy serves follows the directory (8.2, 8.5, ...).
        ASSERT_TRUE(words.size() == 5u || words.size() == 6u) << line;
        EXPECT_TRUE(versions.insert(words[1] + " " + words[2]).second) << line << "\n" << index;
        dirs.insert(words[4]);
    }
    for (const char* name : {"snit 2.", "textutil::expander 1.", "doctools 1."})
        EXPECT_TRUE(
            std::any_of(versions.begin(), versions.end(), [&](const std::string& v) { return starts_with(v, name); }))
            << name << "\n"
            << index;
    StringList names = listing();
    for (const auto& dir : dirs) EXPECT_TRUE(contains(names, dir)) << dir;
    EXPECT_EQ(names.size(), dirs.size() + 2) << index;
    for (const auto& name : listing()) EXPECT_FALSE(starts_with(name, ".install-")) << name;
    RunResult plain = plain_tclsh("puts [package require doctools]\n");
    EXPECT_EQ(plain.status, 0) << plain.err;
}

// A run killed while a copy waits to go into place (its index is read from
// a pipe that the test holds) leaves the packages installed before it whole
// and no trace of the one it was installing; the next run sweeps up and
// installs it.
TEST_F(BuiltinPackagesTest, AKilledInstallLeavesNoHalfPackage) {
    // Only the copy in the teapot, which carries the file "block", hangs:
    // the search reads the index where the source directories hold it, and
    // the second update copies no "block".
    package_dir("blocker", "blocker", "1.0", "",
                "if {[string first {" + teapot() +
                    "/} $dir] == 0 && [file exists [file join $dir block]]} {\n"
                    "    while 1 {}\n}\n");
    write(sources() + "/blocker/block", "");
    use_sources();
    project({"snit 2.0", "blocker 1.0"});
    ASSERT_EQ(tavel({"teapot", "fix"}).status, 0);

    std::string pidfile = root() + "/tavel.pid";
    proc::Background killed(
        {.argv = {"/bin/sh", "-c", "echo $$ > \"$1\"; exec \"$0\" deps update", TAVEL_BINARY, pidfile},
         .in = proc::Input::Null,
         .out = proc::Output::Capture,
         .err = proc::Errors::Capture});
    // The copy's index is being read once it is staged and the Tcl shell
    // that reads it runs.
    int checker = 0;
    while (checker == 0) {
        int pid = file_exists(pidfile) ? std::atoi(read(pidfile).c_str()) : 0;
        ASSERT_TRUE(pid == 0 || process_running(pid)) << "tavel ended before it reached the copy";
        bool staged = false;
        for (const auto& name : listing())
            staged =
                staged || (starts_with(name, ".install-") && file_exists(teapot() + "/" + name + "/blocker-1.0/block"));
        if (staged) checker = child_running(pid, "/dev/stdin");
        ::usleep(10000);
    }
    int pid = std::atoi(read(pidfile).c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    proc::Result r = killed.wait();
    EXPECT_EQ(r.signal, SIGKILL);
    // The looping check goes with tavel.
    wait_until_gone(checker);
    EXPECT_FALSE(process_running(checker)) << "the check of the copy runs on without tavel";
    EXPECT_EQ(r.out, "Updating required dependencies...\nInstalling snit 2.0\nInstalling blocker 1.0\n");

    // snit went in whole before; blocker is nowhere a shell could find it.
    StringList names = listing();
    EXPECT_FALSE(contains(names, "blocker-1.0"));
    for (const auto& name : names)
        EXPECT_TRUE(name[0] == '.' || name == "packages.index" || starts_with(name, "snit-")) << name;
    EXPECT_EQ(read(teapot() + "/packages.index").find("blocker"), std::string::npos);
    RunResult plain = plain_tclsh("puts [package require snit]\nputs [catch {package require blocker}]\n");
    EXPECT_TRUE(ends_with(plain.out, "\n1\n")) << plain.out << plain.err;

    ::unlink((sources() + "/blocker/block").c_str());
    expect({"deps", "update"}, 0,
           "Updating required dependencies...\nInstalling blocker 1.0\n\nUpdated 1 package(s).\n\n");
    names = listing();
    EXPECT_TRUE(contains(names, "blocker-1.0"));
    for (const auto& name : names) EXPECT_FALSE(starts_with(name, ".install-")) << name;
}

// basekit lists tavel's own basekits as local ones; get copies one of them
// into the basekit cache, as there is nothing remote to fetch from.
TEST_F(BuiltinPackagesTest, BasekitsComeFromTheLocalPlacesOnly) {
    std::string builddir = file_dirname(TAVEL_BINARY);
    ::setenv("TAVEL_BASEKIT_DIR", builddir.c_str(), 1);
    std::string plat = platform::identify();
    RunResult r = tavel({"basekit"});
    EXPECT_EQ(r.status, 0) << r.out;
    // No remote repository is named, and each basekit is listed once.
    EXPECT_TRUE(starts_with(r.out, "Finding basekits among tavel's own...\n\n")) << r.out;
    EXPECT_EQ(r.out.find(" web "), std::string::npos) << r.out;
    // tavel's own basekits for the Tcl of the shell.
    const std::string level = own_basekit_patchlevel();
    EXPECT_NE(r.out.find(plat + "  " + pad(level, 7) + "  base-tcl-thread  tcl    local \n"), std::string::npos)
        << r.out;
    std::string kit = "application-base-tcl-thread-" + level + "-" + plat;
    // tavel's own: this platform's, and Windows' where it is built.
    std::string retrieved = "Retrieving basekit base-tcl-thread " + level + " " + plat + " from teapot\n";
#ifdef TAVEL_WIN_TCL_PATCHLEVEL
    retrieved +=
        "Retrieving basekit base-tcl-thread " + own_windows_basekit_patchlevel() + " win32-x86_64 from teapot\n";
#endif
    expect({"basekit", "get", "base-tcl-thread", "*", "*"}, 0,
           "Locating basekits:\n   Name:     base-tcl-thread\n   Version:  *\n   Platform: *\n\n" + retrieved + "\n");
    EXPECT_EQ(read(root() + "/appdata/basekits/" + kit), read(builddir + "/" + kit));
    expect({"basekit", "get", "base-tcl", "*", "win32-*"}, 1,
           "Locating basekits:\n   Name:     base-tcl\n   Version:  *\n   Platform: win32-*\n\n"
           "Tavel found no basekits that match the criteria.\n");
}

// On a stock machine (tcllib only) and from a fresh home, a project that
// requires packages which share tcllib's directories gets them all with one
// deps update: each counts as installed, the release build passes every
// step (before, it fails at its dependency step), its tests load them from
// the teapot and the executable carries them.
TEST_F(BuiltinPackagesTest, ReleaseBuildOfAProjectThatRequiresTcllibPackages) {
    ::setenv("TAVEL_BASEKIT_DIR", file_dirname(TAVEL_BINARY).c_str(), 1);
    ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
    cd(root() + "/demo");
    // The versions that the tcllib of the shell under test has, to the minor.
    write(root() + "/versions.tcl",
          "foreach p {struct::list struct::set struct::tree json json::write snit} {\n"
          "    puts \"$p [join [lrange [split [package require $p] .] 0 1] .]\"\n}\n");
    RunResult versions = run({test_tclsh(), root() + "/versions.tcl"});
    ASSERT_EQ(versions.status, 0) << versions.err;
    StringList wanted;
    for (const auto& line : split(versions.out, '\n'))
        if (!line.empty()) wanted.push_back(line);
    ASSERT_EQ(wanted.size(), 6u) << versions.out;
    const std::string loads = require_in_demo("app demo -exetype exe", wanted);
    std::string test = root() + "/demo/test/app_demo/app_demo.test";
    write(test,
          replace_all(read(test), "set a false", "package require struct::tree 2.1\npackage require json::write"));
    write(test, replace_all(read(test), "-result {true}", "-match glob -result {1.*}"));
    std::string main = root() + "/demo/lib/app_demo/main.tcl";
    write(main, replace_all(read(main), "proc ::app_demo::main {argv} {",
                            "proc ::app_demo::main {argv} {\n    puts \"loaded" + loads + "\""));
    RunResult first = tavel({"build", "all"});
    EXPECT_EQ(first.status, 1) << first.out;
    EXPECT_TRUE(ends_with(first.out,
                          "Use 'tavel deps update' to install them.\n\n"
                          "Build failed due to missing external dependencies.\n"))
        << first.out;
    EXPECT_FALSE(file_exists(teapot()));

    RunResult update = tavel({"deps", "update"});
    EXPECT_EQ(update.status, 0) << update.out;
    EXPECT_TRUE(ends_with(update.out, "package(s).\n\n")) << update.out;
    std::string status = "Dependency Status:\n";
    for (const auto& req : wanted) status += "  " + req + std::string(29 - req.size(), ' ') + "(OK)\n";
    expect({"deps"}, 0, status + "\n");
    // One copy of each directory, which provides all its packages.
    std::string index = read(teapot() + "/packages.index");
    auto dir_of = [&](const std::string& name) {
        size_t at = index.find("\npackage " + name + " ");
        if (at == std::string::npos) return std::string("(none)");
        StringList words = tcl::split(index.substr(at + 1, index.find('\n', at + 1) - at - 1));
        return words.size() > 4 ? words[4] : std::string("(none)");
    };
    EXPECT_EQ(dir_of("struct::set"), dir_of("struct::list")) << index;
    EXPECT_EQ(dir_of("struct::tree"), dir_of("struct::list")) << index;
    EXPECT_EQ(dir_of("json::write"), dir_of("json")) << index;
    EXPECT_TRUE(starts_with(dir_of("struct::list"), "struct__list-1.")) << index;
    const StringList names = listing();
    for (const char* dir : {"struct__list-", "json-", "snit-"})
        EXPECT_EQ(std::count_if(names.begin(), names.end(), [&](const std::string& n) { return starts_with(n, dir); }),
                  1)
            << dir;
    expect({"deps", "update"}, 0, "Updating required dependencies...\nNo packages were obviously out-of-date.\n\n");

    RunResult r = tavel({"build", "all"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("All dependencies are up to date.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("app_demo:      \tTotal\t1\tPassed\t1\t"), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(r.out, "***** Build Completed Successfully *****\n\n")) << r.out;
    write(root() + "/loads.tcl", "puts \"loaded" + loads + "\"\n");
    const std::string expected = run({root() + "/bin/tclsh", root() + "/loads.tcl"}).out;
    ASSERT_TRUE(starts_with(expected, "loaded " + split(wanted[0], ' ')[1])) << expected;
    const std::string exe = root() + "/demo/bin/demo-0.0a0-" + platform::identify();
    RunResult bare = run({"/usr/bin/env", "-i", exe});
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_TRUE(starts_with(bare.out, expected)) << bare.out;
    if (std::optional<RunResult> hidden = run_without_tcl_library({exe})) {
        EXPECT_EQ(hidden->status, 0) << hidden->err;
        EXPECT_TRUE(starts_with(hidden->out, expected)) << hidden->out;
    }
}

// The whole chain, from a fresh home: a library built and installed from
// one project (the install makes the teapot) is required, with snit, by
// another, which gets both through deps, tests with them, and builds a
// standalone program that carries them and runs with the machine's Tcl
// library hidden.
TEST_F(BuiltinPackagesTest, ALibraryOfOneProjectAndSnitGoIntoAnotherProjectsProgram) {
    const std::string plat = platform::identify(), kits = file_dirname(TAVEL_BINARY);
    ::setenv("TAVEL_BASEKIT_DIR", kits.c_str(), 1);

    // The library project: tavel build writes its archive.
    write(root() + "/greet/project.tavel", "project greet 1.0 \"A library\"\nprovide mylib\n");
    write(root() + "/greet/lib/mylib/pkgIndex.tcl",
          "package ifneeded mylib 1.0 [list source [file join $dir mylib.tcl]]\n");
    write(root() + "/greet/lib/mylib/mylib.tcl",
          "package provide mylib 1.0\nnamespace eval mylib {proc greet {} {return \"hello from mylib\"}}\n");
    cd(root() + "/greet");
    const std::string archive = root() + "/greet/.tavel/teapot/package-mylib-1.0-tcl.zip";
    expect({"build"}, 0, "\nBuilding lib mylib:\nWriting " + archive + "\n\n");

    // The project that requires both, and whose suite and program use both.
    cd(root());
    ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
    cd(root() + "/demo");
    write("project.tavel", replace_all(read("project.tavel"), "\napp demo\n",
                                       "\napp demo -exetype exe\nrequire mylib 1.0\nrequire snit 2.0\n"));
    write("lib/app_demo/main.tcl",
          replace_all(read("lib/app_demo/main.tcl"), "proc ::app_demo::main {argv} {",
                      "proc ::app_demo::main {argv} {\n"
                      "    puts \"[package require mylib] [mylib::greet] snit [package require snit]\""));
    write("test/app_demo/app_demo.test",
          replace_all(read("test/app_demo/app_demo.test"), "    set a false\n} -result {true}",
                      "    package require snit 2.0\n    package require mylib 1.0\n    mylib::greet\n"
                      "} -result {hello from mylib}"));
    expect({"deps"}, 0,
           "Dependency Status:\n"
           "  mylib 1.0                    (Not installed)\n"
           "  snit 2.0                     (Not installed)\n"
           "\n2 required package(s) must be installed.\nUse 'tavel deps update' to install them.\n\n");

    // Installed from its project, the library is there for the other one;
    // snit comes from tcllib.
    cd(root() + "/greet");
    ASSERT_FALSE(file_exists(teapot()));
    expect({"install", "lib"}, 0, "Installing lib mylib to local teapot...\n\n");
    cd(root() + "/demo");
    expect({"deps", "update"}, 0,
           "Updating required dependencies...\nInstalling snit 2.0\n\nUpdated 1 package(s).\n\n");
    expect({"deps"}, 0,
           "Dependency Status:\n"
           "  mylib 1.0                    (OK)\n"
           "  snit 2.0                     (OK)\n\n");
    expect({"test"}, 0,
           "Summarizing test results.  Use 'tavel -verbose test'\nto see the details.\n\n"
           "app_demo:      \tTotal\t1\tPassed\t1\tSkipped\t0\tFailed\t0\n\n");

    const std::string rule = std::string(75, '-') + "\n", exe = root() + "/demo/bin/demo-0.0a0-" + plat;
    RunResult r = tavel({"build", "all"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(starts_with(r.out, "tavel build all\n\nVerifying external dependencies\n" + rule +
                                       "All dependencies are up to date.\n\nRunning all tests\n" + rule +
                                       "app_demo:      \tTotal\t1\tPassed\t1\tSkipped\t0\tFailed\t0\n"))
        << r.out;
    EXPECT_TRUE(ends_with(
        r.out, "\nBuilding Application(s)\n" + rule + "Building Console app demo as " + file_tail(exe) +
                   "\nBasekit: " + kits + "/application-base-tcl-thread-" + own_basekit_patchlevel() + "-" + plat +
                   "\n" + "\nBuilding Distribution .zip File(s)\n" + rule +
                   "Making demo-0.0a0-install.zip...\n"
                   "Warning: the distribution \"install\" names LICENSE, which does not exist; it is left out.\n"
                   "\n***** Build Completed Successfully *****\n\n"))
        << r.out;

    // The program carries Tcl's library, mylib and snit.
    write(root() + "/snit.tcl", "puts [package require snit]\n");
    const std::string expected =
        "1.0 hello from mylib snit " + trim(run({root() + "/bin/tclsh", root() + "/snit.tcl"}).out) + "\n";
    RunResult bare = run({"/usr/bin/env", "-i", exe});
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_TRUE(starts_with(bare.out, expected)) << bare.out;
    if (std::optional<RunResult> hidden = run_without_tcl_library({exe})) {
        EXPECT_EQ(hidden->status, 0) << hidden->err;
        EXPECT_TRUE(starts_with(hidden->out, expected)) << hidden->out;
    }
}

// The whole chain for a GUI program, on a stock machine without a display
// (Xvfb installed) and from a fresh home: packages that share tcllib's and
// tklib's directories, Tk packages among them, come with one deps update
// and each counts as installed; the release build passes; the program runs
// under a virtual X server with an empty environment and Tcl's and Tk's
// installed libraries hidden, and loads every one of them, also in a child
// and a safe interpreter where TCLLIBPATH names a newer copy; and the same
// project built under xvfb-run packs the same entries.
TEST_F(BuiltinPackagesTest, GuiProgramOfTcllibAndTklibPackagesBuildsWithoutADisplay) {
    const std::string display = os::getenv("DISPLAY");
    ::unsetenv("DISPLAY");
    struct Restore {
        std::string value;
        ~Restore() {
            if (!value.empty()) ::setenv("DISPLAY", value.c_str(), 1);
        }
    } restore{display};
    // Xvfb is installed, as Debian's xvfb package puts it.
    ASSERT_EQ(::symlink("/usr/bin/Xvfb", (root() + "/bin/Xvfb").c_str()), 0);
    ::setenv("TAVEL_BASEKIT_DIR", file_dirname(TAVEL_BINARY).c_str(), 1);
    ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
    cd(root() + "/demo");
    const StringList wanted{"struct::list 1.8", "struct::set 2.2", "struct::tree 2.1",           "json 1.3",
                            "json::write 1.0",  "snit 2.3",        "widget::scrolledwindow 1.2", "ctext 3.3"};
    const std::string loads = require_in_demo("app demo -gui -exetype exe", wanted);
    // The suite runs without a display: it uses the packages that need no Tk.
    std::string test = root() + "/demo/test/app_demo/app_demo.test";
    write(test, replace_all(read(test), "    set a false\n} -result {true}",
                            "    package require struct::tree 2.1\n    package require json::write 1.0\n"
                            "    package require snit 2.3\n} -match glob -result {2.*}"));
    std::string main = root() + "/demo/lib/app_demo/main.tcl";
    write(main, replace_all(read(main), "proc ::app_demo::main {argv} {",
                            "proc ::app_demo::main {argv} {\n    puts \"loaded" + loads +
                                "\"\n"
                                "    interp create child\n"
                                "    puts \"child [child eval {package require struct::list}]\"\n"
                                "    puts \"safe [[::safe::interpCreate] eval {package require struct::list}]\"\n"
                                "    exit 0"));

    RunResult update = tavel({"deps", "update"});
    EXPECT_EQ(update.status, 0) << update.out;
    std::string status = "Dependency Status:\n";
    for (const auto& req : wanted) status += "  " + req + std::string(29 - req.size(), ' ') + "(OK)\n";
    expect({"deps"}, 0, status + "\n");

    RunResult r = tavel({"build", "all"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(ends_with(r.out, "***** Build Completed Successfully *****\n\n")) << r.out;
    const std::string exe = root() + "/demo/bin/demo-0.0a0-" + platform::identify();
    auto entries = [&] {
        RunResult list = run({"/usr/bin/zipinfo", "-1", exe});
        EXPECT_EQ(list.status, 0) << list.err;
        StringList names = split(trim(list.out), '\n');
        std::sort(names.begin(), names.end());
        return names;
    };
    const StringList headless = entries();
    const std::string log = read(root() + "/demo/.tavel/build_demo.log");

    // What the machine's own tclsh loads, under a virtual X server.
    write(root() + "/loads.tcl", "package require Tk\nputs \"loaded" + loads + "\"\nexit 0\n");
    const StringList xvfb{"/usr/bin/env", "PATH=/usr/bin:/bin", "/usr/bin/xvfb-run", "-a"};
    StringList argv = xvfb;
    argv.push_back(root() + "/bin/tclsh");
    argv.push_back(root() + "/loads.tcl");
    const std::string loaded = run(argv).out;
    ASSERT_TRUE(starts_with(loaded, "loaded 1.8")) << loaded;
    const std::string list_version = split(loaded, ' ')[1];
    const std::string expected = loaded + "child " + list_version + "\nsafe " + list_version + "\n";
    std::optional<RunResult> ran = run_without_tcl_library({"PATH=/usr/bin:/bin", "/usr/bin/xvfb-run", "-a", exe});
    if (!ran) ran = run({"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "/usr/bin/xvfb-run", "-a", exe});
    EXPECT_EQ(ran->status, 0) << ran->err;
    EXPECT_EQ(ran->out, expected);

    // With TCLLIBPATH naming a newer copy of tcllib's struct directory, its
    // child and safe interpreters load the packed struct::list all the same.
    write(root() + "/struct.tcl",
          "puts [file dirname [lindex [package ifneeded struct::list [package require "
          "struct::list]] end]]\n");
    const std::string newer = root() + "/newer/struct";
    make_directories(root() + "/newer");
    std::filesystem::copy(trim(run({root() + "/bin/tclsh", root() + "/struct.tcl"}).out), newer,
                          std::filesystem::copy_options::recursive);
    for (const char* name : {"/pkgIndex.tcl", "/list.tcl"})
        write(newer + name, replace_all(read(newer + name), list_version, "1.99"));
    ran = run({"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "TCLLIBPATH=" + root() + "/newer", "/usr/bin/xvfb-run", "-a",
               exe});
    EXPECT_EQ(ran->status, 0) << ran->err;
    EXPECT_EQ(ran->out, expected);

    // Built where there is a display, the program carries the same.
    argv = xvfb;
    for (const std::string& word : StringList{"/usr/bin/env", "PATH=" + root() + "/bin", TAVEL_BINARY, "build"})
        argv.push_back(word);
    RunResult again = run(argv);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(entries(), headless);
    auto packed = [](const std::string& text) {
        StringList lines;
        for (const auto& line : split(text, '\n'))
            if (starts_with(line, "Package: ")) lines.push_back(line);
        return lines;
    };
    EXPECT_EQ(packed(read(root() + "/demo/.tavel/build_demo.log")), packed(log));
}
