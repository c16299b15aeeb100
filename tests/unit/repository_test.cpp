// tavel's own teapot without teacup: the checks of a package archive, its
// installation, the index and what reads it, and the answers to teacup's
// other operations.
#include "app/packages/repository.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>

#include "app/packages/teacup.hpp"
#include "app/packages/teapot.hpp"
#include "fake_teacup.hpp"
#include "support/platform.hpp"
#include "support/tcl.hpp"
#include "support/zipwriter.hpp"

namespace {

// Runs the teacup:: operations with no teacup program present, so that tavel's own repository code
// has to answer them. The helpers build ZIP entries by hand and write them out as archives, which
// lets a test start from a valid package and spoil a single property. The tests then compare the
// exact messages, the files below own() and the rows of packages.index, since an installed version
// needs both its directory and its row. All files live under dir_, which the base fixture
// provides.
class RepositoryTest : public TeacupTest {
protected:
    // The order matters: the base set-up comes first, then its teacup file is deleted, and the
    // environment is reset last so that later lookups start from a bin folder without it.
    void SetUp() override {
        TeacupTest::SetUp();
        ::unlink((dir_ / "bin/teacup").c_str());
        env::reset();
    }
    std::string own() { return teapot::tavelpath(); }
};

// A stored entry with its bytes.
zip::RawEntry Raw(const std::string& name, const std::string& data, std::uint32_t mode = 0100644) {
    // The size is that of the bytes themselves because nothing is compressed. The mode carries the
    // file type as well as the permissions: 0100644 is a regular file, while callers pass 0120777
    // for a symbolic link and 0010644 for a FIFO.
    zip::RawEntry e{.name = name, .mode = mode, .size = data.size(), .data = data};
    e.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    return e;
}

// A deflated entry of `size` zero bytes: small to store, large to inflate.
zip::RawEntry Zeros(const std::string& name, std::uint64_t size) {
    // Zeroing the structure leaves the allocator hooks null, which makes zlib use its own.
    z_stream z{};
    // Negative window bits ask for a raw deflate stream without the zlib header and trailer, the
    // form in which a ZIP entry holds its data.
    EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> zeros(1 << 20), out(1 << 16);
    zip::RawEntry e{.name = name, .mode = 0100644, .deflated = true, .size = size};
    std::uint32_t crc = 0;
    // Feeds the same block of zeros in pieces of at most 1 MiB, so 300 MiB takes 300 rounds and
    // never sits in memory at once. The piece that brings the remainder to zero also finishes the
    // stream; a size of zero finishes in the first round.
    for (std::uint64_t left = size;;) {
        uInt n = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
        // The checksum runs over the bytes before compression, as ZIP records it, and carries on
        // from one piece to the next.
        crc = static_cast<std::uint32_t>(crc32(crc, zeros.data(), n));
        left -= n;
        z.next_in = zeros.data();
        z.avail_in = n;
        int rc;
        // A full output buffer may mean that more is waiting, so deflate is called again with
        // fresh space. After the last piece the loop also goes on until the end of the stream is
        // reported; stopping sooner would cut the entry short.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            e.data.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0 || (left == 0 && rc != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&z);
    e.crc = crc;
    return e;
}

// The Package line has to agree with the folder name, and the platform line is where the "tcl"
// that check_archive reports comes from.
std::string TeapotTxt(const std::string& name, const std::string& version) {
    return "Package          " + name + " " + version + "\nMeta entrykeep \nMeta included    *\nMeta platform    tcl";
}

// The entries of the archive of `name` `version` that tavel build lib writes.
std::vector<zip::RawEntry> Package(const std::string& name, const std::string& version, const std::string& body = "") {
    std::string top = name + "-" + version + "/";
    return {Raw(top + "pkgIndex.tcl",
                "package ifneeded " + name + " " + version + " [list source [file join $dir main.tcl]]\n"),
            Raw(top + "main.tcl", body + "package provide " + name + " " + version + "\n", 0100755),
            Raw(top + "teapot.txt", TeapotTxt(name, version))};
}

std::string Archive(const std::string& path, const std::vector<zip::RawEntry>& entries) {
    zip::Options options;
    // Carried entries bring their own names, modes and checksums, so an archive can hold things
    // that packing real files would not give. The empty list passed to write means that nothing
    // else goes in.
    options.carried = entries;
    zip::write(path, {}, options);
    return path;
}

// Sets the "encrypted" flag of every entry, in the central directory and the
// local headers.
void MarkEncrypted(const std::string& path) {
    // The flag word lies 8 bytes into a central directory header but 6 into a local one, which
    // lacks the "version made by" field. Bit 0 marks encryption; the data itself stays as it was.
    // Headers are found by plain byte search, so the contents must not include either signature.
    std::string bytes = readfile(path);
    for (const auto& [sig, flag_at] : {std::pair{std::string("PK\x01\x02"), 8}, {std::string("PK\x03\x04"), 6}})
        for (size_t at = bytes.find(sig); at != std::string::npos; at = bytes.find(sig, at + 4))
            bytes[at + flag_at] = static_cast<char>(bytes[at + flag_at] | 1);
    replacefile(path, bytes);
}

}  // namespace

// Every archive that is not a package archive as tavel writes it is refused
// with the reason, before anything is written.
TEST_F(RepositoryTest, ArchiveChecksRefuseWhatIsNotOnePackageFolder) {
    auto with = [](std::vector<zip::RawEntry> entries, const zip::RawEntry& extra) {
        entries.push_back(extra);
        return entries;
    };
    std::vector<zip::RawEntry> good = Package("mylib", "1.2");
    std::vector<zip::RawEntry> no_index(good.begin() + 1, good.end());
    std::vector<zip::RawEntry> no_txt(good.begin(), good.begin() + 2);
    zip::RawEntry huge = Zeros("mylib-1.2/big", std::uint64_t{300} << 20);
    struct Case {
        std::string what;
        std::vector<zip::RawEntry> entries;
        std::string reason;
    } cases[] = {
        {"two folders", with(good, Raw("other-1.0/x", "x")),
         "it holds more than one top folder (\"mylib-1.2\", \"other-1.0\")."},
        {"absolute", with(good, Raw("/mylib-1.2/x", "x")),
         "the entry \"/mylib-1.2/x\" is absolute or climbs out of its folder."},
        {"climbing", with(good, Raw("mylib-1.2/../../evil", "x")),
         "the entry \"mylib-1.2/../../evil\" is absolute or climbs out of its folder."},
        {"dot", with(good, Raw("mylib-1.2/./x", "x")),
         "the entry \"mylib-1.2/./x\" is absolute or climbs out of its folder."},
        {"link", with(good, Raw("mylib-1.2/l", "/etc/passwd", 0120777)), "the entry \"mylib-1.2/l\" is a link."},
        {"pipe", with(good, Raw("mylib-1.2/p", "", 0010644)),
         "the entry \"mylib-1.2/p\" is neither a file nor a folder."},
        {"huge", with(good, huge), "the entry \"mylib-1.2/big\" is larger than 256 MiB."},
        {"twice", with(good, Raw("mylib-1.2/main.tcl", "again")), "it holds the entry \"mylib-1.2/main.tcl\" twice."},
        {"file as top", {Raw("mylib-1.2", "x")}, "its top folder \"mylib-1.2\" is a file."},
        {"no index", no_index, "its folder \"mylib-1.2\" holds no pkgIndex.tcl."},
        {"no teapot.txt", no_txt, "its folder \"mylib-1.2\" holds no teapot.txt."},
        {"no Package line", with(no_txt, Raw("mylib-1.2/teapot.txt", "Meta platform tcl")),
         "its teapot.txt has no Package line."},
        {"other name", with(no_txt, Raw("mylib-1.2/teapot.txt", TeapotTxt("mylib", "1.3"))),
         "its teapot.txt names the package mylib 1.3, but its folder is \"mylib-1.2\"."},
        {"no version",
         {Raw("mylib-x/pkgIndex.tcl", ""), Raw("mylib-x/teapot.txt", TeapotTxt("mylib", "x"))},
         "its teapot.txt gives \"x\" as the version."},
        {"large teapot.txt",
         with(no_txt, Raw("mylib-1.2/teapot.txt", TeapotTxt("mylib", "1.2") + std::string(64 << 10, '\n'))),
         "its teapot.txt is larger than 64 KiB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = Archive(dir_ / "p.zip", c.entries);
        Error e = ErrorOf([&] { repository::check_archive(file); });
        EXPECT_TRUE(e.is(tier::k_fatal));
        EXPECT_EQ(e.message(), "Cannot install \"" + file + "\": " + c.reason);
        EXPECT_EQ(ErrorOf([&] { teacup::installfile(file); }).message(), e.message());
    }
    std::string encrypted = Archive(dir_ / "e.zip", good);
    MarkEncrypted(encrypted);
    EXPECT_EQ(ErrorOf([&] { repository::check_archive(encrypted); }).message(),
              "Cannot install \"" + encrypted + "\": the entry \"mylib-1.2/pkgIndex.tcl\" is encrypted.");
    writefile(dir_ / "junk.zip", "no archive at all\n");
    EXPECT_EQ(ErrorOf([&] { repository::check_archive(dir_ / "junk.zip"); }).message(),
              "Cannot install \"" + dir_ / "junk.zip" + "\": \"" + dir_ / "junk.zip" + "\" is not a ZIP archive");
    // Nothing was installed by any of them.
    EXPECT_TRUE(repository::entries(own()).empty());

    repository::Archive a = repository::check_archive(Archive(dir_ / "p.zip", good));
    EXPECT_EQ(a.name + " " + a.version + " " + a.platform + " " + a.top, "mylib 1.2 tcl mylib-1.2");
}

// installfile puts the folder in place as <name>-<version> with the entries'
// modes, replaces an earlier install of that version whole, and refuses an
// archive whose bytes are damaged without changing what is installed.
TEST_F(RepositoryTest, InstallfileInstallsAndReplacesAVersionWhole) {
    // The body line sets a different word in each archive, so that reading main.tcl tells which
    // copy is installed.
    std::string first = Archive(dir_ / "a.zip", Package("mylib", "1.2", "set ::copy first\n"));
    EXPECT_EQ(teacup::installfile(first), "Installed package mylib 1.2");
    std::string dir = own() + "/mylib-1.2";
    EXPECT_EQ(readfile(dir + "/main.tcl"), "set ::copy first\npackage provide mylib 1.2\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/main.tcl").c_str(), &st), 0);
    // The mask removes the file type from the mode: the entry's 0100755 must arrive as 0755,
    // execute bits included.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // This file is in no archive. If a second install merely unpacked over the folder it would
    // survive, so its absence later proves that the folder was replaced.
    writefile(dir + "/stale.txt", "only in the first copy\n");

    std::vector<zip::RawEntry> second = Package("mylib", "1.2", "set ::copy second\n");
    // The archive has no entry for "sub" itself, so the installer has to create the folder from
    // the file's path.
    second.push_back(Raw("mylib-1.2/sub/extra.tcl", "# more\n"));
    teacup::installfile(Archive(dir_ / "b.zip", second));
    EXPECT_EQ(readfile(dir + "/main.tcl"), "set ::copy second\npackage provide mylib 1.2\n");
    EXPECT_EQ(readfile(dir + "/sub/extra.tcl"), "# more\n");
    EXPECT_FALSE(file_exists(dir + "/stale.txt"));
    // Two installs of the same version leave a single row: the row is replaced, not added again.
    EXPECT_EQ(readfile(own() + "/packages.index"),
              "# tavel's own teapot: one Tcl list per installed package version:\n"
              "# entity name version platform directory\n"
              "package mylib 1.2 tcl mylib-1.2\n");

    std::vector<zip::RawEntry> damaged = Package("mylib", "1.2", "set ::copy third\n");
    // Flipping one bit of the recorded checksum makes the intact bytes of main.tcl count as
    // damaged. The name, type and size rules still hold, so this is a fault in the contents and
    // not in the layout.
    damaged[1].crc ^= 1;
    std::string bad = Archive(dir_ / "c.zip", damaged);
    EXPECT_EQ(ErrorOf([&] { teacup::installfile(bad); }).message(),
              "Cannot install \"" + bad + "\": \"" + bad + "\": entry \"mylib-1.2/main.tcl\" is damaged");
    EXPECT_EQ(readfile(dir + "/main.tcl"), "set ::copy second\npackage provide mylib 1.2\n");
    // The prefix ".install-" is nine characters long. A failed install must leave no entry of that
    // name in the teapot, besides keeping the second copy in place.
    for (const auto& e : std::filesystem::directory_iterator(own()))
        EXPECT_NE(e.path().filename().string().substr(0, 9), ".install-") << e.path();
}

// The index lists a version only while its directory is there; a row that
// names a directory outside the teapot, or is no list, counts for nothing,
// and removing never reaches beyond the teapot.
TEST_F(RepositoryTest, TheIndexCountsOnlyWhatIsThereAndInside) {
    teacup::installfile(Archive(dir_ / "a.zip", Package("mylib", "1.2")));
    teacup::installfile(Archive(dir_ / "b.zip", Package("mylib", "2.0")));
    teacup::installfile(Archive(dir_ / "c.zip", Package("other", "1.0")));
    writefile(dir_ / "outside/keep.txt", "not the teapot's\n");
    std::string index = readfile(own() + "/packages.index");
    writefile(own() + "/packages.index",
              index + "package evil 1.0 tcl ../../outside\n{unbalanced\npackage gone 1.0 tcl gone-1.0\n");
    std::filesystem::remove_all(own() + "/other-1.0");

    auto names = [&] {
        std::string out;
        for (const auto& row : teacup::list({"--at-default"}))
            out += dictable::value(row, "entity") + " " + dictable::value(row, "name") + " " +
                   dictable::value(row, "version") + " " + dictable::value(row, "platform") + "\n";
        return out;
    };
    EXPECT_EQ(names(), "package mylib 1.2 tcl\npackage mylib 2.0 tcl\n");
    EXPECT_TRUE(teacup::installed("mylib", "1.0"));
    EXPECT_FALSE(teacup::installed("other", "1.0"));
    EXPECT_FALSE(teacup::installed("evil", "1.0"));
    EXPECT_FALSE(teacup::installed("MyLib", "1.0"));

    EXPECT_EQ(Captured([] { teacup::remove("evil"); }), "");
    EXPECT_TRUE(file_exists(dir_ / "outside/keep.txt"));
    // With a requirement each removal is followed by an empty line.
    EXPECT_EQ(Captured([] { teacup::remove("mylib", "1.0"); }), "Removed package mylib 1.2\n\n");
    EXPECT_EQ(names(), "package mylib 2.0 tcl\n");
    EXPECT_EQ(Captured([] { teacup::remove("mylib"); }), "Removed package mylib 2.0\n");
    EXPECT_EQ(names(), "");
    EXPECT_FALSE(file_exists(own() + "/mylib-2.0"));
    // The next change wrote the index afresh, without the rows that counted for nothing.
    EXPECT_EQ(readfile(own() + "/packages.index").find("evil"), std::string::npos);
}

// Each row says which Tcl its copy serves: a build with a shared library
// the major version it is for, a pure-Tcl package its own requirement, and
// a row of an earlier tavel (no such field) what it did then.  A directory
// outside the repository or its subtrees counts for nothing.
TEST_F(RepositoryTest, EachRowServesTheTclItNames) {
    const std::string plat = platform::identify();
    StringList rows = {"package old 1.0 tcl old-1.0",                 // earlier tavel, pure Tcl: any Tcl
                       "package oldbin 1.0 " + plat + " oldbin-1.0",  // earlier tavel, shared library: Tcl 8
                       "package bin8 1.0 " + plat + " tcl8/bin8-1.0 8",
                       "package bin9 1.0 " + plat + " tcl9/bin9-1.0 9",
                       "package only86 1.0 tcl only86-1.0 8.6",
                       "package from86 1.0 tcl from86-1.0 8.6-",
                       "package both 1.0 tcl both-1.0 {8.5 9}",
                       "package broken 1.0 tcl broken-1.0 {8.x}",
                       "package bad1 1.0 tcl tcl/bad1-1.0 9",
                       "package bad2 1.0 tcl tclx/bad2-1.0 9",
                       "package bad3 1.0 tcl tcl9/../bad3-1.0 9",
                       "package bad4 1.0 tcl tcl9/sub/bad4-1.0 9"};
    std::string text = "# index\n";
    for (const auto& row : rows) {
        text += row + "\n";
        make_directories(own() + "/" + tcl::split(row)[4]);
    }
    writefile(own() + "/packages.index", text);
    struct Case {
        std::string name;
        bool on86, on90;
    };
    for (const Case& c : {Case{"old", true, true},
                          {"oldbin", true, false},
                          {"bin8", true, false},
                          {"bin9", false, true},
                          {"only86", true, false},
                          {"from86", true, true},
                          {"both", true, true},
                          {"broken", false, false},
                          {"bad1", false, false},
                          {"bad2", false, false},
                          {"bad3", false, false},
                          {"bad4", false, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repository::installed(own(), c.name, "1.0", "8.6.13"), c.on86);
        EXPECT_EQ(repository::installed(own(), c.name, "1.0", "9.0.1"), c.on90);
        // A run without a Tcl shell cannot tell: every row that reads counts.
        EXPECT_EQ(repository::installed(own(), c.name, "1.0", ""), !starts_with(c.name, "bad"));
    }
    // Each shell gets the subtree of its own Tcl, when there is one, before the teapot.
    EXPECT_EQ(repository::shell_dirs(own(), "9.0.1"), (StringList{own() + "/tcl9", own()}));
    EXPECT_EQ(repository::shell_dirs(own(), "8.6.13"), (StringList{own() + "/tcl8", own()}));
    EXPECT_EQ(repository::shell_dirs(own(), "10.0"), StringList{own()});
    EXPECT_EQ(repository::shell_dirs(own(), ""), StringList{own()});
    // A change keeps every row as it was written, the field or its absence.
    teacup::installfile(Archive(dir_ / "a.zip", Package("mylib", "1.2")));
    std::string after = readfile(own() + "/packages.index");
    for (const auto& row : {rows[0], rows[1], rows[2], rows[3], rows[6]})
        EXPECT_NE(after.find(row + "\n"), std::string::npos) << row;

    // A subtree that is a link could lead anywhere: what lies behind it counts for nothing.
    std::filesystem::rename(own() + "/tcl9", dir_ / "elsewhere");
    ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), (own() + "/tcl9").c_str()), 0);
    EXPECT_FALSE(repository::installed(own(), "bin9", "1.0", "9.0.1"));
    EXPECT_EQ(repository::shell_dirs(own(), "9.0.1"), StringList{own()});
}

// The other operations: the default teapot is tavel's own and can be no
// other, it is linked to the shell both ways, and the basekits to fetch are
// tavel's own.
TEST_F(RepositoryTest, DefaultLinksAndApplications) {
    EXPECT_EQ(teacup::default_(), own());
    EXPECT_EQ(teacup::default_(own() + "/"), own());
    EXPECT_EQ(ErrorOf([&] { teacup::default_(dir_ / "elsewhere"); }).message(),
              "tavel's built-in package manager keeps its packages in " + own() + " only");
    EXPECT_EQ(teacup::link({"info", own()}), "Shell      " + tclsh());
    EXPECT_EQ(teacup::link({"info", tclsh()}), "Repository " + own());
    EXPECT_EQ(teacup::link({"make", own(), tclsh()}), "");
    teacup::create(own());
    EXPECT_TRUE(teapot::islinked(teapot::Link::teapot2shell));
    EXPECT_TRUE(teapot::islinked(teapot::Link::shell2teapot));

    std::string kits = dir_ / "kits";
    os::setenv("TAVEL_BASEKIT_DIR", kits);
    writefile(kits + "/application-base-tcl-thread-8.6.13-win32-ix86.exe", "kit\n");
    writefile(kits + "/application-base-tk-thread-8.6.13-linux-glibc2.3-x86_64", "kit\n");
    writefile(kits + "/not-a-basekit", "x\n");
    dictable::Table rows = teacup::list({"--is", "application", "--all-platforms", "base-tcl-thread"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(dictable::value(rows[0], "platform"), "win32-ix86");
    EXPECT_EQ(teacup::list({"--is", "application", "--all-platforms"}).size(), 2u);
    EXPECT_EQ(teacup::list({"--is", "package", "--all-platforms"}).size(), 0u);
    // This platform's are those that run here: on Linux, built for a glibc up
    // to the host's.
    const std::string host = platform::identify();
    if (!platform::glibc_of(host).empty()) {
        const std::string cpu = host.substr(host.rfind('-') + 1);
        writefile(kits + "/application-base-tcl-thread-8.6.13-linux-glibc1.0-" + cpu, "kit\n");
        writefile(kits + "/application-base-tcl-thread-8.6.13-linux-glibc99.0-" + cpu, "kit\n");
        rows = teacup::list({"--is", "application", "base-tcl-thread"});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(dictable::value(rows[0], "platform"), "linux-glibc1.0-" + cpu);
    }
    Captured([] { teacup::getkit("base-tcl-thread", "8.6.13", "win32-ix86"); });
    EXPECT_EQ(readfile(dir_ / "appdata/basekits/application-base-tcl-thread-8.6.13-win32-ix86"), "kit\n");
    Error e = ErrorOf([] { Captured([] { teacup::getkit("base-tk", "8.6.1", "win32-ix86"); }); });
    EXPECT_EQ(e.message(),
              "tavel has no remote repository to fetch basekits from (there is no teacup), and the "
              "basekit base-tk 8.6.1 win32-ix86 is not among tavel's own in " +
                  kits);
    ::unsetenv("TAVEL_BASEKIT_DIR");
}

// An archive whose pkgIndex.tcl declares several packages gives each its
// row, in one directory; removing one of them takes the directory and says
// which others went with it.
TEST_F(RepositoryTest, ADirectoryOfSeveralPackagesIsOneCopyWithARowForEach) {
    std::vector<zip::RawEntry> entries = Package("mylib", "1.2");
    entries[0] = Raw("mylib-1.2/pkgIndex.tcl",
                     "package ifneeded mylib 1.2 [list source [file join $dir main.tcl]]\n"
                     "package ifneeded mylib::util 0.3 [list source [file join $dir main.tcl]]\n"
                     "if {0} {package ifneeded mylib::never 1.0 {}}\n"
                     "package ifneeded mylib::late 1.0 {}\n");
    teacup::installfile(Archive(dir_ / "a.zip", entries));
    teacup::installfile(Archive(dir_ / "b.zip", Package("other", "1.0")));
    EXPECT_EQ(readfile(own() + "/packages.index"),
              "# tavel's own teapot: one Tcl list per installed package version:\n"
              "# entity name version platform directory\n"
              "package mylib 1.2 tcl mylib-1.2\n"
              "package mylib::late 1.0 tcl mylib-1.2\n"
              "package mylib::util 0.3 tcl mylib-1.2\n"
              "package other 1.0 tcl other-1.0\n");
    EXPECT_TRUE(teacup::installed("mylib::util", "0.3"));
    EXPECT_EQ(Captured([] { teacup::remove("mylib::util", "0.1-"); }),
              "Removed package mylib::util 0.3, and with it the other packages of its directory:\n"
              "    mylib 1.2\n    mylib::late 1.0\n\n");
    EXPECT_FALSE(teacup::installed("mylib", "1.0"));
    EXPECT_FALSE(file_exists(own() + "/mylib-1.2"));
    EXPECT_TRUE(teacup::installed("other", "1.0"));
}

// The teapot's own files are never written through a link or another name,
// never opened where a pipe could stall the run, and a teapot that is no
// directory is a refusal that says so.
TEST_F(RepositoryTest, TheTeapotsFilesAreItsOwn) {
    std::string archive = Archive(dir_ / "a.zip", Package("mylib", "1.2"));
    std::string index = own() + "/packages.index", lock = own() + "/.lock", other = dir_ / "other.txt";
    auto fresh = [&] {
        std::filesystem::remove_all(own());
        make_directories(own());
        writefile(other, "someone else's\n");
    };
    const std::string refused = "Cannot install \"" + archive + "\": ";

    // A hard link at the index: the other name keeps its text.
    fresh();
    ASSERT_EQ(::link(other.c_str(), index.c_str()), 0);
    EXPECT_EQ(teacup::installfile(archive), "Installed package mylib 1.2");
    EXPECT_EQ(readfile(other), "someone else's\n");
    EXPECT_NE(readfile(index).find("package mylib 1.2 tcl mylib-1.2\n"), std::string::npos);

    // A symbolic link at the index is read, then replaced.
    fresh();
    ASSERT_EQ(::symlink(other.c_str(), index.c_str()), 0);
    teacup::installfile(archive);
    EXPECT_EQ(readfile(other), "someone else's\n");
    EXPECT_TRUE(link_target(index).empty());

    // A link at the lock that leads nowhere creates nothing there.
    fresh();
    std::string target = dir_ / "made-by-the-lock";
    ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);
    teacup::installfile(archive);
    EXPECT_FALSE(file_exists(target));
    EXPECT_TRUE(is_regular_file(lock) && link_target(lock).empty());

    // A pipe at the index stalls nothing; neither does a pipe at the lock.
    for (const std::string& pipe : {index, lock}) {
        SCOPED_TRACE(pipe);
        fresh();
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        Error e = ErrorOf([&] { teacup::installfile(archive); });
        EXPECT_TRUE(e.is(tier::k_fatal));
        EXPECT_EQ(e.message(), refused + (pipe == index ? "the teapot's index \"" + index + "\" is not a regular file."
                                                        : "couldn't lock \"" + lock + "\": not a regular file"));
        if (pipe == index) {
            EXPECT_EQ(ErrorOf([] { teacup::list({"--at-default"}); }).message(),
                      "Cannot read tavel's own teapot: the teapot's index \"" + index + "\" is not a regular file.");
        }
    }

    // A teapot that is a file or a pipe.
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo);
        std::filesystem::remove_all(own());
        if (fifo) {
            ASSERT_EQ(::mkfifo(own().c_str(), 0600), 0);
        } else {
            writefile(own(), "a file\n");
        }
        EXPECT_EQ(ErrorOf([&] { teacup::installfile(archive); }).message(),
                  refused + "tavel's own teapot \"" + own() + "\" is not a directory.");
        EXPECT_EQ(ErrorOf([&] { teacup::create(own()); }).message(),
                  "Cannot create tavel's own teapot: tavel's own teapot \"" + own() + "\" is not a directory.");
        EXPECT_TRUE(ErrorOf([] { teacup::installed("mylib", "1.0"); }).is(tier::k_fatal));
        std::filesystem::remove(own());
    }
    // One this user cannot write (root writes anything).
    if (::geteuid() != 0) {
        fresh();
        ASSERT_EQ(::chmod(own().c_str(), 0555), 0);
        Error e = ErrorOf([&] { teacup::installfile(archive); });
        ::chmod(own().c_str(), 0755);
        EXPECT_EQ(e.message(), refused + "tavel's own teapot \"" + own() + "\" is not writable.");
    }
}
