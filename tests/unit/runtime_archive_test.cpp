// The runtime's index of the archive at the end of its own file.
#include "archive.hpp"

#include <random>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/zipwriter.hpp"
#include "test_support.hpp"

namespace {

archive::Opened Open(const std::string& bytes) {
    return archive::open(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1700000000);
}

// A ZIP64 archive after a program: files and the directories their names
// imply, each file's bytes checked; a changed byte fails the check.
TEST(RuntimeArchive, IndexesFilesAndDirectoriesAfterAProgram) {
    ScopedTempDir dir;
    std::string text, noise(3000, '\0');
    for (int i = 0; i < 500; ++i) text += "proc p" + std::to_string(i) + " {} {}\n";
    std::mt19937 gen(5);
    for (auto& c : noise) c = static_cast<char>(gen());
    WriteBytes(dir / "text", text);
    WriteBytes(dir / "noise", noise);
    zip::Options options;
    options.prefix =
        "\x7f"
        "ELF and the rest of a program";
    for (int i = 0; i < 70000; ++i) options.carried.push_back({.name = "many/f" + std::to_string(i), .mode = 0100644});
    zip::write(dir / "exe", {{"lib/tcl8.6/init.tcl", dir / "text"}, {"main.tcl", dir / "noise"}}, options);
    std::string bytes = readbytes(dir / "exe");

    archive::Opened opened = Open(bytes);
    ASSERT_EQ(opened.found, archive::Found::whole) << opened.damage;
    const archive::Archive& a = *opened.archive;
    EXPECT_EQ(a.start, options.prefix.size());
    EXPECT_EQ(a.nodes.size(), 1u + 70000u + 2u + 3u);  // the root, the files, many/, lib/, lib/tcl8.6/
    EXPECT_TRUE(a.nodes.at("lib/tcl8.6").dir);
    EXPECT_EQ(a.nodes.at("lib").children, std::vector<std::string>{"tcl8.6"});
    const archive::Node& init = a.nodes.at("lib/tcl8.6/init.tcl");
    EXPECT_EQ(init.mode, 0100444u);
    std::string out;
    ASSERT_TRUE(archive::read(a, init, out));
    EXPECT_EQ(out, text);
    ASSERT_TRUE(archive::read(a, a.nodes.at("main.tcl"), out));
    EXPECT_TRUE(out == noise);

    std::string changed = bytes;
    changed[a.nodes.at("main.tcl").data + 7] ^= 1;
    archive::Opened bad = Open(changed);
    ASSERT_EQ(bad.found, archive::Found::whole);
    EXPECT_FALSE(archive::read(*bad.archive, bad.archive->nodes.at("main.tcl"), out));
    EXPECT_TRUE(archive::read(*bad.archive, bad.archive->nodes.at("lib/tcl8.6/init.tcl"), out));
}

// Without an end record there is no archive; one that cannot be served whole
// is damaged, saying why.
TEST(RuntimeArchive, DamagedArchivesAreNotServed) {
    ScopedTempDir dir;
    EXPECT_EQ(Open("just a program").found, archive::Found::none);
    struct Case {
        std::string kind, damage;
    } cases[] = {
        {"encrypted", "entry \"lib/secret.tcl\" is encrypted"},
        {"climbing", "entry \"../../evil.txt\" has a name that leads out of it"},
        {"huge64", "entry \"lib/huge.tcl\" declares more bytes than the archive holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        proc::capture({"python3", std::string(TAVEL_SOURCE_DIR) + "/tests/tools/craftzip.py", c.kind, dir / "a.zip"});
        archive::Opened opened = Open(readbytes(dir / "a.zip"));
        EXPECT_EQ(opened.found, archive::Found::damaged);
        EXPECT_EQ(opened.damage, c.damage);
    }
    // A name that is a file and a directory at once.
    WriteBytes(dir / "f", "x");
    zip::write(dir / "b.zip", {{"lib", dir / "f"}, {"lib/x", dir / "f"}});
    archive::Opened twice = Open(readbytes(dir / "b.zip"));
    EXPECT_EQ(twice.found, archive::Found::damaged);
    EXPECT_EQ(twice.damage, "entry \"lib/x\" lies in a file");
}

}  // namespace
