// zlib and the math library, opened on first use: every function that Tcl
// and tavel call reaches its own library, with the same results as in the
// real tclsh, which the dynamic loader links with both.
#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/tcl.hpp"
#include "support/text.hpp"
#include "test_support.hpp"

namespace {

// One line per function, each result written in full (doubles through Tcl's
// shortest form, compressed data in hex), so that a function reaching the
// wrong entry point shows as a line that differs.
const char* const k_script = R"tcl(
set out {}
foreach f {acos asin atan cos cosh exp log log10 sin sinh sqrt tan tanh} {
    lappend out "$f [expr "${f}(0.375)"] [expr "${f}(0.8125)"]"
}
foreach f {atan2 fmod hypot pow} {
    lappend out "$f [expr "${f}(2.5, 0.75)"] [expr "${f}(-7.0, 3.0)"]"
}
#Parsing and printing doubles and bignums(frexp, ldexp), round(modf).
lappend out "doubles [expr {2**70 * 1.5}] [expr {1.0 / 3}] [expr {double(2**1000 / 3)}]"
lappend out "round [expr {round(2.5)}] [expr {round(-3.5)}] [expr {int(-7.75)}] [expr {entier(1e20)}]"

set data [string repeat "lazy libraries, opened on first use; " 300]
lappend out "crc32 [zlib crc32 $data] [zlib crc32 abc 12345]"
lappend out "adler32 [zlib adler32 $data] [zlib adler32 abc 12345]"
foreach kind {deflate compress} back {inflate decompress} {
    set packed [zlib $kind $data 9]
    lappend out "$kind [binary encode hex $packed] [expr {[zlib $back $packed] eq $data}]"
}
set packed [zlib gzip $data -level 6 -header {filename lazy.txt comment {a comment} time 7 os 3}]
set back [zlib gunzip $packed -headerVar header]
lappend out "gzip [binary encode hex $packed] [expr {$back eq $data}]"
lappend out "header [lsort -stride 2 -index 0 $header]"
set dictionary "lazy libraries, opened"
set stream [zlib stream deflate -dictionary $dictionary]
set packed [$stream add -finalize $data]
$stream close
set stream [zlib stream inflate -dictionary $dictionary]
set back [$stream add -finalize $packed]
$stream close
lappend out "dictionary [binary encode hex $packed] [expr {$back eq $data}]"
lappend out "damaged [catch {zlib inflate "not deflated at all"} message] $message"
join $out \n
)tcl";

}  // namespace

TEST(LazyLibs, TclMathAndZlibGiveWhatTheRealTclshGives) {
    ScopedTempDir tmp;
    writefile(tmp.path() + "/script.tcl", k_script);
    writefile(tmp.path() + "/main.tcl", "puts -nonewline [source [file join [file dirname [info script]] script.tcl]]");
    std::string expected = proc::capture({"tclsh8.6", tmp.path() + "/main.tcl"});

    tcl::Interp interp;
    std::string got = interp.eval(k_script);
    EXPECT_EQ(split(got, '\n').size(), 27u);
    EXPECT_EQ(got, expected);
}
