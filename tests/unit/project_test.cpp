// The input preparation that the project file uses, the metadata it fills,
// and the model's answers after loading.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/project/project.hpp"
#include "app/project/projectfile.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/platform.hpp"
#include "support/prepare.hpp"
#include "support/tcl.hpp"
#include "test_support.hpp"

TEST(Prepare, DirectivesInOrder) {
    std::string v = "  My App ";
    EXPECT_EQ(InvalidMessage([&] { prepare("name", v, {prep::file()}); }),
              "Input \"name\" contains illegal characters or whitespace: \"My App\"");
    std::string empty;
    EXPECT_EQ(InvalidMessage([&] { prepare("name", empty, {prep::file()}); }),
              "Input \"name\" contains illegal characters or whitespace: \"\"");
    EXPECT_EQ(InvalidMessage([&] {
                  prepare("name", empty, {prep::required(), prep::file()});
              }),
              "Input \"name\" requires a non-empty value.");
    std::string words = "   two    words  ";
    EXPECT_EQ(prepare("d", words, {prep::required(), prep::tighten()}), "two words");
    EXPECT_EQ(words, "two words");
    std::string unicode = "Ünïcode-1.2_x";
    EXPECT_EQ(prepare("n", unicode, {prep::file()}), "Ünïcode-1.2_x");
    std::string kind = "zip";
    EXPECT_EQ(InvalidMessage([&] {
                  prepare("exetype", kind, {prep::oneof({"kit", "exe"})});
              }),
              "Input \"exetype\" is not one of (kit, exe): \"zip\"");
    std::string list = "kit zip";
    EXPECT_EQ(InvalidMessage([&] {
                  prepare("types", list, {prep::listof({"kit", "exe"})});
              }),
              "Input \"types\" isn't a list of (kit, exe): \"kit zip\"");
    std::string up = " abc ";
    EXPECT_EQ(prepare("u", up, {prep::toupper()}), "ABC");
}

namespace {

// The UTF-8 form of a code point.
std::string Utf8(unsigned c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// The characters of the Basic Multilingual Plane for which `test` (a Tcl
// expression on $ch) holds, as Tcl itself decides.
std::vector<std::string> TclCharacters(const std::string& test) {
    std::string hex = tcl::host().eval(
        "set out {}\n"
        "for {set c 0} {$c < 0x10000} {incr c} {\n"
        "    if {$c >= 0xD800 && $c <= 0xDFFF} continue\n"
        "    set ch [format %c $c]\n"
        "    if {" +
        test +
        "} {lappend out $c}\n"
        "}\n"
        "set out");
    std::vector<std::string> out;
    for (const auto& c : tcl::split(hex)) out.push_back(Utf8(std::stoul(c)));
    return out;
}

}  // namespace

// Trimming follows Tcl's string trim, condensing its \s, and case its
// string toupper and tolower, for every script, not ASCII alone.
TEST(Prepare, WhiteSpaceAndCaseFollowTcl) {
    const auto trimmed = TclCharacters("[string trim \"${ch}x\"] ne \"${ch}x\"");
    ASSERT_GT(trimmed.size(), 20u);
    for (const auto& ch : trimmed) {
        SCOPED_TRACE(testing::PrintToString(ch));
        std::string v = ch + ch + "a" + ch + "b" + ch;
        EXPECT_EQ(prepare("d", v, {}), "a" + ch + "b");
    }
    for (const auto& ch : TclCharacters("[regexp {\\s} $ch]")) {
        SCOPED_TRACE(testing::PrintToString(ch));
        std::string v = "a" + ch + " " + ch + "b" + ch;
        EXPECT_EQ(prepare("d", v, {prep::tighten()}), "a b");
    }
    // Not white space: the soft hyphen and the letters next to the spaces.
    std::string soft = "a\u00adb";
    EXPECT_EQ(prepare("d", soft, {prep::tighten()}), "a\u00adb");

    const std::string mixed = "\u00e4\u00d6 \u01c6 \u0433\u0414 stra\u00dfe \u03a3";
    std::string up = mixed, down = mixed;
    EXPECT_EQ(prepare("u", up, {prep::toupper()}), tcl::host().call({"string", "toupper", mixed}));
    EXPECT_EQ(up, "\u00c4\u00d6 \u01c4 \u0413\u0414 STRA\u00dfE \u03a3");
    EXPECT_EQ(prepare("l", down, {prep::tolower()}), tcl::host().call({"string", "tolower", mixed}));
    EXPECT_EQ(down, "\u00e4\u00f6 \u01c6 \u0433\u0434 stra\u00dfe \u03c3");
    // A NUL inside the value does not end the conversion.
    std::string nul("a\0b", 3);
    EXPECT_EQ(prepare("n", nul, {prep::toupper()}), std::string("A\0B", 3));
}

// The model's answers once a project file has been read.  A process reads its
// project file once, so the reading happens in a child of its own, which
// reports any mismatch on standard error and in its exit status.
TEST(ProjectModel, AnswersAfterLoading) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedTempDir tmp;  // the parent removes it; the child ends with std::exit
    auto run = [&tmp] {
        const std::string& dir = tmp.path();
        writefile(dir + "/project.tavel",
                  "project demo 1.2 Demo\napp k -exetype kit\napp x -exetype exe\n"
                  "require Tk 8.6\nrequire Tcl 8.5-\nrequire foo 1.0 -local\n");
        project::newroot(dir);
        project::loadinfo();
        const std::pair<std::string, std::string> cases[] = {
            {project::app_exename("k", "win32-ix86"), "k-1.2.kit"},
            {project::app_exename("x", "win32-x86_64"), "x-1.2-win32-x86_64.exe"},
            {project::app_exename("x", "linux-glibc2.3-x86_64"), "x-1.2-linux-glibc2.3-x86_64"},
            {project::app_exename("x"), "x-1.2-" + platform::identify()},
            {project::app_exename("x", "tcl"), "x-1.2.kit"},
            {join(project::require_names(), " "), "foo"},
            {join(project::require_names(true), " "), "Tcl Tk foo"},
            {project::require_version("Tcl"), "8.5-"},
            {project::require_local("foo") ? "1" : "0", "1"},
            {project::provide_zipfile("lib"), "package-lib-1.2-tcl.zip"},
            {project::dist_expand("src-%platform-%platform", "p"), "src-p-p"},
        };
        int bad = 0;
        for (const auto& [got, expected] : cases)
            if (got != expected) {
                std::cerr << "got \"" << got << "\", expected \"" << expected << "\"\n";
                ++bad;
            }
        std::exit(bad);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// The project file's statements fill typed records: a name declared again keeps
// its place and takes the new values, Tcl stays first, and the flat form comes
// in one fixed order.
TEST(ProjectFile, ParseFillsTheMetadata) {
    project::Metadata m = project::parse(
        "project demo 1.2 {  two\n   lines }\n"
        "app a -exetype exe\nrequire foo 1.0 -local\napp b -gui\ndist src {x y}\n"
        "app a -gui\nrequire Tcl 8.5-\nprovide p\nprovide q\nprovide p\nrequire foo 2.0\n");
    EXPECT_EQ(m.description, "two lines");
    ASSERT_EQ(m.apps().size(), 2u);
    EXPECT_EQ(m.apps()[0].name, "a");
    EXPECT_EQ(m.apps()[0].exetype, "kit");
    EXPECT_TRUE(m.apps()[0].gui);
    EXPECT_EQ(m.app("b")->exetype, "kit");
    EXPECT_EQ(m.app("c"), nullptr);
    EXPECT_EQ(m.provides(), (StringList{"p", "q"}));
    ASSERT_EQ(m.requirements().size(), 2u);
    EXPECT_EQ(m.requirements()[0].name, "Tcl");
    EXPECT_EQ(m.require("foo")->version, "2.0");
    EXPECT_FALSE(m.require("foo")->local);
    EXPECT_EQ(m.dist("src")->patterns, "x y");

    std::vector<std::pair<std::string, std::string>> expected{
        {"project", "demo"},    {"version", "1.2"},  {"description", "two lines"}, {"homepage", "http://home.page.url"},
        {"apps", "a b"},        {"provides", "p q"}, {"requires", "Tcl foo"},      {"version-Tcl", "8.5-"},
        {"local-Tcl", "0"},     {"dists", "src"},    {"exetype-a", "kit"},         {"gui-a", "1"},
        {"version-foo", "2.0"}, {"local-foo", "0"},  {"exetype-b", "kit"},         {"gui-b", "1"},
        {"distpat-src", "x y"},
    };
    EXPECT_EQ(m.flat(), expected);
}
