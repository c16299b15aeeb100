// Whole-file reading and writing, copying and links.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/dirs.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

namespace {

class FilesTest : public ::testing::Test {
protected:
    ScopedTempDir tmp_;
    std::string dir_ = tmp_.path();
};

// Forks a child that runs `body`: it sets up what the child holds, then calls
// the function it is given, which tells the parent that the child is ready
// and waits for the signal that ends it.  Returns the child once it is ready,
// or -1 (a set-up that failed ends the child, which is collected).
pid_t ReadyChild(const std::function<void(const std::function<void()>& wait)>& body) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        body([&] {
            char c = 1;
            if (::write(ready[1], &c, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        });
        ::_exit(1);
    }
    ::close(ready[1]);
    char c = 0;
    bool ok = child > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (!ok && child > 0) ::waitpid(child, nullptr, 0);
    return ok ? child : -1;
}

// Sends `sig` to `child`, collects it, and says whether that signal ended it.
::testing::AssertionResult EndedBy(pid_t child, int sig) {
    if (::kill(child, sig) != 0) return ::testing::AssertionFailure() << "kill: " << std::strerror(errno);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "waitpid failed";
    if (!WIFSIGNALED(status)) return ::testing::AssertionFailure() << "the child was not ended by a signal";
    if (WTERMSIG(status) != sig) return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status);
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(FilesTest, WritefileOnlyWhenChangedAndKeepsPermissions) {
    std::string f = dir_ + "/new/dir/file.txt";
    writefile(f, "one\n");
    EXPECT_EQ(readfile(f), "one\n");
    ::chmod(f.c_str(), 0751);
    struct timespec old_time[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, f.c_str(), old_time, 0);
    writefile(f, "one\n");
    struct stat st {};
    ::stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mtime, 1000);
    writefile(f, "two\n");
    ::stat(f.c_str(), &st);
    EXPECT_NE(st.st_mtime, 1000);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(readfile(f), "two\n");
}

// A file reached through symbolic links is written where the links lead; the
// links stay links.
TEST_F(FilesTest, WritefileWritesThroughSymbolicLinks) {
    make_directories(dir_ + "/real");
    writefile(dir_ + "/real/target.tcl", "old\n");
    ASSERT_EQ(::symlink("real/target.tcl", (dir_ + "/relative").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ + "/relative").c_str(), (dir_ + "/chain").c_str()), 0);
    ASSERT_EQ(::symlink("real/new.tcl", (dir_ + "/dangling").c_str()), 0);

    writefile(dir_ + "/chain", "new\n");
    writefile(dir_ + "/dangling", "created\n");
    replacefile(dir_ + "/relative", "replaced\n");

    for (std::string link : {"/relative", "/chain", "/dangling"}) {
        SCOPED_TRACE(link);
        struct stat st {};
        ASSERT_EQ(::lstat((dir_ + link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(readfile(dir_ + "/real/target.tcl"), "replaced\n");
    EXPECT_EQ(readfile(dir_ + "/real/new.tcl"), "created\n");
}

TEST_F(FilesTest, ReadfileNormalisesLineEndsAndReportsMissingFiles) {
    std::string f = dir_ + "/crlf";
    writefile(f, "a\r\nb\rc\n");
    EXPECT_EQ(readfile(f), "a\nb\nc\n");
    try {
        readfile(dir_ + "/missing");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "couldn't open \"" + dir_ + "/missing\": no such file or directory");
        EXPECT_EQ(e.code().front(), "POSIX");
    }
    genfile(f, dir_ + "/out", {{"a", "%b"}, {"%b", "never"}, {"b", "B"}});
    EXPECT_EQ(readfile(dir_ + "/out"), "%b\nB\nc\n");
}

// The temporary file of a write has a name nobody can guess and is never
// opened through a link: one planted at the old, predictable name (the
// process id) is not written through.
TEST_F(FilesTest, TemporaryFilesCannotBePlantedInAdvance) {
    std::string f = dir_ + "/f.tcl";
    writefile(f, "old\n");
    writefile(dir_ + "/victim", "victim\n");
    std::string planted = dir_ + "/.f.tcl.tmp" + std::to_string(::getpid());
    ASSERT_EQ(::symlink((dir_ + "/victim").c_str(), planted.c_str()), 0);
    writefile(f, "new\n");
    EXPECT_EQ(readfile(f), "new\n");
    EXPECT_FALSE(std::filesystem::is_symlink(f));
    EXPECT_EQ(readfile(dir_ + "/victim"), "victim\n");
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{".f.tcl.tmp" + std::to_string(::getpid()), "f.tcl", "victim"}));
}

// A temporary file left by a run that was killed (its name carries that
// run's process id) goes with the next write in its directory; one of a run
// that still goes on stays.
TEST_F(FilesTest, AWriteRemovesTheTemporaryFilesOfRunsThatEnded) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    std::string dead = ".a.tcl.tavel-" + std::to_string(child) + "-Xy12Ab.tmp";
    std::string alive = ".b.tcl.tavel-" + std::to_string(::getppid()) + "-Qw34Er.tmp";
    // Planted by hand: a write would sweep the directory before they are there.
    for (std::string name : {dead, alive, std::string(".a.tcl.tavel-notapid.tmp")})
        std::ofstream(dir_ + "/" + name) << "left behind";
    writefile(dir_ + "/c.tcl", "c\n");
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{".a.tcl.tavel-notapid.tmp", alive, "c.tcl"}));
}

// Under a confinement, a write reaches only regular files (or new ones) whose
// real path lies inside the root; the refusal names the file and why.
TEST_F(FilesTest, AConfinedWriteStaysInsideItsTreeAndWritesOnlyRegularFiles) {
    std::string tree = dir_ + "/tree";
    make_directories(tree + "/lib/real");
    writefile(tree + "/lib/real/inside.tcl", "old\n");
    writefile(dir_ + "/outside.txt", "outside\n");
    make_directories(dir_ + "/outdir");
    ASSERT_EQ(::mkfifo((dir_ + "/outside.fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((tree + "/lib/pipe.tcl").c_str(), 0644), 0);
    const std::pair<std::string, std::string> links[] = {
        {"lib/out.tcl", dir_ + "/outside.txt"},
        {"lib/fifo.tcl", "../../outside.fifo"},
        {"lib/dangling.tcl", "../missing/../../outdir/new.tcl"},
        {"lib/outdir", "../../outdir"},
        {"lib/in.tcl", "real/inside.tcl"},
        {"lib/newin.tcl", "real/missing/../new.tcl"},
    };
    for (const auto& [link, target] : links) ASSERT_EQ(::symlink(target.c_str(), (tree + "/" + link).c_str()), 0);

    const std::string outside = "\": it leads outside the project tree, to \"";
    const std::pair<std::string, std::string> refused[] = {
        {"lib/out.tcl", outside + dir_ + "/outside.txt\"."},
        {"lib/fifo.tcl", outside + dir_ + "/outside.fifo\"."},
        {"lib/dangling.tcl", outside + dir_ + "/outdir/new.tcl\"."},
        {"lib/outdir/x.tcl", outside + dir_ + "/outdir/x.tcl\"."},
        {"lib/pipe.tcl", "\": it is not a regular file."},
        {"lib", "\": it is not a regular file."},
    };
    {
        WriteConfinement confined(tree, "the project tree");
        for (const auto& [rel, why] : refused) {
            SCOPED_TRACE(rel);
            Error e = ErrorOf([&] { writefile(tree + "/" + rel, "generated\n"); });
            EXPECT_EQ(e.code(), std::vector<std::string>{"FATAL"});
            EXPECT_EQ(e.message(), "Refusing to write \"" + tree + "/" + rel + why);
        }
        writefile(tree + "/lib/in.tcl", "new\n");
        writefile(tree + "/lib/newin.tcl", "made\n");
        writefile(tree + "/lib/sub/fresh.tcl", "fresh\n");
    }
    EXPECT_EQ(readfile(dir_ + "/outside.txt"), "outside\n");
    EXPECT_TRUE(std::filesystem::is_fifo(dir_ + "/outside.fifo"));
    EXPECT_TRUE(std::filesystem::is_fifo(tree + "/lib/pipe.tcl"));
    EXPECT_EQ(Entries(dir_ + "/outdir"), std::vector<std::string>{});
    EXPECT_EQ(readfile(tree + "/lib/real/inside.tcl"), "new\n");
    EXPECT_EQ(readfile(tree + "/lib/real/new.tcl"), "made\n");
    EXPECT_EQ(readfile(tree + "/lib/sub/fresh.tcl"), "fresh\n");

    // Outside the scope the same write goes where the link leads.
    writefile(tree + "/lib/out.tcl", "unconfined\n");
    EXPECT_EQ(readfile(dir_ + "/outside.txt"), "unconfined\n");
}

// The fence of a confined write judges a path as the system resolves it: a
// ".." that climbs out of a directory a write would create, an absolute link,
// a chain of links through the outside, links that go round in circles and a
// root named through a link.  Whatever is refused leaves everything as it was.
TEST_F(FilesTest, AConfinedWriteIsJudgedByWhereTheSystemPutsIt) {
    std::string tree = dir_ + "/tree";
    make_directories(tree + "/lib/real");
    make_directories(dir_ + "/outside");
    writefile(tree + "/lib/real/inside.tcl", "old\n");
    const std::pair<std::string, std::string> links[] = {
        {"lib/outlink", "../../outside"},
        {"lib/absin.tcl", tree + "/lib/real/inside.tcl"},
        {"lib/absout", dir_ + "/outside"},
        {"lib/back.tcl", dir_ + "/outside/hop.tcl"},
        {"lib/loop1", "loop2"},
        {"lib/loop2", "loop1"},
        {"lib/self.tcl", "self.tcl"},
    };
    for (const auto& [link, target] : links) ASSERT_EQ(::symlink(target.c_str(), (tree + "/" + link).c_str()), 0);
    // Out and back in: the chain ends inside the tree.
    ASSERT_EQ(::symlink("../tree/lib/real/inside.tcl", (dir_ + "/outside/hop.tcl").c_str()), 0);
    ASSERT_EQ(::symlink(tree.c_str(), (dir_ + "/treelink").c_str()), 0);

    const std::string outside = "\": it leads outside the project tree, to \"" + dir_ + "/outside/";
    const std::pair<std::string, std::string> refused[] = {
        // A ".." after a directory that the write would create lands on an
        // existing name again, here a link out of the tree.
        {"lib/missing/../outlink/x.tcl", outside + "x.tcl\"."},
        {"lib/missing/deeper/../../absout/x.tcl", outside + "x.tcl\"."},
        {"lib/missing/../../../outside/y.tcl", outside + "y.tcl\"."},
        {"lib/absout/z.tcl", outside + "z.tcl\"."},
        {"lib/real/../../../outside/w.tcl", outside + "w.tcl\"."},
        {"lib/loop1", "\": it is not a regular file."},
        {"lib/self.tcl", "\": it is not a regular file."},
    };
    {
        WriteConfinement confined(dir_ + "/treelink", "the project tree");
        for (const auto& [rel, why] : refused) {
            SCOPED_TRACE(rel);
            Error e = ErrorOf([&] { writefile(tree + "/" + rel, "generated\n"); });
            EXPECT_EQ(e.code(), std::vector<std::string>{"FATAL"});
            EXPECT_EQ(e.message(), "Refusing to write \"" + tree + "/" + rel + why);
        }
        EXPECT_FALSE(file_exists(tree + "/lib/missing"));
        // A path through a loop fails as the system fails it, and writes nothing.
        EXPECT_FALSE(ErrorOf([&] { writefile(tree + "/lib/loop1/x.tcl", "generated\n"); }).message().empty());
        writefile(tree + "/lib/absin.tcl", "absolute\n");
        EXPECT_EQ(readfile(tree + "/lib/real/inside.tcl"), "absolute\n");
        writefile(tree + "/lib/back.tcl", "back\n");
        EXPECT_EQ(readfile(tree + "/lib/real/inside.tcl"), "back\n");
        writefile(tree + "/lib/missing/../real/new.tcl", "made\n");
        EXPECT_EQ(readfile(tree + "/lib/real/new.tcl"), "made\n");
        writefile(dir_ + "/treelink/lib/real/vialink.tcl", "via\n");
        EXPECT_EQ(readfile(tree + "/lib/real/vialink.tcl"), "via\n");
    }
    EXPECT_EQ(Entries(dir_ + "/outside"), std::vector<std::string>{"hop.tcl"});
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ + "/outside/hop.tcl"));
    for (const char* link : {"lib/loop1", "lib/loop2", "lib/self.tcl"})
        EXPECT_TRUE(std::filesystem::is_symlink(tree + "/" + link)) << link;
}

// Scopes nest: the inner one holds while it lives, then the outer one again,
// then none.
TEST_F(FilesTest, AnInnerConfinementGivesWayToTheOuterOne) {
    make_directories(dir_ + "/tree/lib");
    {
        WriteConfinement outer(dir_ + "/tree", "the project tree");
        {
            WriteConfinement inner(dir_ + "/tree/lib", "the library");
            EXPECT_EQ(ErrorOf([&] { writefile(dir_ + "/tree/top.tcl", "x\n"); }).message(),
                      "Refusing to write \"" + dir_ + "/tree/top.tcl\": it leads outside the library, to \"" + dir_ +
                          "/tree/top.tcl\".");
            writefile(dir_ + "/tree/lib/in.tcl", "in\n");
        }
        writefile(dir_ + "/tree/top.tcl", "top\n");
        EXPECT_EQ(ErrorOf([&] { writefile(dir_ + "/beside.tcl", "x\n"); }).message(),
                  "Refusing to write \"" + dir_ + "/beside.tcl\": it leads outside the project tree, to \"" + dir_ +
                      "/beside.tcl\".");
    }
    writefile(dir_ + "/beside.tcl", "beside\n");
    EXPECT_EQ(readfile(dir_ + "/beside.tcl"), "beside\n");
}

// Concurrent read-modify-write cycles under the lock lose nothing, even though
// each one replaces the file by renaming a new one over it.
TEST_F(FilesTest, LockedUpdatesOfARenamedFileAreSerialised) {
    std::string f = dir_ + "/counter";
    writefile(f, "0");
    const int k_children = 8, k_rounds = 25;
    std::vector<pid_t> children;
    for (int c = 0; c < k_children; ++c) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < k_rounds; ++i) {
                FileLock lock(f);
                replacefile(f, std::to_string(std::stoi(readfile(f)) + 1));
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(readfile(f), std::to_string(k_children * k_rounds));
}

// A temporary directory is this process's own (mode 0700) where it is asked
// for, and goes with all it holds; one that cannot be made is the runtime's
// error, naming the path.
TEST_F(FilesTest, TempDirIsPrivateAndGoesWithItsContents) {
    std::string path;
    {
        TempDir tmp(".stage", dir_);
        path = tmp.path();
        EXPECT_EQ(file_dirname(path), dir_);
        EXPECT_TRUE(starts_with(file_tail(path), ".stage-"));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        writefile(path + "/a/b/c.txt", "x\n");
    }
    EXPECT_FALSE(file_exists(path));

    Error e = ErrorOf([&] { TempDir tmp("tavel", dir_ + "/missing"); });
    EXPECT_EQ(e.code()[1], "ENOENT");
    EXPECT_TRUE(starts_with(e.message(), "couldn't create directory \"" + dir_ + "/missing/tavel-")) << e.message();
    EXPECT_TRUE(ends_with(e.message(), "\": no such file or directory")) << e.message();
}

// SIGINT, SIGTERM and SIGHUP end a process as they would, and its temporary
// directories go with it, whatever they hold; a link in one is removed, not
// followed.  The process was forked from one that holds a directory and a
// temporary file of its own: those stay its parent's.
TEST_F(FilesTest, ASignalThatEndsTheProcessTakesItsTempDirsWithIt) {
    writefile(dir_ + "/outside/kept.txt", "kept\n");
    AtomicFile parents;
    ASSERT_EQ(parents.open(dir_ + "/parents.txt"), 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        std::string parent = dir_ + "/" + std::to_string(sig);
        make_directories(parent);
        pid_t child = ReadyChild([&](const std::function<void()>& wait) {
            TempDir stage(".stage", parent);
            TempDir other("tavel", parent);
            for (int i = 0; i < 300; ++i)
                writefile(stage.path() + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i), "x\n");
            writefile(stage.path() + "/a/b/c/d/e.txt", "deep\n");
            if (::symlink((dir_ + "/outside").c_str(), (stage.path() + "/link").c_str()) != 0) return;
            if (::symlink((dir_ + "/outside").c_str(), (other.path() + "/link").c_str()) != 0) return;
            wait();
        });
        ASSERT_GT(child, 0);
        ASSERT_EQ(Entries(parent).size(), 2u);
        ASSERT_TRUE(EndedBy(child, sig));
        EXPECT_EQ(Entries(parent), StringList{});
    }
    EXPECT_EQ(readfile(dir_ + "/outside/kept.txt"), "kept\n");
    EXPECT_TRUE(file_exists(parents.temporary()));
    EXPECT_EQ(parents.commit(nullptr), 0);
}

// A failed copy carries the code of the system call that failed, as every
// other failed system call does.
TEST_F(FilesTest, AFailedCopyCarriesTheErrnoOfItsFailure) {
    Error e = ErrorOf([&] { copy_file(dir_ + "/missing", dir_ + "/to"); });
    EXPECT_EQ(e.code(), (StringList{"POSIX", "ENOENT", "no such file or directory"}));
    EXPECT_EQ(e.message(), "error copying \"" + dir_ + "/missing\" to \"" + dir_ + "/to\": no such file or directory");
}

// A new version appears whole at commit, with the old file's bits (or a new
// file's, less the umask), and the temporary it was written in is of the kind
// that the sweep knows; one that is not committed, or whose rename fails,
// leaves nothing behind.
TEST_F(FilesTest, AnAtomicFileAppearsWholeAtCommitOrNotAtAll) {
    std::string f = dir_ + "/out.zip";
    writefile(f, "old\n");
    ::chmod(f.c_str(), 0640);
    {
        AtomicFile out;
        ASSERT_EQ(out.open(f), 0);
        std::string tmp = out.temporary();
        EXPECT_EQ(file_dirname(tmp), dir_);
        EXPECT_TRUE(starts_with(file_tail(tmp), ".out.zip.tavel-" + std::to_string(::getpid()) + "-")) << tmp;
        EXPECT_TRUE(ends_with(tmp, ".tmp")) << tmp;
        struct stat st {};
        ASSERT_EQ(::lstat(tmp.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(out.write("new\n", 4), 0);
        EXPECT_EQ(readfile(f), "old\n");
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        ASSERT_EQ(out.commit(&st), 0);
        EXPECT_EQ(readfile(f), "new\n");
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    mode_t saved = ::umask(027);
    {
        AtomicFile out;
        ASSERT_EQ(out.open(dir_ + "/tool"), 0);
        ASSERT_EQ(out.commit(nullptr, 0777, false), 0);
    }
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ + "/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"out.zip", "tool"}));

    {
        AtomicFile out;
        ASSERT_EQ(out.open(dir_ + "/abandoned"), 0);
        ASSERT_EQ(out.write("half", 4), 0);
    }
    make_directories(dir_ + "/occupied/inside");
    {
        AtomicFile out;
        ASSERT_EQ(out.open(dir_ + "/occupied"), 0);
        EXPECT_EQ(out.commit(nullptr), EISDIR);
        EXPECT_FALSE(file_exists(out.temporary()));
    }
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"occupied", "out.zip", "tool"}));
    AtomicFile nowhere;
    EXPECT_EQ(nowhere.open(dir_ + "/missing/f"), ENOENT);
}

// SIGINT, SIGTERM and SIGHUP end a writer as they would without the
// temporary, which goes with it; SIGKILL leaves it to the next writer in the
// directory, which sweeps it.
TEST_F(FilesTest, ASignalThatEndsAWriterTakesItsTemporaryWithIt) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(sig);
        std::string dir = dir_ + "/" + std::to_string(sig);
        make_directories(dir);
        pid_t child = ReadyChild([&](const std::function<void()>& wait) {
            AtomicFile out;
            if (out.open(dir + "/archive.zip") != 0 || out.write("part", 4) != 0) return;
            wait();
        });
        ASSERT_GT(child, 0);
        ASSERT_EQ(Entries(dir).size(), 1u);
        ASSERT_TRUE(EndedBy(child, sig));
        if (sig == SIGKILL) {
            ASSERT_EQ(Entries(dir).size(), 1u);
            AtomicFile next;
            ASSERT_EQ(next.open(dir + "/other.zip"), 0);
            next.discard();
        }
        EXPECT_EQ(Entries(dir), std::vector<std::string>{});
    }
}

// Temporary files and renames have one home: a writer elsewhere that makes
// its own would name its temporaries so that no later run sweeps them.
TEST(AtomicFileHome, OnlyTheFilesModuleMakesTemporariesOrRenames) {
    StringList found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(TAVEL_SOURCE_DIR) + "/src")) {
        if (!e.is_regular_file()) continue;
        std::string text = readbytes(e.path());
        if (text.find("mkstemp") != std::string::npos || text.find("rename(") != std::string::npos)
            found.push_back(e.path().lexically_relative(TAVEL_SOURCE_DIR));
    }
    EXPECT_EQ(found, StringList{"src/support/files.cpp"});
}
