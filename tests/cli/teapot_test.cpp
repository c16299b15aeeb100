// The teapot tool: the status report in each state of the default teapot, the
// repair with its script, and the listing.
#include <sys/stat.h>

#include <filesystem>

#include "fake_teacup.hpp"
#include "support/tcl.hpp"

namespace {

using TeapotTest = TeacupCliTest;

// Status() already ends its report with a blank line, so this text follows it directly. The two
// blanks after "shell." are part of the expected output.
const std::string k_ok_tail =
    "The local teapot is writable, and is properly linked\n"
    "to the default Tcl shell.  \n"
    "\n"
    "Everything appears to be OK.\n\n";
// The advice that both the unlinked and the unwritable states end with. The sentence that gives
// the reason comes before it and is supplied by each expectation.
const std::string k_fix_tail =
    "These problems need to be fixed.  Please execute \n"
    "'tavel teapot fix'; it will tell you precisely what you\n"
    "need to do.\n\n";

// "Linked?" is Yes only when both directions are linked, and each missing direction adds a line of
// its own. With (true, true, false) the report says Writable Yes, Linked No, and complains of the
// tclsh side alone.
std::string Status(const std::string& location, bool writable, bool teapot2shell, bool shell2teapot) {
    std::string out = "Teapot Status:\n    Location:  " + location + "\n    Writable?  " + (writable ? "Yes" : "No") +
                      "\n    Linked?    " + (teapot2shell && shell2teapot ? "Yes" : "No") + "\n";
    if (!teapot2shell) out += "      The teapot is not linked to the tclsh.\n";
    if (!shell2teapot) out += "      The tclsh is not linked to the teapot.\n";
    return out + "\n";
}

std::string Notice(const std::string& script) {
    return "Tavel has created a teapot repository in your home directory.\n"
           "It needs to be linked to the tclsh you are using; and it \n"
           "appears that this will require superuser privileges.  Tavel is\n"
           "about to write a bash script that you (or someone who has\n"
           "superuser privileges) can use to take care of this.\n"
           "\n"
           "The script is here:\n"
           "    " +
           script +
           "\n"
           "\n"
           "Run it, and then run 'tavel teapot' to check the results.\n\n";
}

}  // namespace

// The steps build on each other: each one changes the fake teacup's state that the earlier ones
// left.
TEST_F(TeapotTest, StatusInEachState) {
    std::string def = repo();
    expect({"teapot"}, 0,
           Status(def, true, false, false) + "The local teapot is not linked to the default Tcl shell.\n" + k_fix_tail);
    // A link has two halves. This record gives only the one from teapot to shell, so the verdict
    // stays "not linked".
    link_record("repo " + def + " shell " + tclsh());
    expect({"teapot"}, 0,
           Status(def, true, true, false) + "The local teapot is not linked to the default Tcl shell.\n" + k_fix_tail);
    link_record("shell " + tclsh() + " repo " + def);
    expect({"teapot"}, 0, Status(def, true, true, true) + k_ok_tail);
    expect({"teapot", "fix"}, 0, "Everything appears to be OK already.\n\n");
    // With nothing to repair, fix must leave behind neither a script nor a teapot of its own.
    EXPECT_FALSE(file_exists(appdata("fixteapot")));
    EXPECT_FALSE(file_exists(appdata("teapot")));

    // A default teapot that does not exist cannot be written.
    std::string gone = root() + "/gone";
    // The link records above name the first teapot, so this one counts as unlinked both ways.
    repo({}, gone);
    std::filesystem::remove_all(gone);
    expect({"teapot"}, 0,
           Status(gone, false, false, false) + "The local teapot is not writable.\n" +
               "You need to create and link a teapot in your home\ndirectory.\n" + k_fix_tail);
    // This path was never created either, but because it is tavel's own teapot the advice changes
    // from creating one to making it writable.
    writefile(fake("default"), appdata("teapot") + "\n");
    expect({"teapot"}, 0,
           Status(appdata("teapot"), false, false, false) + "The local teapot is not writable.\n" +
               "You are using a teapot in your home directory;\nyou will need to make it writable.\n" + k_fix_tail);
}

TEST_F(TeapotTest, FixCreatesTheTeapotAndWritesTheScriptOnce) {
    repo();
    ::setenv("USER", "dev", 1);
    std::string own = appdata("teapot");
    expect({"teapot", "fix"}, 0,
           "Creating " + own + "...\nRepository created at " + own + "\nOK.\n" + Notice(appdata("fixteapot")));
    EXPECT_TRUE(is_regular_file(own + "/teapot.fake"));
    std::string script = appdata("fixteapot");
    // Every path and the user name stand in single quotes, so that the shell takes each as one
    // word.
    EXPECT_EQ(read(script), std::string("'") + teacup() + "' default '" + own + "'\n'" + teacup() + "' link make '" +
                                own + "' '" + tclsh() + "'\nchown -R 'dev' '" + root() +
                                "/home/.teapot'\nchown -R 'dev' '" + own + "'\n");
    struct stat st {};
    ASSERT_EQ(::stat(script.c_str(), &st), 0);
    // The mask 0111 covers the execute bits of owner, group and others. None may be set, so the
    // script has to be handed to a shell.
    EXPECT_EQ(st.st_mode & 0111, 0u);

    // Again: the teapot exists, so only the notice; the unchanged script is not touched.
    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Set an hour back, the time would visibly jump forward if the second run wrote the file
    // again.
    std::filesystem::last_write_time(script, old);
    expect({"teapot", "fix"}, 0, Notice(script));
    EXPECT_EQ(std::filesystem::last_write_time(script), old);

    // Running the script makes tavel's teapot the default and links it both ways.
    ASSERT_EQ(run({"/usr/bin/env", "PATH=/usr/bin:/bin", "sh", "-c", "sed '/^chown/d' \"$0\" | bash", script}).status,
              0);
    // The chown lines were filtered out because they depend on a user "dev"; the two teacup
    // commands alone bring about this state.
    expect({"teapot"}, 0, Status(own, true, true, true) + k_ok_tail);
}

TEST_F(TeapotTest, TheScriptQuotesHostileNamesAndPaths) {
    repo();
    // The first quote would end the script's own quoting if it were not escaped. The touch
    // commands behind it, plain, in $() and in backticks, would then each leave a file.
    std::string hostile_user = "x'; touch pwned-user; echo '$(touch pwned-subst) `touch pwned-tick`";
    std::string data = root() + "/my data; touch pwned-dir $(touch pwned-dir2) 'q' \"d\"";
    ::setenv("USER", hostile_user.c_str(), 1);
    ::setenv("TAVEL_APP_DATA", data.c_str(), 1);
    RunResult r = tavel({"teapot", "fix"});
    ASSERT_EQ(r.status, 0) << r.out;
    make_directories(root() + "/home/.teapot");
    // The touch commands name relative files, so any that ran would show up in this directory's
    // listing.
    cd(root() + "/home");
    RunResult ran = run({"/usr/bin/env", "PATH=/usr/bin:/bin", "bash", data + "/fixteapot"});
    // chown is refused the strange user; nothing else runs.
    EXPECT_NE(ran.err.find("chown: invalid user"), std::string::npos) << ran.err;
    StringList left;
    for (const auto& entry : std::filesystem::directory_iterator(root() + "/home"))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, StringList{".teapot"});
    EXPECT_EQ(readfile(fake("default")), data + "/teapot\n");
    // Merged as a Tcl list, the path is a single element, which shows that teacup received it as
    // one argument.
    EXPECT_EQ(log().back(), tcl::merge({"link", "make", data + "/teapot", tclsh()}));
}

TEST_F(TeapotTest, FixWithoutAUserNameFailsAfterCreatingTheTeapot) {
    repo();
    // All three go, since any one left over from the caller's environment could supply a name.
    for (const char* var : {"USER", "USERNAME", "LOGNAME"}) ::unsetenv(var);
    std::string own = appdata("teapot");
    expect({"teapot", "fix"}, 1,
           "Creating " + own + "...\nRepository created at " + own +
               "\nOK.\n"
               "Tavel cannot determined your user name; none of the usual\n"
               "environment variables are set.  Please set USER to your\n"
               "user name, and try again.\n");
    EXPECT_FALSE(file_exists(appdata("fixteapot")));
    ::setenv("LOGNAME", "viaLogname", 1);
    // The teapot from the failed run is still there, and LOGNAME alone is now enough to finish the
    // repair.
    ASSERT_EQ(tavel({"teapot", "fix"}).status, 0);
    EXPECT_NE(read(appdata("fixteapot")).find("chown -R 'viaLogname' '" + own + "'\n"), std::string::npos);
}

TEST_F(TeapotTest, ListShowsTheDefaultTeapotWithHeaders) {
    repo();
    expect({"teapot", "list"}, 0, "\nThe teapot is empty.\n\n");
    repo({{"snit", "2.3.2"}, {"tcllib", "1.21"}});
    // A column is as wide as its longest cell or header: Name takes 6 from "tcllib", Version 7
    // from its header. The last column is padded too, "tcl" to 8.
    expect({"teapot", "list"}, 0,
           "\n"
           "Entity Type Name   Version Platform\n"
           "----------- ------ ------- --------\n"
           "package     snit   2.3.2   tcl     \n"
           "package     tcllib 1.21    tcl     \n\n");
    EXPECT_EQ(log().back(), "list --as csv --at-default");
}

// Mistakes in the command line exit with 2, while a repair that fails, as without a user name,
// exits with 1.
TEST_F(TeapotTest, Errors) {
    expect({"teapot", "frob"}, 2, "Unknown subcommand: \"tavel teapot frob\"\n");
    expect({"teapot", "fix", "now"}, 2, "Usage: tavel teapot ?<subcommand>?\n");
}
