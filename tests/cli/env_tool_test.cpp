// The env tool: the platform, the default teapot, every helper with its code,
// path and version, and the legend.
#include <algorithm>

#include "fake_teacup.hpp"
#include "support/platform.hpp"

namespace {

// Arranges which helpers exist, runs tavel env and compares its exit status and complete output
// with text built here. A test sets the scene first, with repo(), files under appdata and links
// removed from bin/, then joins k_top, a Row per helper, k_legend and Shell into the text for
// expect(). Padding and blank lines count in that comparison, so each test works out the path
// column's width from its own paths. The JSON test compares parsed values instead, and
// patchlevel() supplies the real shell's version to both forms.
class EnvToolTest : public TeacupCliTest {
protected:
    // The real shell's patch level, asked the way tavel asks it.
    std::string patchlevel() { return trim(run({tclsh(), source_path("tests/cli/fixtures/patchlevel.tcl")}).out); }
};

// Holds the program version and platform name literally, so a new version number must be entered
// here and in the JSON test.
const std::string k_top = "Tavel 0.3.0 thinks it is running on Linux.\n\n";
const std::string k_legend = "\n!  - Helper tool could not be found on disk.\n+  - Path is configured explicitly.\n";

// The paragraph after the legend: the Tcl shell of the runs here, and why.
std::string Shell(const std::string& path, const std::string& why) {
    // Ends after one newline, because what follows differs: a closing blank line, a note on the
    // built-in package manager or advice on getting a shell.
    return "\nTcl shell: " + path + "\n    " + why + ".\n";
}
const std::string k_first_found = "tclsh is the first of tclsh, tclsh9.0, tclsh8.6 on the PATH";

// A helper row: the code, the name in 11 columns, the path padded to `width`.
std::string Row(const std::string& code, const std::string& tool, const std::string& path, size_t width) {
    // The code is two characters, "!" or blank and then "+" or blank: "!+" is a configured path
    // that does not exist. Blanks that pad a short path such as "(NOT FOUND)" stay in the expected
    // line, so `width` has to equal the longest path shown, version included.
    return code + "  " + pad(tool, 11) + "  " + pad(path, width) + "\n";
}

}  // namespace

TEST_F(EnvToolTest, FoundHelpersShowBlankCodesAndVersions) {
    std::string teapot = repo();
    // Built from test_tcl_version(), so that the basekit fits whichever Tcl the tests run with.
    std::string kit = appdata("basekits/application-base-tcl-thread-" + test_tcl_version() + ".2-linux-glibc2.3-ix86");
    write(kit, "kit\n");
    write(root() + "/bin/tkcon", "#!/bin/sh\n");
    std::string tclsh_shown = tclsh() + " (v" + patchlevel() + ")";
    std::string teacup_shown = teacup() + " (v8.5.18.298288)";
    // The tkcon path can be left out: it is in the same directory as teacup, with a shorter name
    // and no version after it.
    size_t width = std::max({tclsh_shown.size(), teacup_shown.size(), kit.size()});
    expect({"env"}, 0,
           k_top + "Local Teapot: " + teapot + "\n\nHelper Tools:\n" + Row("  ", "tclsh", tclsh_shown, width) +
               Row("  ", "tkcon", root() + "/bin/tkcon", width) + Row("  ", "teacup", teacup_shown, width) +
               Row("! ", "tclapp", "(NOT FOUND)", width) + Row("  ", "basekit.tcl", kit, width) +
               Row("! ", "basekit.tk", "(NOT FOUND)", width) + Row("! ", "teapot-pkg", "(NOT FOUND)", width) +
               k_legend + Shell(tclsh(), k_first_found) + "\n");
}

TEST_F(EnvToolTest, AConfiguredShellThatIsMissingIsMarkedAndHasNoVersion) {
    std::string teapot = repo();
    // The tclsh link serves as tclapp merely because it is a path that exists, which gives "+"
    // without "!".
    write(appdata("tavel.config"), "parm helper.tclsh /no/such/tclsh\nparm helper.tclapp " + tclsh() + "\n");
    std::string teacup_shown = teacup() + " (v8.5.18.298288)";
    // The teacup row is the longest: the other paths are shorter and carry no version.
    size_t width = teacup_shown.size();
    // With no usable shell there is no Tcl version, so no basekit either.
    expect({"env"}, 0,
           k_top + "Local Teapot: " + teapot + "\n\nHelper Tools:\n" + Row("!+", "tclsh", "/no/such/tclsh", width) +
               Row("! ", "tkcon", "(NOT FOUND)", width) + Row("  ", "teacup", teacup_shown, width) +
               Row(" +", "tclapp", tclsh(), width) + Row("! ", "basekit.tcl", "(NOT FOUND)", width) +
               Row("! ", "basekit.tk", "(NOT FOUND)", width) + Row("! ", "teapot-pkg", "(NOT FOUND)", width) +
               k_legend +
               Shell("/no/such/tclsh", "configured for this user: helper.tclsh in " + appdata("tavel.config")) + "\n");
}

// Without teacup the report goes on: the local teapot is tavel's own, teacup
// is not found, and a last line says who keeps the packages.
TEST_F(EnvToolTest, WithoutTeacupTheWholeReportIsPrinted) {
    ::unlink(teacup().c_str());
    std::string tclsh_shown = tclsh() + " (v" + patchlevel() + ")";
    size_t width = tclsh_shown.size();
    // No repo() call here, so the teapot shown can only come from tavel's own default under
    // appdata.
    expect({"env"}, 0,
           k_top + "Local Teapot: " + appdata("teapot") + "\n\nHelper Tools:\n" +
               Row("  ", "tclsh", tclsh_shown, width) + Row("! ", "tkcon", "(NOT FOUND)", width) +
               Row("! ", "teacup", "(NOT FOUND)", width) + Row("! ", "tclapp", "(NOT FOUND)", width) +
               Row("! ", "basekit.tcl", "(NOT FOUND)", width) + Row("! ", "basekit.tk", "(NOT FOUND)", width) +
               Row("! ", "teapot-pkg", "(NOT FOUND)", width) + k_legend + Shell(tclsh(), k_first_found) +
               "\nWithout teacup, tavel's built-in package manager is in use: it keeps the\n"
               "packages in the Local Teapot above.\n\n");
    // A surplus word after reset gives the usage line and status 2, not a report.
    expect({"env", "reset", "x"}, 2, "Usage: tavel env ?reset?\n");
}

TEST_F(EnvToolTest, WithoutAShellNeitherItNorABasekitIsFound) {
    std::string teapot = repo();
    // The basekit is really there, so its "(NOT FOUND)" row below comes from the missing shell and
    // not from a missing file.
    write(appdata("basekits/application-base-tcl-thread-" + test_tcl_version() + ".2-linux-glibc2.3-ix86"), "kit\n");
    ::unlink(tclsh().c_str());
    std::string teacup_shown = teacup() + " (v8.5.18.298288)";
    size_t width = teacup_shown.size();
    // With bin/ as the whole PATH, a tclsh installed on the system cannot take the removed link's
    // place.
    expect({"env"}, 0,
           k_top + "Local Teapot: " + teapot + "\n\nHelper Tools:\n" + Row("! ", "tclsh", "(NOT FOUND)", width) +
               Row("! ", "tkcon", "(NOT FOUND)", width) + Row("  ", "teacup", teacup_shown, width) +
               Row("! ", "tclapp", "(NOT FOUND)", width) + Row("! ", "basekit.tcl", "(NOT FOUND)", width) +
               Row("! ", "basekit.tk", "(NOT FOUND)", width) + Row("! ", "teapot-pkg", "(NOT FOUND)", width) +
               k_legend + Shell("(NOT FOUND)", "none of tclsh, tclsh9.0, tclsh8.6 is on the PATH") +
               "    To get one: apt-get install tcl; or name one: tavel config set helper.tclsh <path>\n\n");
}

// The same facts as one JSON object, read back with Python's json, with teacup
// and without it; any other argument keeps the errors it has.
TEST_F(EnvToolTest, JsonHoldsWhatTheReportShowsWithAndWithoutTeacup) {
    std::string teapot = repo();
    std::string kit = appdata("basekits/application-base-tcl-thread-" + test_tcl_version() + ".2-linux-glibc2.3-ix86");
    write(kit, "kit\n");
    write(appdata("tavel.config"), "parm helper.tclapp /no/such/tclapp\n");
    // Python's dict equality ignores order, so the key lists are compared first; this fixes the
    // order of the top-level keys only. A failed assert makes Python exit with a nonzero status
    // and puts the difference on stderr.
    const std::string check = R"(import json, sys
got = json.loads(sys.argv[1])
want = json.loads(sys.argv[2])
assert list(got) == list(want), list(got)
assert got == want, json.dumps(got, indent=1)
)";
    // Derives three fields from the two-character code: "!+" becomes ["missing", "configured"]
    // with found false and configured true, while two blanks become [] with found true and
    // configured false.
    auto helper = [](const std::string& name, const std::string& path, const std::string& version,
                     const std::string& code) {
        // An empty string stands for a value the report lacks and becomes null. Nothing is
        // escaped, so the text must hold no quotes or backslashes.
        auto text = [](const std::string& s) { return s.empty() ? std::string("null") : "\"" + s + "\""; };
        bool found = code[0] != '!', configured = code[1] == '+';
        std::string words = !found && configured ? "\"missing\", \"configured\""
                            : !found             ? "\"missing\""
                            : configured         ? "\"configured\""
                                                 : "";
        return "{\"name\": \"" + name + "\", \"path\": " + text(path) + ", \"version\": " + text(version) +
               ", \"code\": [" + words + "], \"found\": " + (found ? "true" : "false") +
               ", \"configured\": " + (configured ? "true" : "false") + "}";
    };
    // Only the teapot, the teacup row and the manager vary between the two passes; the shell, the
    // basekit and the configured tclapp stay the same.
    auto expected = [&](const std::string& teapot_path, const std::string& teacup_row, const std::string& manager) {
        return "{\"version\": \"0.3.0\", \"os\": \"Linux\", \"platform\": \"" + platform::identify() +
               "\", \"teapot\": \"" + teapot_path + "\", \"helpers\": [" +
               helper("tclsh", tclsh(), patchlevel(), "  ") + ", " + helper("tkcon", "", "", "! ") + ", " + teacup_row +
               ", " + helper("tclapp", "/no/such/tclapp", "", "!+") + ", " + helper("basekit.tcl", kit, "", "  ") +
               ", " + helper("basekit.tk", "", "", "! ") + ", " + helper("teapot-pkg", "", "", "! ") +
               "], \"tclsh\": {\"path\": \"" + tclsh() + "\", \"version\": \"" + patchlevel() +
               "\", \"source\": \"search\", \"why\": \"" + k_first_found +
               "\", \"refused\": null, \"project_file_error\": null}, \"package_manager\": \"" + manager + "\"}";
    };

    // The pass with teacup has to come first, since the other removes the link and nothing puts it
    // back.
    for (bool with_teacup : {true, false}) {
        SCOPED_TRACE(with_teacup ? "with teacup" : "without teacup");
        if (!with_teacup) ::unlink(teacup().c_str());
        RunResult r = tavel({"env", "-json"});
        ASSERT_EQ(r.status, 0) << r.out;
        std::string want = with_teacup ? expected(teapot, helper("teacup", teacup(), "8.5.18.298288", "  "), "teacup")
                                       : expected(appdata("teapot"), helper("teacup", "", "", "! "), "built-in");
        // Python needs its full path, because PATH holds only bin/.
        RunResult parsed = run({"/usr/bin/python3", "-c", check, r.out, want});
        EXPECT_EQ(parsed.status, 0) << parsed.err << r.out;
    }
    // An extra word after -json is a usage error, whereas an unknown option is reported as a
    // subcommand; both exit with 2.
    expect({"env", "-json", "x"}, 2, "Usage: tavel env ?reset?\n");
    expect({"env", "-xml"}, 2, "Unknown subcommand: \"tavel env -xml\"\n");
}
