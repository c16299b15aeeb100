// Parameter sets: definition, validation, the saved file format, and strict and
// forgiving loading.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>
#include <filesystem>
#include <fstream>
#include <regex>

#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/parmset.hpp"
#include "support/tcl.hpp"
#include "test_support.hpp"

namespace {

// Accepts decimal digits only, with surrounding blanks trimmed away.
std::string Digits(const std::string& value) {
    // The validator returns the value to store, so " 42 " is kept as "42" and "04" keeps its
    // leading zero. The empty test is needed because find_first_not_of finds nothing wrong in an
    // empty string, which would otherwise pass. The message quotes the value as given, before
    // trimming.
    std::string v = trim(value);
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) invalid("not a number: \"" + value + "\"");
    return v;
}

// Each test starts with two string parameters that default to empty and one checked number that
// defaults to "0". Every name passed to the callback lands in `notified`, so a test can check both
// how often and for what a change was announced.
class ParmSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ps.define("helper.tclsh", parmset::string_type(), "");
        ps.define("helper.basekit.tcl", parmset::string_type(), "");
        ps.define("count", Digits, "0");
        ps.set_notify([this](const std::string& name) { notified.push_back(name); });
    }

    // Replaces whatever the file held. The stream is a temporary that closes at the end of its
    // statement, so the text is on disk before the path is returned.
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // The saved text with its time line checked and replaced by a mark.
    std::string Saved(const std::string& path) {
        StringList lines = split(readfile(path), '\n');
        for (size_t i = 0; i < lines.size(); ++i) {
            // The pattern must match a whole line, such as "# Mon Jan 05 14:03:27 UTC 2015", with
            // the day padded to two digits. Only the first match is replaced; a second time line
            // would stay in the text and fail the comparison.
            static const std::regex time(R"(# [A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \S+ \d{4})");
            if (std::regex_match(lines[i], time)) {
                lines[i] = "# <time>";
                break;
            }
        }
        return join(lines, "\n");
    }

    // Must stay declared before `dir`, which is initialised from its path; members are initialised
    // in the order of declaration.
    ScopedTempDir tmp_;
    const std::string dir = tmp_.path();
    ParmSet ps;
    StringList notified;
};

}  // namespace

// The longest defined name, helper.basekit.tcl, has 18 characters. So "count" is padded by 13
// blanks and one more separates it from the value, although the longer name itself is not written
// because it still has its default.
TEST_F(ParmSetTest, SaveWritesChangedValuesPaddedToTheLongestDefinedName) {
    ps.set("count", "12");
    std::string path = dir + "/values.tcl";
    ps.save(path);
    EXPECT_EQ(Saved(path),
              "# Parameter values\n"
              "# <time>\n"
              "\n"
              "parm count              12\n"
              "\n"
              "# End of file\n");
}

// The two blank lines in a row are the one after the time line and the one before the end mark,
// with no parm lines between them. Nothing of the old content may survive the save.
TEST_F(ParmSetTest, SaveOfDefaultsOnlyHasNoParmLinesAndEveryHeaderLineIsAComment) {
    std::string path = Write("values.tcl", "old content that must go\n");
    ps.save(path, "First line\nSecond line");
    EXPECT_EQ(Saved(path),
              "# First line\n"
              "# Second line\n"
              "# <time>\n"
              "\n"
              "\n"
              "# End of file\n");
    // An empty header has no lines at all.
    ps.save(path, "");
    EXPECT_EQ(Saved(path), "# <time>\n\n\n# End of file\n");
}

TEST_F(ParmSetTest, SaveKeepsPermissionsAndFailsInAMissingDirectory) {
    std::string path = Write("values.tcl", "");
    // The mode is set explicitly because the one a new file gets depends on the umask.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ps.save(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    std::string missing = dir + "/nodir/values.tcl";
    Error e = ErrorOf([&] { ps.save(missing); });
    EXPECT_EQ(e.message(), "couldn't open \"" + missing + "\": no such file or directory");
    EXPECT_FALSE(file_exists(dir + "/nodir"));
    // Only values.tcl may be in the directory: neither the successful save nor the failed one
    // leaves a helper file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(ParmSetTest, ValuesNeedingQuotingReadBackUnchanged) {
    const std::string values[] = {"two words",   "{",          "}{",      "a\"b", "$x",    "[exit]", "back\\slash",
                                  "multi\nline", "semi;colon", "ünïcödé", "",     " lead", "#hash"};
    // Saving and loading use separate sets, so the value can only have come through the file. The
    // default is not empty, which makes the empty string a changed value that has to be written
    // and read back too.
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        ParmSet out;
        out.define("v", parmset::string_type(), "default");
        out.set("v", value);
        std::string path = dir + "/quoted.tcl";
        out.save(path);
        ParmSet in;
        in.define("v", parmset::string_type(), "default");
        in.load(path);
        EXPECT_EQ(in.get("v"), value);
    }
    ps.set("helper.tclsh", "/opt/my tcl/tclsh");
    std::string path = dir + "/values.tcl";
    ps.save(path);
    // The leading newline ties the match to the start of a line. The name has 12 characters, so 7
    // blanks bring the value to the same column as for any other name, and the blank in the path
    // calls for braces.
    EXPECT_NE(readfile(path).find("\nparm helper.tclsh       {/opt/my tcl/tclsh}\n"), std::string::npos);
}

// Tcl holds a NUL character as C0 80 and a character beyond U+FFFF as two
// halves; a value read from a file is UTF-8 proper, and so is the file saved
// from it, however the character was written.
TEST_F(ParmSetTest, LoadedValuesAreUtf8ProperWhateverTheirEscapes) {
    // The length is given because construction from a plain C string would stop at the NUL and
    // leave just "a".
    const std::string nul("a\0b", 3);
    const std::pair<std::string, std::string> cases[] = {
        {"\"a\\u0000b\"", nul},
        {"\"a\\x00b\"", nul},
        {"\"\\u00e4\"", "\u00e4"},
        {std::string("\"a") + '\0' + "b\"", nul},
    };
    for (const auto& [written, value] : cases) {
        SCOPED_TRACE(written);
        // The values are written in double quotes, where Tcl replaces backslash escapes; in braces
        // they would stay as typed.
        ps.load(Write("in.tcl", "parm helper.tclsh " + written + "\n"));
        EXPECT_EQ(ps.get("helper.tclsh"), value);
        std::string path = dir + "/out.tcl";
        ps.save(path);
        EXPECT_EQ(readfile(path).find("\xC0\x80"), std::string::npos);
        ps.load(path);
        EXPECT_EQ(ps.get("helper.tclsh"), value);
    }
}

TEST_F(ParmSetTest, LoadResetsOmittedValuesAndNotifiesOnce) {
    ps.set("helper.tclsh", "/old/tclsh");
    ps.set("count", "7");
    // Drops the entries of the two set calls, so that only what the load announces is counted.
    notified.clear();
    ps.load(Write("values.tcl", "# a comment\n\nparm count 3\r\n"));
    EXPECT_EQ(ps.get("count"), "3");
    EXPECT_EQ(ps.get("helper.tclsh"), "");
    // One entry with an empty name stands for a change of the whole set, as after clear(); the
    // parameters are not announced one by one.
    EXPECT_EQ(notified, StringList{""});
}

TEST_F(ParmSetTest, StrictAndForgivingLoading) {
    struct Case {
        std::string file;
        std::string strict_error;     // inner message of the strict failure, "" for success
        std::string forgiving_error;  // likewise in forgiving mode
        std::string forgiving_count;  // value of count after a forgiving load that works
    };
    // Forgiving mode passes over an unknown name or a refused value and carries on with the next
    // line. A refused value leaves the default "0", not the "9" held before. A wrong argument
    // count, another command or broken syntax fails in both modes.
    const Case cases[] = {
        {"parm count 5\nparm nosuch 1\nparm helper.tclsh /t\n", "No such parameter: nosuch", "", "5"},
        {"parm count x\nparm helper.tclsh /t\n", "Parm 'count': not a number: \"x\"", "", "0"},
        {"parm count 5\nparm helper.tclsh\n", "wrong # args: should be \"parm name value\"",
         "wrong # args: should be \"parm name value\"", ""},
        {"parm count 5\nset x 1\n", "invalid command name \"set\"", "invalid command name \"set\"", ""},
        {"parm count {5\n", "missing close-brace", "missing close-brace", ""},
    };
    for (const auto& c : cases) {
        for (bool forgiving : {false, true}) {
            SCOPED_TRACE(c.file + (forgiving ? " forgiving" : " strict"));
            // Values that differ from the defaults and from the files show whether a failed load
            // left the set alone. In the third case "parm count 5" is read before the bad line,
            // yet count must still be "9" afterwards.
            ps.set("count", "9");
            ps.set("helper.tclsh", "/before");
            notified.clear();
            std::string path = Write("case.tcl", c.file);
            const std::string& error = forgiving ? c.forgiving_error : c.strict_error;
            // Every case has a strict error, so only forgiving loads come through here.
            if (error.empty()) {
                ps.load(path, forgiving);
                EXPECT_EQ(ps.get("count"), c.forgiving_count);
                EXPECT_EQ(ps.get("helper.tclsh"), "/t");
                EXPECT_EQ(notified, StringList{""});
            } else {
                Error e = ErrorOf([&] { ps.load(path, forgiving); });
                EXPECT_EQ(e.code(), (StringList{"PARMSET", "BADFILE"}));
                EXPECT_EQ(e.message(), "Error, " + error + ", in \"" + os::normalize(path) + "\"");
                EXPECT_EQ(ps.get("count"), "9");
                EXPECT_EQ(ps.get("helper.tclsh"), "/before");
                EXPECT_TRUE(notified.empty());
            }
            // The flags are back to normal: errors raise and changes notify again.
            EXPECT_EQ(ErrorOf([&] { ps.set("nosuch", "1"); }).code(), StringList{"INVALID"});
            ps.set("count", "1");
            EXPECT_EQ(notified.back(), "count");
        }
    }
}

TEST_F(ParmSetTest, LoadOfAMissingFileNamesItsNormalForm) {
    // The directory "sub" is never created; the "." and ".." parts still have to vanish from the
    // reported name.
    Error e = ErrorOf([&] { ps.load(dir + "/./sub/../missing.tcl"); });
    EXPECT_EQ(e.code(), (StringList{"PARMSET", "NOFILE"}));
    EXPECT_EQ(e.message(), "No such file: \"" + os::normalize(dir) + "/missing.tcl\"");
}

TEST_F(ParmSetTest, SetValidatesAndNotifies) {
    ps.set("count", " 42 ");
    EXPECT_EQ(ps.get("count"), "42");
    EXPECT_EQ(notified, StringList{"count"});

    Error refused = ErrorOf([&] { ps.set("count", "x"); });
    EXPECT_EQ(refused.code(), StringList{"INVALID"});
    EXPECT_EQ(refused.message(), "Parm 'count': not a number: \"x\"");
    EXPECT_EQ(ps.get("count"), "42");
    Error unknown = ErrorOf([&] { ps.set("nosuch", "1"); });
    EXPECT_EQ(unknown.code(), StringList{"INVALID"});
    EXPECT_EQ(unknown.message(), "No such parameter: nosuch");
    // Reading an unknown name gives an empty string, while setting one raises an error.
    EXPECT_EQ(ps.get("nosuch"), "");

    ps.clear();
    EXPECT_EQ(ps.get("count"), "0");
    // The two refused calls left no entry: the list holds just the first set and the clear.
    EXPECT_EQ(notified, (StringList{"count", ""}));
}

TEST_F(ParmSetTest, DefineChecksTheNameAndTheDefault) {
    // The empty name is refused with the same message as those with blanks, and the no-break space
    // U+00A0 counts as whitespace too.
    for (std::string name : {"", "a b", "tab\there", "line\nbreak", "no\u00a0break"}) {
        SCOPED_TRACE(name);
        Error e = ErrorOf([&] { ps.define(name, parmset::string_type(), ""); });
        EXPECT_EQ(e.code(), StringList{"ASSERT"});
        EXPECT_EQ(e.message(), "Parameter name contains whitespace: \"" + name + "\"");
    }
    Error bad = ErrorOf([&] { ps.define("n", Digits, "x"); });
    EXPECT_EQ(bad.code(), StringList{"NONE"});
    EXPECT_EQ(bad.message(), "Invalid default value, parm 'n': not a number: \"x\"");
    // The default goes through the validator before the parameter is added, so a refused one
    // leaves no trace of the name.
    EXPECT_FALSE(ps.exists("n"));

    ps.set("count", "5");
    // Defining a name again replaces it and drops the value "5" set before. The new default is
    // stored as the validator returns it, " 3 " becoming "3".
    ps.define("count", Digits, " 3 ");
    EXPECT_EQ(ps.getdefault("count"), "3");
    EXPECT_EQ(ps.get("count"), "3");
    EXPECT_EQ(ps.type("count")("04"), "04");

    // The plus sign turns each lambda into a plain function pointer. Without it the two would have
    // different types and could not share one list.
    for (auto query : {+[](ParmSet& p) { p.type("zz"); }, +[](ParmSet& p) { p.getdefault("zz"); }}) {
        Error e = ErrorOf([&] { query(ps); });
        EXPECT_EQ(e.code(), StringList{"ASSERT"});
        EXPECT_EQ(e.message(), "No such parameter: zz");
    }
}

TEST_F(ParmSetTest, NamesAndListFollowDictionaryOrder) {
    ps.define("helper.x10", parmset::string_type(), "");
    ps.define("helper.x9", parmset::string_type(), "");
    ps.define("helper.Zed", parmset::string_type(), "");
    // Digits compare as numbers, so x9 comes before x10, and case does not decide, so Zed follows
    // the x names. Plain byte order would put Zed first and x10 before x9.
    EXPECT_EQ(ps.names("helper.*"),
              (StringList{"helper.basekit.tcl", "helper.tclsh", "helper.x9", "helper.x10", "helper.Zed"}));
    EXPECT_TRUE(ps.names("nomatch*").empty());
    EXPECT_EQ(ps.names(),
              (StringList{"count", "helper.basekit.tcl", "helper.tclsh", "helper.x9", "helper.x10", "helper.Zed"}));

    ps.set("helper.x9", "a b");
    // The column is as wide as the longest name listed, here helper.x10, not the longest one
    // defined as in a saved file. Parameters at their default are listed too.
    EXPECT_EQ(ps.list("helper.x*"),
              "helper.x9  {a b}\n"
              "helper.x10 {}\n");
    EXPECT_EQ(ps.list("nomatch*"), "");
}

// The name is divided at its last dot. Without a dot the parent is empty, and with a dot at the
// end the tail is.
TEST(ParmSetNames, ParentAndTail) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"a.b.c", "a.b", "c"},
        {"a", "", "a"},
        {"helper.basekit.tcl", "helper.basekit", "tcl"},
        {"a.", "a", ""},
    };
    for (const auto& [name, parent, tail] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ParmSet::parent(name), parent);
        EXPECT_EQ(ParmSet::tail(name), tail);
    }
}

// The time line must read exactly as Tcl's default `clock format` would.
TEST(ParmSetTimeLine, MatchesTclshClockFormat) {
    const std::time_t when = 1420466607;  // Mon Jan 05 14:03:27 UTC 2015
    std::string old_tz = os::getenv("TZ");
    // The zones cover UTC, both directions from it and a half-hour offset: the same moment is
    // 14:03:27, 09:03:27, 15:03:27 and 19:33:27. The child shell inherits TZ, while this process
    // needs tzset() to take it up.
    for (std::string zone : {"UTC", "EST5EDT", "Europe/Berlin", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
        // The single quotes keep the shell from touching the brackets; tclsh reads the script from
        // its standard input.
        std::string command = "echo 'puts [clock format " + std::to_string(when) + "]' | tclsh";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buf[256] = {};
        size_t n = fread(buf, 1, sizeof buf - 1, pipe);
        ::pclose(pipe);
        std::string expected(buf, n);
        if (!expected.empty() && expected.back() == '\n') expected.pop_back();
        EXPECT_EQ(local_timestamp(when), expected);
    }
    // An empty old value is treated as no value, so TZ is removed rather than set to an empty
    // string.
    if (old_tz.empty())
        ::unsetenv("TZ");
    else
        ::setenv("TZ", old_tz.c_str(), 1);
    ::tzset();
}
