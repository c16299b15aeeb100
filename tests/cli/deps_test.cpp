// The deps tool: the status of the required packages, update and refresh with
// their counts, and its refusals.
#include <algorithm>

#include "fake_teacup.hpp"

namespace {

class DepsTest : public TeacupCliTest {
protected:
    void SetUp() override {
        TeacupCliTest::SetUp();
        link_both(repo());
        write("project.tavel",
              "project demo 1.0 Demo\n"
              "require Tcl " +
                  test_tcl_version() +
                  "\n"
                  "require snit 2.0\n"
                  "require textutil::expander 1.3 -local\n"
                  "require averyveryverylongpackagename 1.0-\n");
        remote("package", "snit", "2.4", "tcl");
        remote("package", "textutil::expander", "1.3.1", "tcl");
        remote("package", "averyveryverylongpackagename", "3.0", "tcl");
    }
};

// Name and version together are padded to 28 characters; the last entry has 33 and gets a single
// blank. Tcl is required too but is not listed.
const std::string k_all_ok =
    "Dependency Status:\n"
    "  snit 2.0                     (OK)\n"
    "  textutil::expander 1.3       (OK)\n"
    "  averyveryverylongpackagename 1.0- (OK)\n\n";

}  // namespace

TEST_F(DepsTest, StatusPadsToTwentyEightAndCountsTheMissing) {
    // Version 2.3 satisfies the requirement 2.0, but 2.0 does not satisfy 1.3 because the major
    // version differs, so that package counts as not installed. Missing packages still give status
    // 0.
    repo({{"snit", "2.3"}, {"textutil::expander", "2.0"}});
    expect({"deps"}, 0,
           "Dependency Status:\n"
           "  snit 2.0                     (OK)\n"
           "  textutil::expander 1.3       (Not installed)\n"
           "  averyveryverylongpackagename 1.0- (Not installed)\n"
           "\n"
           "2 required package(s) must be installed.\n"
           "Use 'tavel deps update' to install them.\n\n");
}

TEST_F(DepsTest, UpdateInstallsWhatIsMissingAndCountsIt) {
    repo({{"snit", "2.3"}});
    expect({"deps", "update"}, 0,
           "Updating required dependencies...\n"
           "Installing textutil::expander 1.3\n"
           "Installing averyveryverylongpackagename 1.0-\n"
           "\n"
           "Updated 2 package(s).\n\n");
    StringList lines = log();
    // The log shows that the install was really requested, and just once, with the required
    // version rather than the one on offer.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "install textutil::expander 1.3"), 1);
    expect({"deps"}, 0, k_all_ok);
    expect({"deps", "update"}, 0, "Updating required dependencies...\nNo packages were obviously out-of-date.\n\n");
}

TEST_F(DepsTest, UpdateByNameWarnsForTclAndRefusesWhatIsNotRequired) {
    expect({"deps", "update", "Tcl"}, 0,
           "Updating required dependencies...\n"
           "Warning: Tcl cannot be updated this way.\n"
           "No packages were obviously out-of-date.\n\n");
    // Packages before the refused name are handled.
    expect({"deps", "update", "snit", "Tk", "textutil::expander"}, 2,
           "Updating required dependencies...\n"
           "Installing snit 2.0\n"
           "The project doesn't require any package called \"Tk\".\n"
           "The project's required packages are: Tcl, snit, textutil::expander, averyveryverylongpackagename.\n");
    expect({"deps", "frob"}, 2, "Unknown subcommand: \"tavel deps frob\"\n");
}

TEST_F(DepsTest, RefreshRemovesEachSatisfyingVersionThenInstalls) {
    repo({{"snit", "2.3"}, {"snit", "2.5"}, {"snit", "3.0"}});
    expect({"deps", "refresh", "snit", "textutil::expander", "Tk"}, 2,
           "Refreshing required dependencies...\n"
           "Removed package snit 2.3\n\n"
           "Removed package snit 2.5\n\n"
           "Refreshing snit 2.0\n"
           // Not installed: nothing to remove.
           "Refreshing textutil::expander 1.3\n"
           "The project doesn't require any package called \"Tk\".\n"
           "The project's required packages are: Tcl, snit, textutil::expander, averyveryverylongpackagename.\n");
    expect({"deps", "refresh", "Tcl"}, 0,
           "Refreshing required dependencies...\nWarning: Tcl cannot be refreshed this way.\n\n");
    expect({"deps", "refresh", "snit"}, 0,
           "Refreshing required dependencies...\nRemoved package snit 2.4\n\nRefreshing snit 2.0\n\n"
           "Refreshed 1 package(s).\n\n");
    write("project.tavel", "project demo 1.0 Demo\nrequire Tcl " + test_tcl_version() + "\n");
    expect({"deps", "refresh"}, 0, "Refreshing required dependencies...\n\n");
}

TEST_F(DepsTest, ABadTeapotStopsTheTool) {
    const std::string bad =
        "Tavel stores external packages in the local \"teapot\"\n"
        "repository.  The local teapot is in a bad state from\n"
        "Tavel's point of view.  Run 'tavel teapot' for details\n"
        "and instructions on how to resolve the problem.\n";
    writefile(fake("links"), "repo " + fake("repo") + " shell " + tclsh() + "\n");
    expect({"deps"}, 1, bad);
    expect({"deps", "update"}, 1, bad);
    // Without teacup the teapot is tavel's own, which the first install makes:
    // not there yet, it is in no bad state.
    ::unlink(teacup().c_str());
    expect({"deps"}, 0,
           "Dependency Status:\n"
           "  snit 2.0                     (Not installed)\n"
           "  textutil::expander 1.3       (Not installed)\n"
           "  averyveryverylongpackagename 1.0- (Not installed)\n\n"
           "3 required package(s) must be installed.\nUse 'tavel deps update' to install them.\n\n");
}

// A package manager that reports success but leaves the package out is no
// success: the update stops, naming the package.
TEST_F(DepsTest, AnInstallThatLeavesThePackageOutIsFatal) {
    ::setenv("FAKE_TEACUP_FAIL", "install quiet", 1);
    RunResult r = tavel({"deps", "update", "snit"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Updating required dependencies...\nInstalling snit 2.0\n"
              "Cannot install package \"snit 2.0\": after the install the local teapot\n"
              "still holds no version of it that satisfies the requirement.\n");
}

// teacup's own words end the run, as a failure that is not tavel's.
TEST_F(DepsTest, AFailingInstallEndsTheRunWithTeacupsWords) {
    ::setenv("FAKE_TEACUP_FAIL", "install stderr", 1);
    RunResult r = tavel({"deps", "update"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Updating required dependencies...\nInstalling snit 2.0\n"
              "teacup failed:\npartial output\nteacup: injected failure\n");
}

TEST_F(DepsTest, APackageNameThatTeacupWouldTakeForAnOptionIsRefused) {
    write("project.tavel", "project demo 1.0 Demo\nrequire snit 2.0\nrequire --url=http://elsewhere.example/ 1.0\n");
    const std::string refused = "Invalid package name: \"--url=http://elsewhere.example/\"\n";
    // Names are checked as their turn comes, not up front, so snit is installed before the
    // refusal. That is why the status run below finds it OK.
    expect({"deps", "update"}, 1, "Updating required dependencies...\nInstalling snit 2.0\n" + refused);
    expect({"deps"}, 1, "Dependency Status:\n  snit 2.0                     (OK)\n" + refused);
    // The refused name must not appear in any logged call, which shows that the check comes before
    // teacup is run with it.
    for (const auto& line : log()) EXPECT_EQ(line.find("--url"), std::string::npos) << line;
}
