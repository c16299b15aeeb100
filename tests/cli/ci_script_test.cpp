// scripts/ci, the continuous-integration steps that README.md describes, run
// on a new project with an application and a library in a clean home: tavel's
// Debian package unpacked (no root needed), the tests and the build under
// xvfb-run with the JUnit report, the distribution archive, and what is kept,
// by the script and by the README's recipes.
#include "harness.hpp"

#include <algorithm>
#include <filesystem>

#include "common/dirs.hpp"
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
        StringList argv{"env",
                        "-u",
                        "TAVEL_APP_DATA",
                        "-u",
                        "DISPLAY",
                        "-u",
                        "TAVEL_BASEKIT_DIR",
                        "HOME=" + home_,
                        source_path("scripts/ci")};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    }

    // A new application project whose test passes once it needs a display
    // for the window it opens, with a library beside the application; made
    // with the tavel under test.
    void make_project(bool passing) {
        ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
        cd(root() + "/demo");
        ASSERT_EQ(tavel({"add", "package", "demolib"}).status, 0);
        cd(root());
        std::string test = root() + "/demo/test/app_demo/app_demo.test";
        std::string text = read(test);
        text = replace_all(text, "set a false",
                           passing ? "package require Tk; toplevel .t; winfo exists .t" : "set a false");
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

// recipes(readme): the YAML texts of the README's two recipes, the GitLab job
// and the GitHub workflow.
const char* const k_recipes = R"(import re
def recipes(readme):
    section = open(readme).read().split("## Continuous integration\n")[1].split("\n## ")[0]
    return re.findall(r"```yaml\n(.*?)```", section, re.S)
)";

// Prints what each recipe's artifacts keep of the project tree in argv[2], by
// file name: GitLab's paths less its excludes, and the paths of the GitHub
// workflow's upload less its "!" ones, and less hidden files unless it asks
// for them (as upload-artifact leaves them out).
const char* const k_kept_by_recipes = R"(import glob, os, sys, yaml
gitlab_text, github_text = recipes(sys.argv[1])
os.chdir(sys.argv[2])
def files(pattern):
    found = set()
    for match in glob.glob(pattern):
        if os.path.isdir(match):
            found |= {os.path.join(d, f) for d, _, names in os.walk(match) for f in names}
        elif os.path.isfile(match):
            found.add(match)
    return {os.path.normpath(f) for f in found}
def kept(includes, excludes, hidden=True):
    keep = set().union(*map(files, includes)) - set().union(set(), *map(files, excludes))
    if not hidden:
        keep = {f for f in keep if not any(part.startswith(".") for part in f.split(os.sep))}
    return " ".join(sorted(os.path.basename(f) for f in keep))
gitlab = yaml.safe_load(gitlab_text)["tavel"]["artifacts"]
print("gitlab", kept(gitlab["paths"], gitlab.get("exclude", [])))
upload = [s for s in yaml.safe_load(github_text)["jobs"]["tavel"]["steps"]
          if s.get("uses", "").startswith("actions/upload-artifact@")][0]["with"]
paths = upload["path"].split()
print("github", kept([p for p in paths if not p.startswith("!")], [p[1:] for p in paths if p.startswith("!")],
                     upload.get("include-hidden-files") is True))
)";

}  // namespace

// Every step but apt-get's: the package unpacked, the tests run under a
// virtual display (the test opens a window), the report, the kit, the
// library's package and the archive kept, and the README's recipes keep the
// same.
TEST_F(CiScriptTest, RunsEveryStepOnANewProject) {
    make_project(true);
    std::string package = deb();
    ASSERT_FALSE(package.empty());
    cd(root() + "/demo");
    RunResult r = ci({"--deb", package, "--root", root() + "/unpacked", "--no-apt", "--artifacts", root() + "/kept"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* step : {"\n== Unpacking ", "\n== tavel test\n", "\n== tavel build\n", "\n== tavel dist\n"})
        EXPECT_NE(r.out.find(step), std::string::npos) << step << "\n" << r.out;
    for (const char* line : {"app_demo:      \tTotal\t1\tPassed\t1\tSkipped\t0\tFailed\t0\n",
                             "demolib:       \tTotal\t1\tPassed\t1\tSkipped\t0\tFailed\t0\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;

    const StringList built{"demo-0.0a0-install.zip", "demo-0.0a0.kit", "package-demolib-0.0a0-tcl.zip"};
    StringList kept = built;
    kept.push_back("report.xml");
    EXPECT_EQ(Entries(root() + "/kept"), kept);
    RunResult report = run({k_python, "-c",
                            "import sys\nfrom junitparser import JUnitXml\n"
                            "x = JUnitXml.fromfile(sys.argv[1])\n"
                            "print(x.tests, x.failures, x.errors, x.skipped, sorted(c.name for s in x for c in s))\n",
                            root() + "/kept/report.xml"});
    EXPECT_EQ(report.out, "2 0 0 0 ['dummy-1.1', 'hello-1.1']\n") << report.err;
    RunResult zip = run({"unzip", "-t", root() + "/kept/demo-0.0a0-install.zip"});
    EXPECT_EQ(zip.status, 0) << zip.out;
    EXPECT_NE(zip.out.find("demo/bin/demo-0.0a0.kit"), std::string::npos) << zip.out;
    RunResult lib = run({"unzip", "-Z1", root() + "/kept/package-demolib-0.0a0-tcl.zip"});
    EXPECT_EQ(lib.status, 0) << lib.out;
    EXPECT_NE(lib.out.find("pkgIndex.tcl\n"), std::string::npos) << lib.out;
    // The kit runs with any tclsh: the shell that the tests run on (on Tcl 9
    // there is only a tclsh9.0).
    RunResult kit = run({test_tclsh(), root() + "/kept/demo-0.0a0.kit", "a"});
    EXPECT_EQ(kit.status, 0) << kit.err;

    // The README's recipes keep the same files of the tree the script built
    // (the report, which the script writes elsewhere, aside).
    RunResult recipes =
        run({k_python, "-c", std::string(k_recipes) + k_kept_by_recipes, source_path("README.md"), root() + "/demo"});
    ASSERT_EQ(recipes.status, 0) << recipes.err;
    EXPECT_EQ(recipes.out, "gitlab " + join(built, " ") + "\ngithub " + join(built, " ") + "\n");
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

// The README's recipes, read by a YAML parser, are the files that the user
// copies; each installs what scripts/ci installs, runs the steps it runs, and
// keeps the report whatever the tests did.
TEST_F(CiScriptTest, TheReadmeRecipesRunTheScriptsSteps) {
    RunResult r = run({k_python, "-c", std::string(k_recipes) + R"(import sys, yaml
gitlab_text, github_text = recipes(sys.argv[1])
print(gitlab_text == open(sys.argv[2]).read(), github_text == open(sys.argv[3]).read())
def packages(command):
    return " ".join(w for w in command.split() if not w.startswith("-") and w not in ("apt-get", "install", "\\"))
job = yaml.safe_load(gitlab_text)["tavel"]
print(packages(job["before_script"][-1]))
for step in job["script"]:
    print(step)
print(job["artifacts"]["when"], job["artifacts"]["reports"]["junit"], "report.xml" in job["artifacts"]["paths"])
steps = yaml.safe_load(github_text)["jobs"]["tavel"]["steps"]
print(packages(steps[1]["run"].split("\n", 1)[1]))
for step in steps[2:-1]:
    print(step["run"])
print(steps[-1]["if"], "report.xml" in steps[-1]["with"]["path"].split())
)",
                       source_path("README.md"), source_path("docs/ci/gitlab-ci.yml"),
                       source_path("docs/ci/github-workflow.yml")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string script = read(source_path("scripts/ci"));
    for (const char* part : {"packages=(tcl8.6 tcllib tk8.6 xvfb xauth)", "\n\"$tavel\" info\n",
                             "\nxvfb-run -a \"$tavel\" test --junit \"$artifacts/report.xml\"",
                             "\nxvfb-run -a \"$tavel\" build\n", "\n\"$tavel\" dist\n"})
        EXPECT_NE(script.find(part), std::string::npos) << part;
    const std::string steps =
        "./ci/tavel_0.3.0_amd64.deb tcl8.6 tcllib tk8.6 xvfb xauth\n"
        "tavel info\nxvfb-run -a tavel test --junit report.xml\nxvfb-run -a tavel build\n"
        "tavel dist\n";
    EXPECT_EQ(r.out, "True True\n" + steps + "always report.xml True\n" + steps + "always() True\n");
}
