// Installing tavel: the install rules, the Debian package (checked with dpkg
// and lintian), the manual pages (checked with groff and man, and against the
// texts that tavel itself prints).
#include "harness.hpp"

#include <sys/stat.h>

#include <set>

#include "common/build_tree.hpp"
#include "support/files.hpp"
#include "support/platform.hpp"

namespace {

// The page as the build tree holds it, uncompressed. The install test compares the gzipped copies
// with this same file.
std::string ManPage(const std::string& name) { return BuildDir() + "/man/" + name; }

// Whitespace runs become one blank, and the characters that roff uses for
// hyphens, minus signs and bullets become the plain ones of the console texts.
std::string Words(const std::string& text) {
    std::string plain = text;
    // A text search needs both sides to agree byte for byte, so rendered pages and console texts
    // go through the same mapping. The characters replaced here take several bytes each in UTF-8,
    // which is why whole strings are replaced and not single chars.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\u2212", "-"}, {"\u2010", "-"}, {"\u2022", "*"}, {"\u2019", "'"}, {"\u2018", "`"}}) {
        plain = replace_all(plain, from, to);
    }
    std::string out;
    // A blank that is still owed. It is written only ahead of the next visible character, and only
    // once something stands before it, so whitespace at either end vanishes: " a \n\t b " becomes
    // "a b".
    bool blank = false;
    for (char c : plain) {
        if (c == ' ' || c == '\n' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Drops the first `n` lines.
std::string DropLines(const std::string& text, int n) {
    // `pos` is the start of the first line kept. For "a\nb\nc" and n = 2 it goes 0, 2, 4 and "c"
    // is left. A text with fewer than `n` newlines sends it to npos, which ends the loop and gives
    // an empty string.
    size_t pos = 0;
    for (int i = 0; i < n && pos != std::string::npos; ++i) {
        pos = text.find('\n', pos);
        if (pos != std::string::npos) ++pos;
    }
    return pos == std::string::npos ? std::string() : text.substr(pos);
}

}  // namespace

// Compares what is built and installed with what tavel itself prints. The helpers cache nothing
// and start their programs on each call, so the page tests render once and keep the text in a
// local variable.
class PackageTest : public CliTest {
protected:
    // For commands that need a pipe. The shell parses the string, so callers put single quotes
    // around paths, and the status is that of the last program in the pipe.
    RunResult sh(const std::string& command) { return run({"sh", "-c", command}); }

    // A page as man shows it, without fonts.
    std::string Rendered(const std::string& page) {
        // The options after -P go to groff's terminal driver and turn off colour escapes and the
        // overstriking used for bold and underline. With those in the output, a plain search for a
        // phrase would miss text set in another font. UTF-8 output brings typographic hyphens and
        // quotes, which Words() turns back.
        RunResult r = run({"groff", "-man", "-Tutf8", "-P-cbou", page});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    std::string Version() {
        // "Tavel " is 6 characters long, so the version runs from index 6 up to the colon. In
        // "Tavel 0.3.0: ..." the colon is at 11, which leaves 5 characters, "0.3.0".
        std::string first = split(tavel({"version"}).out, '\n').at(0);  // "Tavel 0.3.0: ..."
        return first.substr(6, first.find(':') - 6);
    }
};

// Builds the .deb from the build tree, then checks it from the outside in: its control fields, its
// list of files, the extracted programs and what they link, and last lintian's verdict. The later
// steps use `deb`, `fields` and `kit_suffix` from the earlier ones, so the order matters.
TEST_F(PackageTest, DebianPackageInstallsARunnableTavel) {
    RunResult r = run({"cpack", "-G", "DEB", "--config", BuildDir() + "/CPackConfig.cmake", "-B", root() + "/out"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string arch = trim(run({"dpkg", "--print-architecture"}).out);
    // Debian's file name pattern, name_version_architecture. The version comes from the program's
    // own output, so a package made with another version is not found here.
    std::string deb = root() + "/out/tavel_" + Version() + "_" + arch + ".deb";
    ASSERT_TRUE(is_regular_file(deb)) << r.out;

    // Asked for several fields, dpkg-deb prints each with its name in front. The indexes below
    // rely on the lines coming out in the order of this list, so a new field belongs at the end or
    // the indexes have to move.
    r = run({"dpkg-deb", "-f", deb, "Package", "Version", "Section", "Maintainer", "Depends", "Recommends", "Suggests",
             "Homepage"});
    EXPECT_EQ(r.status, 0);
    StringList fields = split(r.out, '\n');
    // An assertion that ends the test, because the lines below index up to fields[7].
    ASSERT_GE(fields.size(), 8u) << r.out;
    EXPECT_EQ(fields[0], "Package: tavel");
    EXPECT_EQ(fields[1], "Version: " + Version());
    EXPECT_EQ(fields[2], "Section: devel");
    EXPECT_TRUE(starts_with(fields[3], "Maintainer: tavel ")) << fields[3];
    // The package that has tclsh under that name, besides what the program and
    // its basekits link (computed from them).
    EXPECT_TRUE(starts_with(fields[4], "Depends: tcl, ")) << fields[4];
    EXPECT_NE(fields[4].find("libc6 (>= "), std::string::npos) << fields[4];
    EXPECT_EQ(fields[5], "Recommends: tcllib, libtk8.6, tkcon, xvfb");
    EXPECT_EQ(fields[6], "Suggests: tklib");
    // The version and home page are the ones that tavel version prints.
    EXPECT_NE(tavel({"version"}).out.find("\nHome Page: " + fields[7].substr(10) + "\n"), std::string::npos)
        << fields[7];
    // Each named package is one of Debian's (scripts/install-deps installs
    // them all here), and Depends holds what dpkg-shlibdeps finds that the
    // installed program and basekits link, with the same versions.
    for (const std::string name : {"tcl", "tcllib", "libtk8.6", "tkcon", "xvfb", "tklib"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run({"dpkg-query", "-W", name}).status, 0);
    }

    // The sixth column of the listing is the path, and names that end in a slash are directories.
    // The whole output is compared below, so a file too many fails the test just as a missing one
    // does, and the expected names have to stand in sorted order.
    r = sh("dpkg-deb -c '" + deb + "' | awk '{print $6}' | grep -v '/$' | sort");
    const std::string kits = "./usr/lib/tavel/basekits/application-base-";
    // The suffixes end in a newline, so each basekit name joined from `kits`, a kind and a suffix
    // is a full line of the expected listing.
    const std::string kit_suffix = "-thread-" TAVEL_TCL_PATCHLEVEL "-" + platform::identify() + "\n";
    // The Windows basekits, where they are built, come with the others.
#ifdef TAVEL_WIN_TCL_PATCHLEVEL
    const std::string win_suffix = "-thread-" TAVEL_WIN_TCL_PATCHLEVEL "-win32-x86_64.exe\n";
#else
    // An empty suffix stands for basekits that this build does not have. The lambda below then
    // adds no line at all, rather than a name cut short.
    const std::string win_suffix;
#endif
    auto windows = [&](const char* kind) { return win_suffix.empty() ? "" : kits + kind + win_suffix; };
    // So do the Tcl 9 ones.
#ifdef TAVEL_TCL9_PATCHLEVEL
    const std::string tcl9_suffix = "-thread-" TAVEL_TCL9_PATCHLEVEL "-" + platform::identify() + "\n";
#else
    const std::string tcl9_suffix;
#endif
#ifdef TAVEL_WIN_TCL9_PATCHLEVEL
    const std::string win9_suffix = "-thread-" TAVEL_WIN_TCL9_PATCHLEVEL "-win32-x86_64.exe\n";
#else
    const std::string win9_suffix;
#endif
    auto tcl9 = [&](const char* kind) {
        return (tcl9_suffix.empty() ? "" : kits + kind + tcl9_suffix) +
               (win9_suffix.empty() ? "" : kits + kind + win9_suffix);
    };
    EXPECT_EQ(r.out, "./usr/bin/tavel\n" + kits + "tcl" + kit_suffix + windows("tcl") + tcl9("tcl") + kits + "tk" +
                         kit_suffix + windows("tk") + tcl9("tk") +
                         "./usr/share/bash-completion/completions/tavel\n"
                         "./usr/share/doc/tavel/changelog.gz\n"
                         "./usr/share/doc/tavel/copyright\n"
                         "./usr/share/fish/vendor_completions.d/tavel.fish\n"
                         "./usr/share/man/man1/tavel.1.gz\n"
                         "./usr/share/man/man5/tavel.5.gz\n"
                         "./usr/share/zsh/vendor-completions/_tavel\n");

    std::string inst = root() + "/inst";
    // Only unpacks the files under the test's root: nothing is registered with the system's dpkg
    // and no maintainer script runs.
    ASSERT_EQ(run({"dpkg", "-x", deb, inst}).status, 0);
    // With -O the result goes to standard output as "shlibs:Depends=..." instead of into a
    // substvars file. Each -e names one executable to scan.
    StringList shlibdeps{"dpkg-shlibdeps", "-O", "-e" + inst + "/usr/bin/tavel"};
    for (const char* kind : {"tcl", "tk"})
        shlibdeps.push_back("-e" + inst + "/usr/lib/tavel/basekits/application-base-" + kind +
                            kit_suffix.substr(0, kit_suffix.size() - 1));
    // dpkg-shlibdeps reads debian/control below the current directory and stops without it, so a
    // minimal one is enough.
    write("debian/control", "Source: tavel\n\nPackage: tavel\nArchitecture: any\n");
    r = run(shlibdeps);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(starts_with(r.out, "shlibs:Depends=")) << r.out;
    StringList depends = split(fields[4].substr(std::string("Depends: ").size()), ',');
    for (auto& dep : depends) dep = trim(dep);
    // Checked in one direction only: what the programs link has to be in Depends, while Depends
    // may hold more, such as tcl. Entries are compared whole, with their version bound, so both
    // lists are split at commas and trimmed first.
    for (auto dep : split(trim(r.out.substr(std::string("shlibs:Depends=").size())), ',')) {
        dep = trim(dep);
        EXPECT_TRUE(contains(depends, dep)) << dep << " is not in " << fields[4];
    }
    // The loop above passes for a list of any length, even one that lacks a library, so these
    // names are looked for in the scan's own output.
    for (const char* lib : {"libx11-6", "libxft2", "zlib1g"}) EXPECT_NE(r.out.find(lib), std::string::npos) << r.out;
    for (const StringList& args : {StringList{"help"}, StringList{"version"}, StringList{"help", "test"}}) {
        SCOPED_TRACE(args[0]);
        // Runs the program from the extracted tree and expects the same text that tavel prints in
        // the tests.
        RunResult installed = run([&] {
            StringList argv{inst + "/usr/bin/tavel"};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
        }());
        EXPECT_EQ(installed.status, 0);
        EXPECT_EQ(installed.out, tavel(args).out);
    }
    r = run({"readelf", "-S", "-W", inst + "/usr/bin/tavel"});
    // Stripping keeps .dynsym, which the dynamic loader needs, so .symtab is the section that
    // tells a stripped program from an unstripped one.
    EXPECT_EQ(r.out.find(".symtab"), std::string::npos) << "not stripped";
    EXPECT_EQ(r.out.find(".debug_"), std::string::npos) << "carries debug information";

    // Root is told about once, by a warning; only errors count.
    r = run({"lintian", "--allow-root", "--fail-on", "error", deb});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("E: "), std::string::npos) << r.out;
}

// zlib and the math library are opened when first called, not by the dynamic
// loader at every start.
TEST_F(PackageTest, ProgramStartsWithTheCLibraryAlone) {
    // The dynamic section lists each library that the loader must open, with its name in brackets.
    // Finding libc proves that the listing is real; the names without a closing bracket match any
    // version of the library.
    RunResult r = run({"readelf", "-d", "-W", TAVEL_BINARY});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[libc.so.6]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[libz.so"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[libm.so"), std::string::npos) << r.out;
}

TEST_F(PackageTest, InstallPutsTheStrippedProgramPagesAndCompletionUnderThePrefix) {
    // A prefix below the test's root, so that the install can be looked at without touching the
    // machine's own /usr/local.
    std::string prefix = root() + "/usr/local";
    RunResult r = run({"cmake", "--install", BuildDir(), "--prefix", prefix});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((prefix + "/bin/tavel").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(run({"readelf", "-S", "-W", prefix + "/bin/tavel"}).out.find(".symtab"), std::string::npos);
    EXPECT_EQ(run({prefix + "/bin/tavel", "version"}).out, tavel({"version"}).out);
    EXPECT_EQ(sh("zcat '" + prefix + "/share/man/man1/tavel.1.gz'").out, read(ManPage("tavel.1")));
    EXPECT_EQ(sh("zcat '" + prefix + "/share/man/man5/tavel.5.gz'").out, read(ManPage("tavel.5")));
    // The bash completion is compared with the file in the source tree, the zsh and fish ones with
    // files in the build tree.
    EXPECT_EQ(read(prefix + "/share/bash-completion/completions/tavel"), read(source_path("completion/tavel")));
    EXPECT_EQ(read(prefix + "/share/zsh/vendor-completions/_tavel"), read(BuildDir() + "/completion/_tavel"));
    EXPECT_EQ(read(prefix + "/share/fish/vendor_completions.d/tavel.fish"),
              read(BuildDir() + "/completion/tavel.fish"));
}

TEST_F(PackageTest, ManPagesFormatWithoutWarnings) {
    for (const std::string page : {"tavel.1", "tavel.5"}) {
        SCOPED_TRACE(page);
        // -ww turns on all warnings and -z drops the formatted output. Warnings leave the exit
        // status at 0, so it is the empty error stream that shows there were none.
        RunResult r = run({"groff", "-ww", "-z", "-man", ManPage(page)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // What lintian runs.
        r = run({"env", "LC_ALL=C.UTF-8", "MANROFFSEQ=", "MANWIDTH=80", "man", "--warnings", "-E", "UTF-8", "-l",
                 "-Tutf8", "-Z", ManPage(page)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

// Takes the list of tools from `tavel help`, then looks for each tool's summary, usage and help
// text in the rendered page. Text changed in the program alone therefore fails here.
TEST_F(PackageTest, ToolsPageShowsWhatTavelHelpPrints) {
    std::string page = Words(Rendered(ManPage("tavel.1")));
    StringList tools;
    for (const auto& line : split(tavel({"help"}).out, '\n')) {
        // Only lines with " - " name a tool. A line "  name - Text" gives the name "name" and,
        // from dash + 3, "Text"; the page has to show them next to each other as "name Text".
        size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::string name = trim(line.substr(0, dash));
        tools.push_back(name);
        SCOPED_TRACE(name);
        // The tool list's line, then the tool's own section.
        EXPECT_NE(page.find(Words(name + " " + line.substr(dash + 3))), std::string::npos);
        if (name == "help") {
            // Its topic is the tool list, and its help text says only that
            // it has none; the usage line is the one that errors show.
            std::string usage = tavel({"help", "a", "b"}).out.substr(std::string("Usage: ").size());
            EXPECT_NE(page.find(Words(name + " " + usage)), std::string::npos) << usage;
            continue;
        }
        RunResult help = tavel({"help", name});
        ASSERT_EQ(help.status, 0);
        // The second line of a tool's help is its usage. The text proper starts after the third
        // line, hence the 3 given to DropLines().
        std::string usage = trim(split(help.out, '\n').at(1));
        EXPECT_NE(page.find(Words(name + " " + usage)), std::string::npos) << usage;
        std::string text = Words(DropLines(help.out, 3));
        // An empty string is found in any page, so without this check a tool with no help text
        // would pass the search below.
        EXPECT_FALSE(text.empty());
        EXPECT_NE(page.find(text), std::string::npos) << text;
    }
    // Has to change along with the number of tools. It also fails if the lines of the list no
    // longer contain " - ", in which case the loop would have checked nothing.
    EXPECT_EQ(tools.size(), 18u);
    for (const char* topic : {"-verbose", "TAVEL_APP_DATA", "TAVEL_TEST_JOBS", "TAVEL_TEST_REPORT", "TAVEL_BASEKIT_DIR",
                              "lib/tavel/basekits/", "USER SCRIPTS", "EXIT STATUS", "FILES"}) {
        EXPECT_NE(page.find(topic), std::string::npos) << topic;
    }
}

// Writes each statement with no arguments, so that tavel answers with its complaint about them,
// and looks for that wording in the page.
TEST_F(PackageTest, ProjectFilePageGivesEachStatementsArgumentsAsTavelReportsThem) {
    std::string page = Words(Rendered(ManPage("tavel.5")));
    for (const std::string statement : {"project", "homepage", "app", "provide", "require", "dist"}) {
        SCOPED_TRACE(statement);
        write("project.tavel", statement + "\n");
        RunResult r = tavel({"info"});
        const std::string prefix = "Error in project.tavel: ";
        // Ends the test when the prefix is missing, since the text after it is cut out by length
        // below.
        ASSERT_TRUE(starts_with(r.out, prefix)) << r.out;
        std::string reason = split(r.out, '\n').at(0).substr(prefix.size());
        EXPECT_NE(page.find(Words(reason)), std::string::npos) << r.out;
    }
    write("project.tavel", "# nothing\n");
    // A file with only a comment has no project statement. Here the whole output is searched for,
    // not just the part after the prefix.
    EXPECT_NE(page.find(Words(tavel({"info"}).out)), std::string::npos);
}

// Every reason the page lists is what tavel prints for such a file, and a file
// that Tcl itself rejects is reported as the page says.
TEST_F(PackageTest, ProjectFilePageTellsHowEachKindOfErrorIsReported) {
    std::string page = Words(Rendered(ManPage("tavel.5")));
    // A valid first statement for the cases whose error lies in a later one. Written twice, it is
    // itself the case of two project statements.
    const std::string p = "project x 1.0 d\n";
    struct Case {
        std::string file, first_line;
    };
    const std::vector<Case> cases{
        {"set a 1\n", "Error in project.tavel: invalid command name \"set\""},
        {p + p, "Error in project.tavel: Multiple \"project\" statements in file"},
        {p + "dist install a\ndist install b\n", "Error in project.tavel: Duplicate distribution: \"install\""},
        {p + "require a 1 -global\n", "Error in project.tavel: Unknown option: \"-global\""},
        {"project \"\" 1.0 d\n", "Error in project.tavel: Input \"project\" requires a non-empty value."},
        {p + "app a/b\n", "Error in project.tavel: Input \"name\" contains illegal characters or whitespace: \"a/b\""},
        {p + "app a -exetype zip\n", "Error in project.tavel: Input \"exetype\" is not one of (kit, exe): \"zip\""},
        {"project x 8 d\n", "Error in project.tavel: Invalid version string: \"8\""},
        {p + "require a 8.5-8.6-9\n", "Error in project.tavel: Invalid version requirement: \"8.5-8.6-9\""},
        // Tcl's parser and variable lookup, reported the same way.
        {p + "app {a\n", "Error in project.tavel: missing close-brace"},
        {p + "app \"a\n", "Error in project.tavel: missing \""},
        {p + "app a [\n", "Error in project.tavel: missing close-bracket"},
        {p + "app {a}b\n", "Error in project.tavel: extra characters after close-brace"},
        {"project x 1.0 $d\n", "Error in project.tavel: can't read \"d\": no such variable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case replaces the file that the one before it left.
        write("project.tavel", c.file);
        RunResult r = tavel({"info"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(split(r.out, '\n').at(0), c.first_line);
        // Then the place: the last statement of each file.
        EXPECT_TRUE(starts_with(split(r.out, '\n').at(1), "    at line ")) << r.out;
        // Cuts at the first ": ", the one after the file name, so colons within the reason stay:
        // "Error in project.tavel: Unknown option: \"-global\"" leaves "Unknown option:
        // \"-global\"". The page is searched for the reason alone.
        const std::string reason = c.first_line.substr(c.first_line.find(": ") + 2);
        EXPECT_NE(page.find(Words(reason)), std::string::npos) << reason;
    }
}
