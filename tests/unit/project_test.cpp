// Version validation and the input preparation that the project file uses.
#include <gtest/gtest.h>

#include "app/prepare.hpp"
#include "app/project.hpp"
#include "support/error.hpp"

namespace {

std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        EXPECT_TRUE(e.is("INVALID")) << e.code_text();
        return e.message();
    }
    return "ok";
}

}  // namespace

TEST(Version, Validate) {
    for (std::string good : {"8.6", "0.3.0", "0.0a0", "8.6.10", "1.10", "8.6b2"}) {
        SCOPED_TRACE(good);
        EXPECT_EQ(version::validate(good), good);
    }
    for (std::string bad : {"8", "", "8a6.1", "8.6a", ".8", "8..6", "8.6 ", "a.b", "8.6a1.2"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Message([&] { version::validate(bad); }), "Invalid version string: \"" + bad + "\"");
    }
}

TEST(Version, Requirement) {
    EXPECT_EQ(version::rqmt_validate("8.5"), "8.5");
    EXPECT_EQ(version::rqmt_validate("8.5-"), "8.5-");
    EXPECT_EQ(version::rqmt_validate("8.5-8.6"), "8.5-8.6");
    EXPECT_EQ(Message([] { version::rqmt_validate("8.5-8.6-9"); }), "Invalid version requirement: \"8.5-8.6-9\"");
    EXPECT_EQ(Message([] { version::rqmt_validate("-8.6"); }), "Invalid version string: \"\"");
    EXPECT_EQ(Message([] { version::rqmt_validate("8.5-9"); }), "Invalid version string: \"9\"");
}

TEST(Prepare, DirectivesInOrder) {
    std::string v = "  My App ";
    EXPECT_EQ(Message([&] { prepare("name", v, {prep::file()}); }),
              "Input \"name\" contains illegal characters or whitespace: \"My App\"");
    std::string empty;
    EXPECT_EQ(Message([&] { prepare("name", empty, {prep::file()}); }),
              "Input \"name\" contains illegal characters or whitespace: \"\"");
    EXPECT_EQ(Message([&] { prepare("name", empty, {prep::required(), prep::file()}); }),
              "Input \"name\" requires a non-empty value.");
    std::string words = "   two    words  ";
    EXPECT_EQ(prepare("d", words, {prep::required(), prep::tighten()}), "two words");
    EXPECT_EQ(words, "two words");
    std::string unicode = "Ünïcode-1.2_x";
    EXPECT_EQ(prepare("n", unicode, {prep::file()}), "Ünïcode-1.2_x");
    std::string kind = "zip";
    EXPECT_EQ(Message([&] { prepare("exetype", kind, {prep::oneof({"kit", "exe"})}); }),
              "Input \"exetype\" is not one of (kit, exe): \"zip\"");
    std::string list = "kit zip";
    EXPECT_EQ(Message([&] { prepare("types", list, {prep::listof({"kit", "exe"})}); }),
              "Input \"types\" isn't a list of (kit, exe): \"kit zip\"");
    std::string up = " abc ";
    EXPECT_EQ(prepare("u", up, {prep::toupper()}), "ABC");
}

TEST(Verxy, FirstTwoComponents) {
    EXPECT_EQ(verxy("8.6.2"), "8.6");
    EXPECT_EQ(verxy("8.6.2.1"), "8.6");
    EXPECT_EQ(verxy("8.6"), "8.6");
    EXPECT_EQ(verxy("8"), "8");
    EXPECT_EQ(verxy(""), "");
}
