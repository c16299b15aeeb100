// Runs under a time limit: once it passes the child's whole process group is
// killed and the result says so; a child that ends in time ends as it would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tools/processes.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "test_support.hpp"

namespace {

// A shell that starts a process of its own group, notes its pid in `pidfile`,
// and then waits for ever.
proc::Invocation Hanging(const std::string& pidfile, double timeout) {
    return {.argv = {"sh", "-c", "cat /dev/zero >/dev/null & echo $! > '" + pidfile + "'; wait"},
            .out = proc::Output::Null,
            .time_limit = timeout};
}

}  // namespace

TEST(RunTimeLimit, KillsTheChildWithEveryProcessOfItsGroup) {
    ScopedTempDir dir;
    // The shell notes its helper at once; on a machine so slow that the
    // time was up before it did, the run is tried with more time.
    for (double timeout = 0.5; timeout < 100; timeout *= 4) {
        SCOPED_TRACE(timeout);
        proc::Result r = proc::run(Hanging(dir / "pid", timeout));
        EXPECT_TRUE(r.timed_out);
        EXPECT_EQ(r.time_limit, timeout);
        EXPECT_EQ(r.signal, SIGKILL);
        EXPECT_FALSE(r.exited_ok());
        EXPECT_EQ(proc::describe_failure(r), timeout == 0.5
                                                 ? "timed out after 0.5 seconds"
                                                 : "timed out after " + std::to_string(int(timeout)) + " seconds");
        if (!file_exists(dir / "pid")) continue;
        // The signal has reached the helper; its end may take a moment more.
        int helper = std::atoi(readfile(dir / "pid").c_str());
        wait_until_gone(helper);
        EXPECT_FALSE(process_running(helper)) << "the helper in the child's group lives on";
        return;
    }
    FAIL() << "the shell never noted its helper";
}

TEST(RunTimeLimit, AChildThatEndsInTimeEndsAsItWould) {
    proc::Result r =
        proc::run({.argv = {"sh", "-c", "echo out; exit 3"}, .out = proc::Output::Capture, .time_limit = 600});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(proc::describe_failure(r), "child process exited abnormally");
}

// Side by side, each job keeps its own time.
TEST(RunTimeLimit, JobsRunSideBySideEachKeepTheirOwnTime) {
    ScopedTempDir dir;
    std::vector<proc::Invocation> jobs = {
        Hanging(dir / "pid", 0.5),
        {.argv = {"sh", "-c", "echo done"}, .out = proc::Output::Capture, .time_limit = 600},
    };
    std::vector<proc::Result> results(2);
    proc::run_ordered(jobs, 2, [&](size_t i, const proc::Result& r) { results[i] = r; });
    EXPECT_TRUE(results[0].timed_out);
    EXPECT_FALSE(results[1].timed_out);
    EXPECT_TRUE(results[1].exited_ok());
    EXPECT_EQ(results[1].out, "done\n");
}
