// A run whose project file, library directory, generated files and tavel
// itself are as a full run left them answers from the project cache instead
// of formatting the generated files again; whatever changed among those,
// the next run sees and brings in step.
#include "harness.hpp"

#include <unistd.h>

#include "common/stamps.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

class GeneratedCacheTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ASSERT_EQ(tavel({"new", "app", "demo", "demo"}).status, 0);
        cd("demo");
        top = root() + "/demo";
        // A package that the project does not require: every run warns of it.
        std::string modules = "lib/app_demo/pkgModules.tcl";
        write(modules,
              replace_all(read(modules), "# -tavel-require-end", "package require ghost 1.0\n# -tavel-require-end"));
    }

    // Runs tavel info until a run leaves a new record in the project cache
    // (the run after the one that last wrote anything, once what it wrote
    // has settled), and returns what the runs printed, which must not differ.
    std::string warm() {
        ::unlink(cache().c_str());
        std::string first;
        for (int run = 0; run < 5; ++run) {
            Settle();
            RunResult r = tavel({"info"});
            EXPECT_EQ(r.status, 0) << r.out;
            if (run == 0) first = r.out;
            EXPECT_EQ(r.out, first);
            if (record().find("generated " + top + "\t") != std::string::npos) return first;
        }
        ADD_FAILURE() << "no record of the generated files in the project cache:\n" << record();
        return first;
    }

    std::string record() { return file_exists(cache()) ? read(cache()) : std::string(); }
    std::string cache() { return root() + "/appdata/temp/projects.cache"; }

    std::string top;

private:
    // Waits until the clock has moved past the last change in the tree, so
    // that the files count as settled; no more than that.
    void Settle() {
        std::string probe = root() + "/settle";
        write(probe, "");
        ASSERT_TRUE(WaitForSettledStamp(probe));
        ::unlink(probe.c_str());
    }
};

const char* const k_warning =
    "Warning: %top/lib/app_demo/pkgModules.tcl \n"
    "requires package \"ghost\", but \"ghost\" is\n"
    "not required in project.tavel.\n"
    "\n";

}  // namespace

TEST_F(GeneratedCacheTest, AWarmRunAnswersFromTheRecordItKept) {
    std::string out = warm();
    EXPECT_NE(out.find(replace_all(k_warning, "%top", top)), std::string::npos) << out;
    // What the record says is what the run prints: it formats nothing.
    write(cache(), replace_all(record(), "not required in project.tavel.", "not required (kept)."));
    RunResult r = tavel({"info"});
    EXPECT_NE(r.out.find("not required (kept).\n"), std::string::npos) << r.out;

    // A damaged cache is no record.
    write(cache(), "stampcache 1\ngenerated " + top + "\tbroken\n");
    r = tavel({"info"});
    EXPECT_EQ(r.out, out);
}

TEST_F(GeneratedCacheTest, EveryChangeToWhatTheFilesAreMadeFromIsSeen) {
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> check;
    };
    const std::string loader = "bin/demo.tcl";
    std::string in_step;
    const Case cases[] = {
        {"a loader's block edited by hand",
         [&] {
             in_step = read(loader);
             write(loader, replace_all(in_step, "package require Tcl ", "package require Tcl 8.4 ;# "));
         },
         [&] { EXPECT_EQ(read(loader), in_step); }},
        {"a generated file removed", [&] { ::unlink("lib/tavelinfo/tavelinfo.tcl"); },
         [&] { EXPECT_TRUE(file_exists("lib/tavelinfo/tavelinfo.tcl")); }},
        {"a package added to lib",
         [&] { write("lib/extra/pkgIndex.tcl", "# -tavel-ifneeded-begin\n# -tavel-ifneeded-end\n"); },
         [&] {
             EXPECT_EQ(
                 read("lib/extra/pkgIndex.tcl"),
                 "# -tavel-ifneeded-begin\npackage ifneeded extra 0.0a0 [list source -encoding utf-8 [file join $dir "
                 "pkgModules.tcl]]\n# -tavel-ifneeded-end\n");
         }},
        {"the project file's version changed",
         [&] { write("project.tavel", replace_all(read("project.tavel"), "0.0a0", "2.1")); },
         [&] {
             EXPECT_NE(read("lib/app_demo/pkgIndex.tcl").find("package ifneeded app_demo 2.1 "), std::string::npos);
             EXPECT_NE(read("lib/tavelinfo/tavelinfo.tcl").find("version 2.1"), std::string::npos);
         }},
        {"the warned-of package now required",
         [&] { write("project.tavel", read("project.tavel") + "require ghost 1.0\n"); },
         [&] {
             RunResult r = tavel({"info"});
             EXPECT_EQ(r.out.find("Warning:"), std::string::npos) << r.out;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        warm();
        c.change();
        RunResult r = tavel({"info"});
        EXPECT_EQ(r.status, 0) << r.out;
        c.check();
    }
}
