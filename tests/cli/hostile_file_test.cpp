// Project files and per-user configurations from someone else's tree: deep
// nesting, endless work and the commands that a sandbox must not offer end
// in the file's own error, never in a crash or a hang.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

class HostileFileTest : public CliTest {
protected:
    // A project file: a valid project line, then `body`.
    void project(const std::string& body) { write("project.tavel", "project demo 1.0 {A demo}\n" + body + "\n"); }
};

// 40000 levels, far past the limit of 1000 that the reports state.
const std::string k_deep = std::string(40000, '[') + std::string(40000, ']');

// rfind from position 0 can match only at the start, so a long output is not searched through.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TEST_F(HostileFileTest, DeepNestingInTheProjectFileIsAnErrorOfTheFile) {
    project(k_deep);
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 1);
    // The report quotes just the first 100 characters of the 80000-character line.
    EXPECT_EQ(r.out,
              "Error in project.tavel: commands nested too deeply (more than 1000 levels)\n"
              "    at line 2: " +
                  std::string(100, '[') + " ...\n");
}

TEST_F(HostileFileTest, DeepNestingIsRefusedOnASmallStackToo) {
    project(k_deep);
    for (const char* kb : {"1024", "256"}) {
        SCOPED_TRACE(kb);
        // The word after the script becomes $0, and exec keeps the lowered stack limit, in
        // kilobytes, for tavel itself.
        RunResult r = run({"/bin/sh", "-c", std::string("ulimit -s ") + kb + " && exec \"$0\" info", TAVEL_BINARY});
        EXPECT_EQ(r.status, 1);
        // The level count is left out of the comparison, so a smaller stack may give a lower one.
        EXPECT_TRUE(StartsWith(r.out, "Error in project.tavel: commands nested too deeply (more than ")) << r.out;
    }
}

TEST_F(HostileFileTest, DeepNestingInTheConfigurationIsItsBadFileError) {
    write("appdata/tavel.config", "parm helper.tclsh " + k_deep + "\n");
    RunResult r = tavel({"help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(StartsWith(r.out, "Error, commands nested too deeply (more than 1000 levels), in \"" + root() +
                                      "/appdata/tavel.config\"\nCorrect the file "))
        << r.out;
}

TEST_F(HostileFileTest, NamespacedCommandsAreNotThere) {
    const char* const lines[] = {
        "::tcl::unsupported::assemble {label a; jump a}",
        "::tcl::unsupported::timerate {} 100000000",
        "::tcl::binary::format a1500000000 x",
        "::tcl::info::hostname",
        "::tcl::clock::getenv HOME",
        "::tcl::encoding::system iso8859-1",
        "::tcl::mathop::** 10 100000000",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        project(line);
        RunResult r = tavel({"info"});
        EXPECT_EQ(r.status, 1);
        // Without a space, as in the hostname line, find gives npos and the whole line is the
        // name.
        std::string command = std::string(line).substr(0, std::string(line).find(' '));
        EXPECT_EQ(r.out,
                  "Error in project.tavel: invalid command name \"" + command + "\"\n    at line 2: " + line + "\n");

        write("appdata/tavel.config", std::string(line) + "\n");
        RunResult c = tavel({"version"});
        EXPECT_EQ(c.status, 1);
        EXPECT_TRUE(StartsWith(c.out, "Error, invalid command name \"" + command + "\", in \"")) << c.out;
        // Emptied so that the next pass's info meets only the project file's bad line.
        write("appdata/tavel.config", "");
    }
}

TEST_F(HostileFileTest, AProjectFileThatRunsOnAndOnTakesTooLong) {
    std::string body;
    // One statement more than the 1000000 commands allowed, even without the project line.
    for (int i = 0; i < 1000001; ++i) body += "homepage x\n";
    project(body);
    RunResult r = tavel({"info"});
    EXPECT_EQ(r.status, 1);
    // The statement that went over the limit, wherever Tcl's count ends.
    EXPECT_TRUE(StartsWith(r.out,
                           "Error in project.tavel: script took too long (more than 1000000 commands)\n"
                           "    at line "))
        << r.out;
    // Every body line is the same, so this holds whichever statement is named.
    EXPECT_TRUE(ends_with(r.out, ": homepage x\n")) << r.out;
}
