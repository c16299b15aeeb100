// Windows applications built here from tavel's Windows basekits, run under
// Wine.  They need the basekits (configured with -DTAVEL_WINDOWS_BASEKITS=ON)
// and, to run the programs, Wine; without either they are skipped and say why.
// One Wine prefix serves the whole run (see tests/tools/wine-prefix).
#include <signal.h>
#include <unistd.h>

#include "common/build_tree.hpp"
#include "fake_teacup.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"

namespace {

const std::string k_platform = "win32-x86_64";

// Windows writes text into a pipe in its ANSI code page (cp1252 here, where
// the characters used below are those of Latin-1) with CRLF line ends; this
// gives the same text as Linux writes it, in UTF-8 with LF.
std::string AsLinuxText(const std::string& windows) {
    std::string text;
    for (size_t i = 0; i < windows.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(windows[i]);
        if (c == '\r' && i + 1 < windows.size() && windows[i + 1] == '\n') continue;
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xc0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return text;
}

class WindowsTest : public TeacupCliTest {
protected:
    void SetUp() override {
        wine_ = os::pathfind("wine");
        xvfb_run_ = os::pathfind("xvfb-run");
        TeacupCliTest::SetUp();
#ifndef TAVEL_WIN_TCL_PATCHLEVEL
        GTEST_SKIP() << "the Windows basekits are not built: configure with -DTAVEL_WINDOWS_BASEKITS=ON";
#endif
        ::setenv("TAVEL_BASEKIT_DIR", BuildDir().c_str(), 1);
        ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
        cd(demo());
    }
    // Skips a test that runs Windows programs where there is no Wine.
    bool no_wine() {
        if (!wine_.empty()) {
            // The run's shared prefix; made here when the tests run outside ctest.
            if (!is_regular_file(std::string(TAVEL_WINE_PREFIX) + "/system.reg")) {
                run({source_path("tests/tools/wine-prefix"), "start", TAVEL_WINE_PREFIX});
            }
            return false;
        }
        std::cerr << "note: wine is not installed (scripts/install-deps with TAVEL_WINDOWS_BASEKITS=ON)\n";
        return true;
    }
    // The command line that runs a Windows program under Wine, with UTF-8
    // arguments and no display unless `display` is given (xvfb-run's).
    StringList wine(const StringList& args, bool display = false) {
        StringList argv{"/usr/bin/env",   "-u",
                        "DISPLAY",        "PATH=/usr/bin:/bin",
                        "LANG=C.UTF-8",   "LC_ALL=C.UTF-8",
                        "WINEDEBUG=-all", "WINEPREFIX=" TAVEL_WINE_PREFIX};
        if (display) argv.insert(argv.end(), {xvfb_run_, "-a"});
        argv.push_back(wine_);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // Runs a Windows program under Wine.  Wine 8 itself can die of SIGSEGV
    // as a program ends: a thread that is just finishing gets the signal with
    // which Wine ends the process (seen about once in 50 loaded runs of the
    // Tk program, after all of its output).  Such a run is tried again, twice
    // at most, so that a fault of the program still fails the test.
    RunResult run_wine(const StringList& args, bool display = false) {
        RunResult r;
        for (int attempt = 0; attempt < 3; ++attempt) {
            r = run(wine(args, display));
            // A signal's death, as the runner sees it or as xvfb-run's shell reports it.
            if (r.status != -1 && r.status != 128 + SIGSEGV) break;
            std::cerr << "note: Wine died of a signal as the program ended; running it again\n";
        }
        return r;
    }
    void declare(const std::string& app_line, const std::string& more = "") {
        std::string file = demo() + "/project.tavel";
        write(file, replace_all(read(file), "\napp demo\n", "\n" + app_line + "\n" + more));
    }
    // Puts `body` at the start of the application's main procedure.
    void main_does(const std::string& body) {
        std::string main = demo() + "/lib/app_demo/main.tcl";
        write(main,
              replace_all(read(main), "proc ::app_demo::main {argv} {\n", "proc ::app_demo::main {argv} {\n" + body));
    }
    // Builds for Windows and checks that the application of that kind was
    // wrapped with the Windows basekit of that kind.
    void build_for_windows(const std::string& app_kind, const std::string& kit_kind) {
        RunResult r = tavel({"build", "for", k_platform});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Building " + app_kind + " app demo as demo-0.0a0-" + k_platform +
                             ".exe\nBasekit: " + BuildDir() + "/application-base-" + kit_kind + "-thread-" +
                             win_tcl_patchlevel() + "-" + k_platform + ".exe\n"),
                  std::string::npos)
            << r.out;
    }
    static std::string win_tcl_patchlevel() {
#ifdef TAVEL_WIN_TCL_PATCHLEVEL
        return TAVEL_WIN_TCL_PATCHLEVEL;
#else
        return {};
#endif
    }
    std::string demo() const { return root() + "/demo"; }
    std::string exe(const std::string& plat) const {
        return demo() + "/bin/demo-0.0a0-" + plat + (plat == k_platform ? ".exe" : "");
    }

    std::string wine_, xvfb_run_;
};

// The console application, with snit from tcllib, prints the same under Wine
// as its Linux build prints here, for arguments with a blank and with
// characters beyond ASCII (shown also as their UTF-8 bytes, so that nothing
// depends on the console's code page).
TEST_F(WindowsTest, ConsoleExePrintsUnderWineWhatItPrintsOnLinux) {
    if (no_wine()) GTEST_SKIP() << "wine is not installed";
    declare("app demo -exetype exe", "require snit 2.0\n");
    main_does(R"(    puts "snit [package require snit]"
    foreach arg $argv { puts "[string length $arg] [binary encode hex [encoding convertto utf-8 $arg]] <$arg>" }
    puts [clock format 86400 -format %Y-%m-%d -gmt 1]
)");
    build_for_windows("Console", "tcl");
    RunResult r = tavel({"build"});
    ASSERT_EQ(r.status, 0) << r.out;

    const StringList args{"a", "b c", "\xc3\xa9 \xc3\xbc"};
    StringList linux_argv{exe(platform::identify())};
    linux_argv.insert(linux_argv.end(), args.begin(), args.end());
    StringList windows_args{exe(k_platform)};
    windows_args.insert(windows_args.end(), args.begin(), args.end());
    RunResult on_linux = run(linux_argv);
    RunResult on_wine = run_wine(windows_args);
    ASSERT_EQ(on_linux.status, 0) << on_linux.err;
    EXPECT_EQ(on_wine.status, 0) << on_wine.err;
    EXPECT_TRUE(starts_with(on_linux.out, "snit 2.")) << on_linux.out;
    EXPECT_NE(on_linux.out.find("\n3 c3a920c3bc <\xc3\xa9 \xc3\xbc>\n"), std::string::npos) << on_linux.out;
    EXPECT_EQ(AsLinuxText(on_wine.out), on_linux.out);
}

// The GUI application is wrapped with the Tk basekit and starts and ends
// under Wine with an X display, its main window titled for the application.
TEST_F(WindowsTest, GuiExeStartsUnderWineTitledForItsApplication) {
    if (no_wine()) GTEST_SKIP() << "wine is not installed";
    if (xvfb_run_.empty()) GTEST_SKIP() << "xvfb-run is not installed";
    declare("app demo -gui -exetype exe");
    main_does(
        "    puts \"Tk [package provide Tk] [winfo exists .]\"\n    update\n"
        "    puts \"[wm title .] [winfo class .] [file tail $::argv0]\"\n    after idle exit\n");
    build_for_windows("GUI", "tk");
    RunResult gui = run_wine({exe(k_platform)}, true);
    EXPECT_EQ(gui.status, 0) << gui.err;
    EXPECT_TRUE(starts_with(AsLinuxText(gui.out),
                            "Tk " + win_tcl_patchlevel() + " 1\ndemo Demo " + file_tail(exe(k_platform)) + "\n"))
        << gui.out;
}

// The platform build writes the "%platform" distribution for Windows: Info-ZIP
// reads it, and it holds the executable as built.
TEST_F(WindowsTest, PlatformArchiveHoldsTheExe) {
    declare("app demo -exetype exe", "dist win-%platform {%apps README.md}\n");
    RunResult r = tavel({"build", "for", k_platform});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string zip = "demo-0.0a0-win-" + k_platform + ".zip";
    EXPECT_NE(r.out.find("Making " + zip + "...\n"), std::string::npos) << r.out;
    RunResult t = run({"/usr/bin/unzip", "-t", demo() + "/" + zip});
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("testing: demo/bin/demo-0.0a0-" + k_platform + ".exe"), std::string::npos) << t.out;
    RunResult same = run({"/bin/sh", "-c", "/usr/bin/unzip -p \"$1\" \"$2\" | /usr/bin/cmp - \"$3\"", "sh",
                          demo() + "/" + zip, "demo/bin/demo-0.0a0-" + k_platform + ".exe", exe(k_platform)});
    EXPECT_EQ(same.status, 0) << same.out;
}

// A project that requires Tcl 9 is built for Windows with the Windows Tcl 9
// basekit, and its console program prints under Wine what the Linux one
// prints here.
TEST_F(WindowsTest, Tcl9ConsoleExePrintsUnderWineWhatItPrintsOnLinux) {
#ifndef TAVEL_WIN_TCL9_PATCHLEVEL
    GTEST_SKIP() << "the Windows Tcl 9 basekits are not built: configure with -DTAVEL_TCL9=ON too";
#else
    if (no_wine()) GTEST_SKIP() << "wine is not installed";
    make_directories(root() + "/tcl9bin");
    ASSERT_EQ(::symlink(TAVEL_TCLSH9, (root() + "/tcl9bin/tclsh").c_str()), 0);
    const char* path = ::getenv("PATH");
    ::setenv("PATH", (root() + "/tcl9bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    std::string file = demo() + "/project.tavel";
    std::string text = read(file);
    std::size_t at = text.find("\nrequire Tcl ");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, text.find('\n', at + 1) - at, "\nrequire Tcl 9.0");
    write(file, text);
    declare("app demo -exetype exe");
    main_does(R"tcl(    if {$::tcl_platform(platform) eq "windows"} { package require registry }
    puts "[info patchlevel] $::tcl_platform(platform)"
    foreach arg $argv { puts "[string length $arg] <$arg>" }
    puts [clock format 86400 -format "%Y-%m-%d %B" -locale de -gmt 1]
)tcl");
    RunResult r = tavel({"build", "for", k_platform});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Basekit: " + BuildDir() + "/application-base-tcl-thread-" TAVEL_WIN_TCL9_PATCHLEVEL "-" +
                         k_platform + ".exe\n"),
              std::string::npos)
        << r.out;
    r = tavel({"build", "app"});
    ASSERT_EQ(r.status, 0) << r.out;
    RunResult on_linux = run({exe(platform::identify()), "a", "b c"});
    RunResult on_wine = run_wine({exe(k_platform), "a", "b c"});
    ASSERT_EQ(on_linux.status, 0) << on_linux.err;
    EXPECT_EQ(on_wine.status, 0) << on_wine.err;
    EXPECT_EQ(on_linux.out.substr(0, on_linux.out.find(' ')), TAVEL_WIN_TCL9_PATCHLEVEL);
    EXPECT_NE(on_linux.out.find("1970-01-02 Januar\n"), std::string::npos) << on_linux.out;
    // The first line names the platform; the rest is the same.
    std::string wine_text = AsLinuxText(on_wine.out);
    EXPECT_EQ(wine_text.substr(wine_text.find('\n')), on_linux.out.substr(on_linux.out.find('\n')));
#endif
}

// Both Windows basekits are local basekits, listed for their platform.
TEST_F(WindowsTest, BasekitListShowsTheWindowsBasekits) {
    RunResult r = tavel({"basekit", "list", "-source", "local"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string pad(platform::identify().size() - k_platform.size(), ' ');
    // A version equal to the row above's is left blank.
    std::string version = win_tcl_patchlevel() == TAVEL_TCL_PATCHLEVEL ? "" : win_tcl_patchlevel();
    version.resize(7, ' ');
    EXPECT_NE(r.out.find("\n" + k_platform + pad + "  " + version + "  base-tcl-thread  tcl    local \n" +
                         std::string(platform::identify().size(), ' ') + "           base-tk-thread   tk     local \n"),
              std::string::npos)
        << r.out;
}

}  // namespace
