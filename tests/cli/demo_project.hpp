// A small application project, shaped like the one "tavel new app demo demo"
// makes: project.tavel, the loader bin/demo.tcl, the package lib/app_demo and
// its suite test/app_demo, whose one test fails until it is fixed.
#pragma once

#include <filesystem>
#include <string>

#include "harness.hpp"

class DemoProjectTest : public CliTest {
protected:
    // The suite script that runs every other .test file of its directory.
    static constexpr const char* k_all_tests = R"tcl(if {[lsearch [namespace children] ::tcltest] == -1} {
    package require tcltest 2.3
    eval ::tcltest::configure $argv
}

::tcltest::configure  -testdir [file dirname [file normalize [info script]]]  -notfile all_tests.test

::tcltest::runAllTests
)tcl";

    // Writes the project into <root>/demo and makes it the current directory.
    void make_demo() {
        cd(root());
        write("demo/project.tavel", "project demo 0.0a0 \"Your project description\"\napp demo\n");
        // The loader reports where it runs and what it was given; the package
        // comes from TCLLIBPATH, which tavel sets for the child.
        write("demo/bin/demo.tcl", R"tcl(package require app_demo
app_demo::main $argv
)tcl");
        write("demo/lib/app_demo/pkgIndex.tcl",
              "package ifneeded app_demo 0.0a0 [list source [file join $dir pkgModules.tcl]]\n");
        write("demo/lib/app_demo/pkgModules.tcl", R"tcl(package provide app_demo 0.0a0
namespace eval ::app_demo {
    variable library [file dirname [info script]]
}
source [file join $::app_demo::library main.tcl]
)tcl");
        write("demo/lib/app_demo/main.tcl", R"tcl(namespace eval ::app_demo {
    namespace export main
}
proc ::app_demo::main {argv} {
    puts "pwd: [pwd]"
    foreach arg $argv {
        puts "arg: <$arg>"
    }
    puts "TCLLIBPATH: $::env(TCLLIBPATH)"
}
)tcl");
        write("demo/test/app_demo/all_tests.test", k_all_tests);
        set_dummy(false);
        cd(demo());
    }

    // The dummy test fails as generated ("false" where "true" is expected).
    void set_dummy(bool passing) {
        write(demo() + "/test/app_demo/app_demo.test", std::string(
                                                           R"tcl(if {[lsearch [namespace children] ::tcltest] == -1} {
    package require tcltest 2.3
    eval ::tcltest::configure $argv
}

namespace import ::tcltest::test

# Loaded by a path relative to the target directory.
source ../../lib/app_demo/pkgModules.tcl
namespace import ::app_demo::*

test dummy-1.1 {dummy test} -body {
    set a )tcl") + (passing ? "true" : "false") + R"tcl(
} -result {true}

::tcltest::cleanupTests
)tcl");
    }

    std::string demo() const { return root() + "/demo"; }

    // The test targets in the order the directory lists them, as the runner takes them.
    static StringList ListedTargets(const std::string& testdir) {
        StringList names;
        for (const auto& e : std::filesystem::directory_iterator(testdir)) {
            std::string name = e.path().filename().string();
            if (e.is_directory() && name[0] != '.') names.push_back(name);
        }
        return names;
    }
};
