// The archives that tavel reads and writes: hostile basekits, the archive at
// the end of a built executable, distributions with many entries or names
// that are not UTF-8, and the one reading of SOURCE_DATE_EPOCH.
#include <fcntl.h>
#include <unistd.h>

#include <set>

#include "common/build_tree.hpp"
#include "fake_teacup.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"

namespace {

// A new application project that builds as a standalone executable with
// tavel's own wrapper and basekits.
class ArchiveTest : public TeacupCliTest {
protected:
    void SetUp() override {
        TeacupCliTest::SetUp();
        ::setenv("TAVEL_BASEKIT_DIR", BuildDir().c_str(), 1);
        ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
        cd(demo());
        std::string file = demo() + "/project.tavel";
        write(file, replace_all(read(file), "\napp demo\n", "\napp demo -exetype exe\n"));
    }
    std::string demo() const { return root() + "/demo"; }
    std::string exe() const { return demo() + "/bin/demo-0.0a0-" + platform::identify(); }
    std::string log() { return read(demo() + "/.tavel/build_demo.log"); }
    // tavel with at most 2 GB of address space, for inputs that ask for more.
    RunResult limited(const StringList& args) {
        StringList argv{"/usr/bin/prlimit", "--as=2000000000", TAVEL_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    }
    void craft(const StringList& args) {
        StringList argv{"/usr/bin/python3", source_path("tests/tools/craftzip.py")};
        argv.insert(argv.end(), args.begin(), args.end());
        proc::capture(argv);
    }
};

// A basekit whose archive declares more than the file holds, holds an
// encrypted entry, or names that climb out is refused before anything is
// allocated for it, and no executable is written.
TEST_F(ArchiveTest, HostileBasekitsAreRefused) {
    struct Case {
        std::string kind, reason;
    } cases[] = {
        {"huge64", "is a damaged ZIP archive: entry \"lib/huge.tcl\" declares more bytes than the archive holds"},
        {"encrypted", "holds an encrypted entry \"lib/secret.tcl\""},
        {"climbing", "holds an entry whose name leads out of the archive: \"../../evil.txt\""},
        {"absolute", "holds an entry whose name leads out of the archive: \"/abs.txt\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string kit = root() + "/kits/" + c.kind;
        make_directories(root() + "/kits");
        craft({c.kind, kit});
        ASSERT_EQ(tavel({"config", "set", "helper.basekit.tcl", kit}).status, 0);
        RunResult r = limited({"build"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Building Console app demo as " + file_tail(exe()) + "\nBasekit: " + kit +
                             "\nError building app demo: the basekit cannot be used by tavel's own wrapper: \"" + kit +
                             "\" " + c.reason + "\nSee " + demo() + "/.tavel/build_demo.log for details.\n");
        EXPECT_FALSE(file_exists(exe()));
    }
}

// A built executable whose archive is damaged, or holds no main.tcl, says so
// and runs nothing, also not a script named as its first argument; the bare
// runtime, which carries no application, still runs one as tclsh does.
TEST_F(ArchiveTest, DamagedExecutableRunsNothing) {
    ASSERT_EQ(tavel({"build"}).status, 0);
    write("data.txt", "puts RAN\nexit 7\n");
    RunResult whole = run({exe(), "data.txt"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("Args: <data.txt>"), std::string::npos) << whole.out;
    struct Case {
        StringList damage;
        std::string reason;  // "" for any
    } cases[] = {
        {{"cut22"}, "no archive ends the file"},
        {{"cdcut"}, ""},
        {{"nocount"}, "the central directory holds more than its end record counts"},
        {{"rename", "main.tcl", "nain.tcl"}, "it holds no main.tcl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage[0]);
        std::string damaged = demo() + "/bin/" + c.damage[0];
        StringList args{c.damage[0], exe(), damaged};
        args.insert(args.end(), c.damage.begin() + 1, c.damage.end());
        craft(args);
        ASSERT_EQ(::chmod(damaged.c_str(), 0755), 0);
        RunResult r = run({damaged, "data.txt"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::string head = damaged + ": the archive of this program is damaged: ";
        EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
        if (!c.reason.empty()) EXPECT_EQ(r.err, head + c.reason + "\n");
    }
    RunResult bare =
        run({BuildDir() + "/application-base-tcl-thread-" TAVEL_TCL_PATCHLEVEL "-" + platform::identify(), "data.txt"});
    EXPECT_EQ(bare.status, 7);
    EXPECT_EQ(bare.out, "RAN\n");
}

// SOURCE_DATE_EPOCH is read once, checked: anything but a count of seconds
// fails the build with its value, before an executable is written.
TEST_F(ArchiveTest, BadSourceDateEpochFailsTheBuild) {
    for (const char* value : {"abc", "12abc", "-5", "9223372036854775807", " 12"}) {
        SCOPED_TRACE(value);
        ::setenv("SOURCE_DATE_EPOCH", value, 1);
        RunResult r = tavel({"build"});
        ::unsetenv("SOURCE_DATE_EPOCH");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Building Console app demo as " + file_tail(exe()) + "\nBasekit: " + BuildDir() +
                             "/application-base-tcl-thread-" + own_basekit_patchlevel() + "-" + platform::identify() +
                             "\nError building app demo: Invalid SOURCE_DATE_EPOCH value: \"" + value + "\"\nSee " +
                             demo() + "/.tavel/build_demo.log for details.\n");
        EXPECT_FALSE(file_exists(exe()));
    }
}

// A project of its own for the distribution archives.
class DistArchiveTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write("p/project.tavel", "project p 1.0 \"A project\"\ndist d {data/* data/*/*}\n");
        make_directories(root() + "/p/data");
        cd(root() + "/p");
    }
    // Every name in the archive, as its bytes, with the entry's UTF-8 flag.
    std::set<std::pair<std::string, bool>> names(const std::string& archive) {
        RunResult r = run({"/usr/bin/python3", "-c",
                           "import sys, zipfile\n"
                           "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                           "    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
                           "    print(raw.hex(), i.flag_bits >> 11 & 1)\n",
                           archive});
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::pair<std::string, bool>> out;
        for (const auto& line : split(r.out, '\n')) {
            if (line.empty()) continue;
            StringList words = split(line, ' ');
            std::string bytes;
            for (size_t i = 0; i + 1 < words[0].size(); i += 2)
                bytes += static_cast<char>(std::stoi(words[0].substr(i, 2), nullptr, 16));
            out.emplace(bytes, words[1] == "1");
        }
        return out;
    }
};

// A file whose name is not valid UTF-8, or not in the locale's encoding, is
// archived under its bytes, without the UTF-8 flag, and unzip gives it back
// under the same bytes; a UTF-8 name beyond ASCII is flagged.  (Info-ZIP's
// unzip drops the byte 0xff from names, so none is used here.)
TEST_F(DistArchiveTest, NamesThatAreNoUtf8AreArchivedAsTheirBytes) {
    const std::string latin1 = "caf\xe9.txt", utf8 = "caf\xc3\xa9.txt", dir = "d\xe8\xfe";
    write("data/" + latin1, "latin-1\n");
    write("data/" + utf8, "utf-8\n");
    write("data/plain.txt", "ascii\n");
    make_directories(root() + "/p/data/" + dir);
    write("data/" + dir + "/in.txt", "in a directory whose name is no UTF-8\n");
    const std::set<std::pair<std::string, bool>> expected{{"p/data/" + latin1, false},
                                                          {"p/data/" + utf8, true},
                                                          {"p/data/plain.txt", false},
                                                          {"p/data/" + dir + "/in.txt", false}};
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        ::setenv("LC_ALL", locale, 1);
        RunResult r = tavel({"dist"});
        ::unsetenv("LC_ALL");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "Making p-1.0-d.zip...\n\n");
        EXPECT_EQ(names("p-1.0-d.zip"), expected);
    }
    make_directories(root() + "/x");
    RunResult u = run({"/usr/bin/unzip", "-q", "p-1.0-d.zip", "-d", root() + "/x"});
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    EXPECT_EQ(read(root() + "/x/p/data/" + latin1), "latin-1\n");
    EXPECT_EQ(read(root() + "/x/p/data/" + utf8), "utf-8\n");
    EXPECT_EQ(read(root() + "/x/p/data/" + dir + "/in.txt"), "in a directory whose name is no UTF-8\n");
}

// 70,000 files: the archive carries its count in ZIP64 end records, and
// Info-ZIP and Python read every entry.
TEST_F(DistArchiveTest, SeventyThousandFilesPassUnzipAndPython) {
    for (int i = 0; i < 70000; ++i) {
        int fd = ::open((root() + "/p/data/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    RunResult r = run({"/usr/bin/prlimit", "--as=4000000000", TAVEL_BINARY, "dist"});
    EXPECT_EQ(r.status, 0) << r.out;
    RunResult t = run({"/usr/bin/unzip", "-tq", "p-1.0-d.zip"});
    EXPECT_EQ(t.status, 0) << t.out << t.err;
    EXPECT_EQ(t.out, "No errors detected in compressed data of p-1.0-d.zip.\n");
    RunResult py = run({"/usr/bin/python3", "-c",
                        "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                        "print(len(z.infolist()), z.testzip())\n",
                        "p-1.0-d.zip"});
    EXPECT_EQ(py.out, "70000 None\n") << py.err;
}

}  // namespace
