#include "support/zipreader.hpp"

#include <sys/stat.h>

#include <random>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

namespace {

std::string Dump(const std::string& archive) {
    return proc::capture({"python3", std::string(TAVEL_SOURCE_DIR) + "/tests/tools/zipdump.py", archive});
}

// An archive after a prefix is read back with that prefix, and its entries,
// carried unchanged into another archive after another prefix, read the same
// in both; Info-ZIP and Python find every entry of the whole file.
TEST(ZipReader, PrefixAndEntriesCarryOverUnchanged) {
    ScopedTempDir dir;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "proc p" + std::to_string(i) + " {} { return " + std::to_string(i) + " }\n";
    std::string noise(3000, '\0');
    std::mt19937 gen(7);
    for (auto& c : noise) c = static_cast<char>(gen());
    writefile(dir / "text.tcl", text);
    writefile(dir / "noise.bin", noise);
    ::chmod((dir / "noise.bin").c_str(), 0755);

    zip::Options first;
    first.prefix = std::string("#!/bin/runtime\n\0\x01\x02", 18);
    first.fixed_time = 1700000000;
    zip::write(dir / "a.kit", {{"lib/text.tcl", dir / "text.tcl"}, {"lib/noise.bin", dir / "noise.bin"}}, first);

    zip::Contents a = zip::read_raw(dir / "a.kit");
    EXPECT_EQ(a.prefix, first.prefix);
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].name, "lib/text.tcl");
    EXPECT_TRUE(a.entries[0].deflated);
    EXPECT_EQ(a.entries[0].size, text.size());
    EXPECT_EQ(a.entries[1].mode & 0777, 0755u);

    zip::Options second;
    second.prefix = "another, longer prefix\n";
    second.carried = a.entries;
    second.mode = 0755;
    writefile(dir / "main.tcl", "puts hi\n");
    EXPECT_EQ(zip::write(dir / "b.kit", {{"main.tcl", dir / "main.tcl"}}, second), 3u);
    zip::Contents b = zip::read_raw(dir / "b.kit");
    EXPECT_EQ(b.prefix, second.prefix);
    ASSERT_EQ(b.entries.size(), 3u);
    EXPECT_EQ(b.entries[0].data, a.entries[0].data);
    EXPECT_EQ(b.entries[2].name, "main.tcl");

    StringList dump_a = split(Dump(dir / "a.kit"), '\n'), dump_b = split(Dump(dir / "b.kit"), '\n');
    ASSERT_EQ(dump_b.size(), 4u);  // the comment line, then the entries
    EXPECT_EQ(dump_b[1], dump_a[1]);
    EXPECT_EQ(dump_b[2], dump_a[2]);
    proc::Result t = proc::run({.argv = {"unzip", "-tq", dir / "b.kit"}, .out = proc::Output::Capture,
                                .err = proc::Errors::Capture});
    EXPECT_TRUE(t.exited_ok()) << t.out << t.err;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "b.kit").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0100, 0100u);
}

TEST(ZipReader, RefusesWhatIsNoArchive) {
    ScopedTempDir dir;
    writefile(dir / "plain", "no archive here\n");
    EXPECT_EQ(ErrorOf([&] { zip::read_raw(dir / "plain"); }).message(), "\"" + (dir / "plain") + "\" is not a ZIP archive");
    EXPECT_EQ(ErrorOf([&] { zip::read_raw(dir / "missing"); }).message(),
              "couldn't open \"" + (dir / "missing") + "\": no such file or directory");
}

}  // namespace
