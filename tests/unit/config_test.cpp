// The configuration store: its parameters, loading at start-up, saving.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "app/settings/config.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "test_support.hpp"

namespace {

// Points the store at a directory of the test's own, so no test reads or writes the user's
// configuration. Each test calls config::init itself, after any file it wants loaded is in place.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = os::getenv("TAVEL_APP_DATA");
        // The directory is only named, not made: the tests check that init leaves it absent and
        // that save creates it.
        os::setenv("TAVEL_APP_DATA", dir_ + "/appdata");
    }
    void TearDown() override {
        // The store outlives the fixture, so its parameters would otherwise still be defined in
        // the next test.
        config::cleanup();
        os::setenv("TAVEL_APP_DATA", saved_);
    }
    std::string file() const { return dir_ + "/appdata/tavel.config"; }

    // Must stay declared before dir_, which is initialized from it.
    ScopedTempDir tmp_;
    const std::string dir_ = tmp_.path();

private:
    std::string saved_;
};

// The saved text without its time line.
std::string Masked(const std::string& text) {
    StringList lines = split(text, '\n');
    // The time stands on the second line; a text of one line is returned as it is.
    if (lines.size() > 1) lines[1] = "# <time>";
    return join(lines, "\n");
}

}  // namespace

TEST_F(ConfigTest, InitDefinesTheHelpersEmpty) {
    config::init();
    EXPECT_EQ(config::names(), (StringList{"helper.basekit.tcl", "helper.basekit.tk", "helper.tclapp", "helper.tclsh",
                                           "helper.teacup", "helper.teapot-pkg", "helper.tkcon", "package.sources"}));
    for (const auto& name : config::names()) {
        EXPECT_EQ(config::get(name), "");
        EXPECT_EQ(config::getdefault(name), "");
    }
    EXPECT_EQ(config::names("helper.basekit.*"), (StringList{"helper.basekit.tcl", "helper.basekit.tk"}));
    EXPECT_EQ(config::file(), file());
    EXPECT_FALSE(file_exists(dir_ + "/appdata"));  // nothing written by init

    config::cleanup();
    EXPECT_FALSE(config::exists("helper.tclsh"));
    // Reading an undefined name gives "" and no error, so only exists tells it from an empty
    // parameter.
    EXPECT_EQ(config::get("helper.tclsh"), "");
}

TEST_F(ConfigTest, SaveCreatesTheDirectoryAndWritesOnlySetValues) {
    config::init();
    config::set("helper.tclsh", "/x");
    config::set("helper.tkcon", "/opt/my tools/tkcon");
    config::save();
    // A value with a blank is braced as a Tcl list element, so the line still reads as three
    // words. The six parameters left empty get no line.
    EXPECT_EQ(Masked(readfile(file())), R"(# Parameter values
# <time>

parm helper.tclsh       /x
parm helper.tkcon       {/opt/my tools/tkcon}

# End of file
)");

    config::set("helper.tclsh", "");
    config::save();
    EXPECT_EQ(readfile(file()).find("helper.tclsh"), std::string::npos);

    // Values come back in a new run; a blank inside survives the round trip.
    config::cleanup();
    // The cleanup dropped the values in memory, so what is read next comes from the file.
    config::init();
    EXPECT_EQ(config::get("helper.tkcon"), "/opt/my tools/tkcon");
    EXPECT_EQ(config::get("helper.tclsh"), "");
}

TEST_F(ConfigTest, InitLoadsForgivinglyButNotABrokenFile) {
    // The unknown name comes first, so that finding helper.teacup set shows that loading went on
    // past it.
    writefile(file(), "parm helper.nonsense /y\nparm helper.teacup /t\n");
    config::init();
    EXPECT_EQ(config::get("helper.teacup"), "/t");
    EXPECT_FALSE(config::exists("helper.nonsense"));
    try {
        config::set("helper.nonsense", "1");
        // Reached only when set raises nothing; without it the test would then pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.is(tier::k_invalid));
        EXPECT_EQ(e.message(), "No such parameter: helper.nonsense");
    }

    config::cleanup();
    // Forgiving covers unknown names, not a line with the wrong number of words: here the value is
    // missing.
    writefile(file(), "parm helper.teacup\n");
    try {
        config::init();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        // The user's file, shown to the user with what to do about it.
        EXPECT_EQ(e.code(), tier::k_fatal);
        EXPECT_EQ(e.message().rfind("Error, wrong # args: should be \"parm name value\", in \"", 0), 0u) << e.message();
        EXPECT_TRUE(ends_with(e.message(),
                              "\nCorrect the file (each line reads \"parm <name> <value>\") or remove it;\n"
                              "\"tavel config set\" writes a new one."))
            << e.message();
    }
}

TEST_F(ConfigTest, DirectoryInPlaceOfTheFileIsNotLoaded) {
    // Makes a directory at the path of the configuration file itself; init must neither fail on it
    // nor take values from it.
    make_directories(file());
    config::init();
    EXPECT_EQ(config::get("helper.tclsh"), "");
}
