// scripts/ci, the continuous-integration steps that README.md describes, run
// on a new application project in a clean home: tavel's Debian package
// unpacked (no root needed), the tests under xvfb-run with the JUnit report,
// the build, the distribution archive, and what is kept.
#include "harness.hpp"

#include <algorithm>
#include <filesystem>

#include "support/files.hpp"
#include "support/paths.hpp"

namespace {

const std::string k_python = "/usr/bin/python3";

class CiScriptTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        home_ = root() + "/ci-home";
        make_directories(home_);
    }

    // scripts/ci with `args`, in the project's directory, in a clean home:
    // no configuration, no display, no report asked for from outside.
    RunResult ci(const StringList& args) {
        StringList argv{"env", "-u", "TAVEL_APP_DATA", "-u", "DISPLAY", "-u", "TAVEL_BASEKIT_DIR",
                        "HOME=" + home_, source_path("scripts/ci")};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    }

    // A new application project whose test passes once it needs a display
    // for the window it opens; made with the tavel under test.
    void make_project(bool passing) {
        ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
        std::string test = root() + "/demo/test/app_demo/app_demo.test";
        std::string text = read(test);
        text = replace_all(text, "set a false", passing ? "package require Tk; toplevel .t; winfo exists .t" : "set a false");
        text = replace_all(text, "-result {true}", passing ? "-result 1" : "-result {true}");
        write(test, text);
        write(root() + "/demo/README.md", "demo\n");
    }

    // The Debian package of the build under test, made as scripts/package makes it.
    std::string deb() {
        std::string build = file_dirname(TAVEL_BINARY);
        RunResult r = run({"cpack", "-G", "DEB", "--config", build + "/CPackConfig.cmake", "-B", root() + "/deb"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (const auto& e : std::filesystem::directory_iterator(root() + "/deb"))
            if (ends_with(e.path().string(), ".deb")) return e.path().string();
        ADD_FAILURE() << "no package in " << root() << "/deb";
        return {};
    }

    std::string home_;
};

StringList Entries(const std::string& dir) {
    StringList names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Every step but apt-get's: the package unpacked, the tests run under a
// virtual display (the test opens a window), the report, the kit and the
// archive kept.
TEST_F(CiScriptTest, RunsEveryStepOnANewProject) {
    make_project(true);
    std::string package = deb();
    ASSERT_FALSE(package.empty());
    cd(root() + "/demo");
    RunResult r = ci({"--deb", package, "--root", root() + "/unpacked", "--no-apt", "--artifacts", root() + "/kept"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* step : {"\n== Unpacking ", "\n== tavel test\n", "\n== tavel build\n", "\n== tavel dist\n"})
        EXPECT_NE(r.out.find(step), std::string::npos) << step << "\n" << r.out;
    EXPECT_NE(r.out.find("app_demo:      \tTotal\t1\tPassed\t1\tSkipped\t0\tFailed\t0\n"), std::string::npos) << r.out;

    EXPECT_EQ(Entries(root() + "/kept"), (StringList{"demo-0.0a0-install.zip", "demo-0.0a0.kit", "report.xml"}));
    RunResult report = run({k_python, "-c",
                            "import sys\nfrom junitparser import JUnitXml\n"
                            "x = JUnitXml.fromfile(sys.argv[1])\n"
                            "print(x.tests, x.failures, x.errors, x.skipped, [c.name for s in x for c in s])\n",
                            root() + "/kept/report.xml"});
    EXPECT_EQ(report.out, "1 0 0 0 ['dummy-1.1']\n") << report.err;
    RunResult zip = run({"unzip", "-t", root() + "/kept/demo-0.0a0-install.zip"});
    EXPECT_EQ(zip.status, 0) << zip.out;
    EXPECT_NE(zip.out.find("demo/bin/demo-0.0a0.kit"), std::string::npos) << zip.out;
    // The kit runs with any tclsh.
    RunResult kit = run({"tclsh", root() + "/kept/demo-0.0a0.kit", "a"});
    EXPECT_EQ(kit.status, 0) << kit.err;
}

// Failing tests end the run with the report kept and nothing built; the
// errors of the script's own arguments come before any step.
TEST_F(CiScriptTest, FailingTestsKeepTheReportAndBuildNothing) {
    make_project(false);
    cd(root() + "/demo");
    RunResult r = ci({"--tavel", TAVEL_BINARY, "--no-apt", "--artifacts", root() + "/kept"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("ci: the tests failed; the report is " + root() + "/kept/report.xml\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("== tavel build"), std::string::npos) << r.out;
    EXPECT_EQ(Entries(root() + "/kept"), StringList{"report.xml"});

    struct Case {
        StringList args;
        std::string err;
    };
    const Case cases[] = {
        {{"--no-apt"}, "ci: no tavel_*.deb here: build one with scripts/package, or pass --deb or --tavel\n"},
        {{"--deb", "nosuch.deb", "--no-apt"}, "ci: no such package: nosuch.deb\n"},
        {{"--tavel", root() + "/nosuch/tavel", "--no-apt"}, "ci: no tavel at " + root() + "/nosuch/tavel\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " "));
        r = ci(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    r = ci({"--frobnicate"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Usage: scripts/ci"), std::string::npos) << r.err;
}

// The README's job, read by a YAML parser, installs what scripts/ci installs
// and runs the steps it runs, and keeps the report whatever the tests did.
TEST_F(CiScriptTest, TheReadmeJobRunsTheScriptsSteps) {
    RunResult r = run({k_python, "-c", R"(import re, sys, yaml
readme = open(sys.argv[1]).read()
job = yaml.safe_load(re.search(r"## Continuous integration\n.*?```yaml\n(.*?)```", readme, re.S).group(1))["tavel"]
install = job["before_script"][-1].split()
print(" ".join(w for w in install if not w.startswith("-") and w not in ("apt-get", "install")))
for step in job["script"]:
    print(step)
print(job["artifacts"]["when"], job["artifacts"]["reports"]["junit"])
)", source_path("README.md")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string script = read(source_path("scripts/ci"));
    for (const char* part : {"packages=(tcl8.6 tcllib tk8.6 xvfb xauth)", "\n\"$tavel\" info\n",
                             "\nxvfb-run -a \"$tavel\" test --junit \"$artifacts/report.xml\"",
                             "\n\"$tavel\" build\n", "\n\"$tavel\" dist\n"})
        EXPECT_NE(script.find(part), std::string::npos) << part;
    EXPECT_EQ(r.out, "./ci/tavel_0.3.0_amd64.deb tcl8.6 tcllib tk8.6 xvfb xauth\n"
                     "tavel info\nxvfb-run -a tavel test --junit report.xml\ntavel build\ntavel dist\n"
                     "always report.xml\n");
}
