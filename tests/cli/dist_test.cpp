// The dist tool: distribution archives checked by Info-ZIP and Python's zipfile.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "../tools/zipdump.hpp"
#include "common/scoped_env.hpp"
#include "harness.hpp"
#include "support/files.hpp"
#include "support/platform.hpp"

namespace {

class DistTest : public CliTest {
protected:
    void project(const std::string& body) { write("p/project.tavel", "project p 1.0 \"A project\"\n" + body); }

    // Python's reading: name, mode, method, host, time, size, content per entry.
    StringList dump(const std::string& archive) {
        RunResult r = run({"python3", source_path("tests/tools/zipdump.py"), archive});
        EXPECT_EQ(r.status, 0) << r.err;
        StringList lines = split(r.out, '\n');
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

    StringList column(const StringList& lines, size_t n) {
        StringList out;
        for (size_t i = 1; i < lines.size(); ++i) out.push_back(split(lines[i], '\t')[n]);
        return out;
    }
};

// Every kind of pattern in one set: the archive holds each file once, under
// the project's folder, in dictionary order, with its mode; a later pattern's
// file wins for the same archive path.  Both readers agree on the contents.
TEST_F(DistTest, ArchiveOfAppsLibsAndGlobsInDictionaryOrder) {
    const std::string plat = platform::identify();
    project(R"(app demo
app tool -exetype exe
app ghost
provide mylib
dist install-%platform {README.md docs/* %libs lib/*.zip %apps LICENSE README.md}
)");
    write("p/README.md", "Read me\n");
    write("p/LICENSE", "License\n");
    write("p/docs/index.html", std::string(3000, 'x'));
    write("p/docs/.hidden", "not matched by *\n");
    write("p/docs/man1/page.html", "a directory matched by docs/* adds nothing\n");
    write("p/bin/demo-1.0.kit", "#!/usr/bin/env tclsh\n");
    ::chmod("p/bin/demo-1.0.kit", 0755);
    write("p/bin/tool-1.0-" + plat, "exe");
    ::chmod(("p/bin/tool-1.0-" + plat).c_str(), 0700);
    write("p/.tavel/teapot/package-mylib-1.0-tcl.zip", "from .tavel");
    write("p/lib/package-mylib-1.0-tcl.zip", "from lib");
    cd("p");

    RunResult r = tavel({"dist"});
    const std::string zipfile = "p-1.0-install-" + plat + ".zip";
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Making " + zipfile + "...\n\n");

    StringList lines = dump(zipfile);
    ASSERT_EQ(lines.size(), 7u) << join(lines, "\n");
    EXPECT_EQ(lines[0], "comment:");
    EXPECT_EQ(column(lines, 0), (StringList{"p/bin/demo-1.0.kit", "p/bin/tool-1.0-" + plat, "p/docs/index.html",
                                            "p/lib/package-mylib-1.0-tcl.zip", "p/LICENSE", "p/README.md"}));
    EXPECT_EQ(column(lines, 1), (StringList{"100755", "100700", "100644", "100644", "100644", "100644"}));
    EXPECT_EQ(column(lines, 2), (StringList{"0", "0", "8", "0", "0", "0"}));
    EXPECT_EQ(column(lines, 3), StringList(6, "3"));
    EXPECT_EQ(split(lines[4], '\t')[6], zipdump_content("from lib"));
    EXPECT_EQ(split(lines[6], '\t')[6], zipdump_content("Read me\n"));

    RunResult t = run({"unzip", "-t", zipfile});
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;
    RunResult info = run({"zipinfo", zipfile});
    EXPECT_NE(info.out.find("-rwxr-xr-x  2.0 unx       21 b- stor"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(" defX "), std::string::npos) << info.out;
}

TEST_F(DistTest, SetNamesArchiveNamesAndPlaces) {
    const std::string plat = platform::identify();
    project("app demo\ndist install {%apps}\ndist src-%platform {*.tcl}\n");
    make_directories("p/sub");
    cd("p/sub");

    // Declared names only, "%platform" unexpanded; the archive lands in the
    // current directory; a set whose files are missing is written empty.
    const std::string names = "The project's distributions are: install, src-%platform.\n";
    struct Case {
        StringList args;
        int status;
        std::string out;
    } cases[] = {
        {{"dist", "nosuch"}, 2, "Unknown distribution: \"nosuch\"\n" + names},
        {{"dist", "src-" + plat}, 2, "Unknown distribution: \"src-" + plat + "\"\n" + names},
        {{"dist", "instal"}, 2, "Unknown distribution: \"instal\"\n" + names + "Did you mean \"install\"?\n"},
        {{"dist", "a", "b"}, 2, "Usage: tavel dist ?<name>?\n"},
        {{"dist", "src-%platform"}, 0, "Making p-1.0-src-" + plat + ".zip...\n\n"},
        {{"dist"}, 0, "Making p-1.0-install.zip...\nMaking p-1.0-src-" + plat + ".zip...\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args, " "));
        RunResult r = tavel(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(dump("p-1.0-install.zip"), StringList{"comment:"});
    EXPECT_FALSE(file_exists("../p-1.0-install.zip"));
}

// A project tree may be someone else's: no pattern takes a file from outside
// it, and nothing is written when one tries.
TEST_F(DistTest, PatternsReachingOutsideTheTreeAreRefused) {
    write("outside/secret.txt", "secret\n");
    write("p/README.md", "Read me\n");
    make_directories("p/docs");
    ASSERT_EQ(::symlink((root() + "/outside").c_str(), "p/docs/ext"), 0);
    ASSERT_EQ(::symlink((root() + "/outside/secret.txt").c_str(), "p/leak.txt"), 0);
    const std::string patterns[] = {"../outside/*", root() + "/outside/secret.txt", "docs/ext/*", "*.txt",
                                    "docs/../../outside/secret.txt"};
    for (const auto& pattern : patterns) {
        SCOPED_TRACE(pattern);
        project("dist d {README.md {" + pattern + "}}\n");
        cd(root() + "/p");
        RunResult r = tavel({"dist"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Distribution pattern reaches outside the project tree: \"" + pattern + "\"\n");
        EXPECT_FALSE(file_exists("p-1.0-d.zip"));
        cd(root());
    }

    // Paths that only pass through the tree's own directories stay allowed,
    // and so does a link to a file of the tree, archived under its own name.
    ASSERT_EQ(::symlink("README.md", "p/alias.md"), 0);
    project("dist d {docs/../README.md " + root() + "/p/README.md alias.md}\n");
    cd(root() + "/p");
    RunResult r = tavel({"dist"});
    EXPECT_EQ(r.status, 0) << r.out;
    StringList lines = dump("p-1.0-d.zip");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(split(lines[1], '\t')[0], "p/alias.md");
    EXPECT_EQ(split(lines[1], '\t')[6], zipdump_content("Read me\n"));
    EXPECT_EQ(split(lines[2], '\t')[0], "p/README.md");
}

// Braces multiply: thirty pairs in a pattern are a billion globs.  A pattern
// with more alternatives than anyone writes is refused before any is tried;
// ordinary braces, nested ones and escaped ones keep working.
TEST_F(DistTest, PatternsWithEndlessAlternativesAreRefused) {
    write("p/README.md", "Read me\n");
    write("p/NOTES.txt", "Notes\n");
    write("p/{odd}.txt", "A name with braces\n");
    std::string many = "x";
    for (int i = 0; i < 30; ++i) many += "{a,b}";
    project("dist d {README.md " + many + "}\n");
    cd("p");
    RunResult r = tavel({"dist"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Distribution pattern has too many alternatives: \"" + many + "\"\n");
    EXPECT_FALSE(file_exists("p-1.0-d.zip"));

    write("project.tavel", R"(project p 1.0 "A project"
dist d {{{README,NOTES}.{md,txt}} {{{x,y},{NOTES,z}}.txt} {\{odd\}.txt}}
)");
    r = tavel({"dist"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(column(dump("p-1.0-d.zip"), 0), (StringList{"p/NOTES.txt", "p/README.md", "p/{odd}.txt"}));
}

// Entries carry their files' times, or SOURCE_DATE_EPOCH for all of them, so
// that two runs over one tree give the same bytes.
TEST_F(DistTest, SourceDateEpochMakesRunsIdentical) {
    project("dist d {*.txt}\n");
    write("p/a.txt", "alpha\n");
    write("p/b.txt", std::string(500, 'b'));
    cd("p");
    struct timespec t1[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "a.txt", t1, 0), 0);

    ASSERT_EQ(tavel({"dist"}).status, 0);
    std::time_t mtime = 1600000000;
    std::tm tm{};
    localtime_r(&mtime, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    EXPECT_EQ(split(dump("p-1.0-d.zip")[1], '\t')[4], stamp);

    {
        ScopedEnv epoch("SOURCE_DATE_EPOCH", "1234567890");
        ASSERT_EQ(tavel({"dist"}).status, 0);
        std::string first = read("p-1.0-d.zip");
        struct timespec t2[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, "a.txt", t2, 0), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, "b.txt", t2, 0), 0);
        ASSERT_EQ(tavel({"dist"}).status, 0);
        EXPECT_EQ(read("p-1.0-d.zip"), first);
        EXPECT_EQ(column(dump("p-1.0-d.zip"), 4), StringList(2, "2009-02-13 23:31:30"));
    }
    ScopedEnv bad("SOURCE_DATE_EPOCH", "yesterday");
    RunResult r = tavel({"dist"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Invalid SOURCE_DATE_EPOCH value: \"yesterday\"\n");
}

// An archive that cannot be put in place is reported after its progress line,
// and nothing is left behind.
TEST_F(DistTest, UnwritableArchiveReportsTheSystemError) {
    project("dist d {*.txt}\n");
    write("p/a.txt", "alpha\n");
    write("p/p-1.0-d.zip/occupied", "a directory stands where the archive goes\n");
    cd("p");
    RunResult r = tavel({"dist"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.out,
        "Making p-1.0-d.zip...\nCannot make the distribution \"d\": couldn't write \"p-1.0-d.zip\": is a directory\n");
    StringList left;
    for (const auto& f : std::filesystem::directory_iterator(".")) left.push_back(f.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (StringList{"a.txt", "p-1.0-d.zip", "project.tavel"}));
}

// Patterns that are no Tcl list are the project file's mistake, named with
// the set, as "tavel info -json" names them; no archive is begun.
TEST_F(DistTest, PatternsThatAreNoListAreNamed) {
    struct Case {
        std::string patterns;
        std::string reason;
    } cases[] = {
        {"\"a.txt", "unmatched open quote in list"},
        {"{a,b}.txt", "list element in braces followed by \".txt\" instead of space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patterns);
        project("dist d {" + c.patterns + "}\n");
        write("p/a.txt", "alpha\n");
        cd("p");
        for (const StringList& args : {StringList{"dist"}, StringList{"dist", "d"}}) {
            RunResult r = tavel(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "The patterns of distribution \"d\" are no Tcl list: " + c.reason + "\n");
        }
        EXPECT_FALSE(file_exists("p-1.0-d.zip"));
        cd(root());
    }
}

// A file that a set names literally and that is not there is named in a
// warning, not dropped in silence; a pattern that matches nothing, a
// directory and an application that was not built keep the quiet rule.
TEST_F(DistTest, AMissingLiteralFileIsNamedInAWarning) {
    project("app demo\ndist d {%apps README.md LICENSE docs/*.html docs NOTES.txt gone}\n");
    write("p/README.md", "read me\n");
    write("p/docs/guide.txt", "text\n");
    cd("p");
    ASSERT_EQ(run({"ln", "-s", "nowhere", "gone"}).status, 0);
    RunResult r = tavel({"dist"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "Making p-1.0-d.zip...\n"
              "Warning: the distribution \"d\" names LICENSE, which does not exist; it is left out.\n"
              "Warning: the distribution \"d\" names NOTES.txt, which does not exist; it is left out.\n"
              "Warning: the distribution \"d\" names gone, which does not exist; it is left out.\n\n");
    EXPECT_EQ(column(dump("p-1.0-d.zip"), 0), StringList{"p/README.md"});
}

}  // namespace

namespace {

// The names in the current directory, sorted.
StringList Here() {
    StringList names;
    for (const auto& f : std::filesystem::directory_iterator(".")) names.push_back(f.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes that no compressor can make smaller, written fast.
void WriteNoise(const std::string& path, std::size_t size) {
    std::mt19937_64 gen(42);
    std::string data(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t v = gen();
        std::memcpy(&data[i], &v, 8);
    }
    std::ofstream(path, std::ios::binary) << data;
}

// A tmpfs of its own at `dir`, unmounted when the object goes; `mounted()`
// is false where this machine allows no mount.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::string& dir, const std::string& options) : dir_(dir) {
        make_directories(dir);
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~ScopedTmpfs() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool make_read_only() { return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    std::string dir_;
    bool mounted_ = false;
};

}  // namespace

// A dist ended by SIGTERM while it writes a large archive takes its temporary
// file with it and ends as the signal ends a program; one killed with SIGKILL
// leaves it, and the next dist into that directory sweeps it away.
TEST_F(DistTest, ADistEndedBySignalLeavesNoFileBehind) {
    project("dist d {*.bin}\n");
    cd("p");
    WriteNoise("big.bin", std::size_t{64} << 20);
    // One core, so that the archive takes a while however many the machine has.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ASSERT_EQ(::sched_getaffinity(0, sizeof cpus, &cpus), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &cpus)) ++cpu;
    const std::string cpu_list = std::to_string(cpu);
    const StringList before{"big.bin", "project.tavel"};

    for (int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("taskset", "taskset", "-c", cpu_list.c_str(), TAVEL_BINARY, "dist", nullptr);
            ::_exit(127);
        }
        std::string temporary;
        int status = 0;
        while (temporary.empty()) {
            for (const auto& name : Here())
                if (starts_with(name, ".p-1.0-d.zip.tavel-" + std::to_string(child) + "-")) temporary = name;
            if (!temporary.empty()) break;
            ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "dist ended before its archive was begun";
            ::usleep(1000);
        }
        ASSERT_EQ(::kill(child, sig), 0);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "dist finished before the signal came";
        EXPECT_EQ(WTERMSIG(status), sig);
        if (sig == SIGTERM) {
            EXPECT_EQ(Here(), before);
            continue;
        }
        StringList left = before;
        left.insert(left.begin(), temporary);
        EXPECT_EQ(Here(), left);
        RunResult r = tavel({"dist"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(Here(), (StringList{"big.bin", "p-1.0-d.zip", "project.tavel"}));
        RunResult t = run({"unzip", "-tqq", "p-1.0-d.zip"});
        EXPECT_EQ(t.status, 0) << t.out;
    }
}

// A disk that fills up under the archive, or that cannot be written at all,
// fails the dist with the system's reason and leaves nothing behind.
TEST_F(DistTest, AFullOrReadOnlyDiskLeavesNoFileBehind) {
    struct Case {
        const char* name;
        bool read_only;
        const char* reason;
    };
    for (const Case& c : {Case{"full", false, "couldn't write \"p-1.0-d.zip\": no space left on device"},
                          Case{"read-only", true, "couldn't open \"p-1.0-d.zip\": read-only file system"}}) {
        SCOPED_TRACE(c.name);
        cd(root());
        ScopedTmpfs disk(root() + "/" + c.name, "size=1m");
        if (!disk.mounted()) GTEST_SKIP() << "no tmpfs may be mounted here";
        cd(c.name);
        project("dist d {*.bin}\n");
        cd("p");
        WriteNoise("noise.bin", 700 << 10);
        if (c.read_only) ASSERT_TRUE(disk.make_read_only());
        RunResult r = tavel({"dist"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string("Making p-1.0-d.zip...\nCannot make the distribution \"d\": ") + c.reason + "\n");
        EXPECT_EQ(Here(), (StringList{"noise.bin", "project.tavel"}));
        cd(root());
    }
}
