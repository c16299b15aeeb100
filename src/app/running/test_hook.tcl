# Runs a test script and notes the outcome of every tcltest test in it as it
# happens:
#     tclsh <this file> <results file> <test script> ?<arg>...?
namespace eval ::tavel::testreport {
    variable self [file normalize [info script]]
    variable results [lindex $::argv 0]
    variable pid [pid]
    variable channel {}
    # The top-level test that runs: its name, file, tcltest's counts before
    # it (Total, Passed, Skipped, Failed), its start, where tcltest's report
    # of its failure begins in its output, and the reason it was skipped for.
    # Tests inside it are stacked after it.
    variable running {}
    # What the running top-level test has written to the console.
    variable output {}

    # Each record is a Tcl list on a line of its own: its kind, this shell's
    # pid, and what it says.  A record is written as soon as it is known, in
    # one write, with Tcl's own commands whatever the script made of puts or
    # open, so that what a shell noted survives its end however it ends.
    proc Note {kind args} {
        variable channel
        variable results
        variable pid
        set line "[list [list $kind $pid {*}$args]]\n"
        for {set try 0} {$try < 2} {incr try} {
            if {![catch {
                if {$channel eq ""} {
                    set channel [::open $results {WRONLY APPEND CREAT}]
                    ::fconfigure $channel -translation lf -encoding utf-8 -buffering full -buffersize 1048576
                    # Tcl 9 refuses to encode a lone surrogate and would lose
                    # the whole record; write it as Tcl 8.6 does, and let the
                    # reader escape what is not UTF-8.
                    if {[package vsatisfies [info tclversion] 9-]} {
                        ::fconfigure $channel -profile tcl8
                    }
                }
                ::tcl::chan::puts -nonewline $channel $line
                ::tcl::chan::flush $channel
            }]} return
            # A script that closed every channel closed this one too.
            catch {::tcl::chan::close $channel}
            set channel {}
        }
    }

    proc Exiting {call op} {
        Note exit [lindex $call 1]
    }
    trace add execution ::exit enter ::tavel::testreport::Exiting

    proc Enter {call op} {
        variable running
        upvar #0 ::tcltest::numTests n
        if {![llength $running]} {
            Note begin [info script] [lindex $call 1] [clock microseconds]
        }
        lappend running [list [lindex $call 1] [info script] $n(Total) $n(Passed) $n(Skipped) $n(Failed) \
            [clock microseconds] -1 {}]
    }

    # The outcome is what tcltest counted: it counts tests at its top level
    # only, and none that it refused to run ("none": the test is over).
    proc Leave {call code result op} {
        variable running
        variable output
        upvar #0 ::tcltest::numTests n
        lassign [lindex $running end] name file total passed skipped failed start from reason
        set running [lreplace $running end end]
        if {[llength $running]} return
        set micros [expr {[clock microseconds] - $start}]
        set text $output
        set output {}
        if {$n(Total) == $total} {
            Note test $file $name none $micros {}
        } elseif {$n(Failed) > $failed} {
            Note test $file $name failed $micros [string trim [string range $text $from end] \n]
        } elseif {$n(Skipped) > $skipped} {
            if {$reason eq ""} {
                set reason userSpecifiedNonMatch
                foreach pattern [::tcltest::skip] {
                    if {[string match $pattern $name]} {set reason userSpecifiedSkip}
                }
            }
            Note test $file $name skipped $micros $reason
        } elseif {$n(Passed) > $passed} {
            Note test $file $name passed $micros {}
        } else {
            Note test $file $name none $micros {}
        }
    }

    proc Skipping {call op} {
        variable running
        if {[llength $running] && [lindex $running end 8] eq ""} {
            lset running end 8 [lindex $call 1]
        }
    }

    # Once tcltest has counted a failure, what the test goes on to write is
    # tcltest's report of it.
    proc Failing {args} {
        variable running
        variable output
        if {[llength $running] && [lindex $running 0 7] < 0} {
            lset running 0 7 [string length $output]
        }
    }

    # What a test writes to the console with puts (or chan puts), whatever
    # name the script gave the command, is its output; each piece is noted
    # at once, so that the output of a test that never ends is known too.
    proc Written {call op} {
        variable running
        variable output
        if {![llength $running]} return
        set words [lrange $call 1 end]
        set newline [expr {[lindex $words 0] ne "-nonewline"}]
        if {!$newline} {set words [lrange $words 1 end]}
        if {[llength $words] == 1} {
            set channel stdout
        } elseif {[llength $words] == 2} {
            set channel [lindex $words 0]
        } else {
            return
        }
        set console [list stdout stderr]
        catch {lappend console [::tcltest::outputChannel] [::tcltest::errorChannel]}
        if {$channel ni $console} return
        set text [lindex $words end]
        if {$newline} {append text \n}
        append output $text
        Note out $text
    }

    # A test file that runAllTests sources into its own shell and that ends
    # with an error: runAllTests reports it as "Test file error: $message".
    # Each "fileerror" record is noted by the shell that prints its line, just
    # before it prints it, so the records and the lines come in one order.
    # Only the source that runAllTests itself runs is a test file: not one
    # that the test file runs in turn (a helper that fails fails its file,
    # and runAllTests prints one line).  By depth of sources: each run-all
    # stacks the depth that it was called at.
    variable runall {}
    variable sourcing 0
    proc Sourcing {call op} {
        variable sourcing
        incr sourcing
    }
    proc Sourced {call code result op} {
        variable runall
        variable running
        variable sourcing
        incr sourcing -1
        if {$code == 1 && [llength $runall] && $sourcing == [lindex $runall end] && ![llength $running] &&
                [lindex $call 0] eq "::source"} {
            # ::source ?-encoding name? file
            Note fileerror [lindex $call end] "Test file error: $result"
        }
    }

    # The test files that runAllTests runs in shells of their own, by channel.
    variable pipes {}

    proc Hook {} {
        variable self
        variable results
        trace add execution ::tcltest::test enter ::tavel::testreport::Enter
        trace add execution ::tcltest::test leave ::tavel::testreport::Leave
        trace add execution ::tcltest::AddToSkippedBecause enter ::tavel::testreport::Skipping
        trace add variable ::tcltest::numTests(Failed) write ::tavel::testreport::Failing
        trace add execution ::tcltest::runAllTests enter {apply {args {
            lappend ::tavel::testreport::runall $::tavel::testreport::sourcing
        }}}
        trace add execution ::tcltest::runAllTests leave {apply {args {
            set ::tavel::testreport::runall [lrange $::tavel::testreport::runall 0 end-1]
        }}}
        trace add execution ::source enter ::tavel::testreport::Sourcing
        trace add execution ::source leave ::tavel::testreport::Sourced
        foreach command {::puts ::tcl::chan::puts} {
            catch {trace add execution $command enter ::tavel::testreport::Written}
        }
        # runAllTests starts each test file in a shell of its own: through
        # this file too.  When that shell fails, runAllTests reports it as a
        # test file error of that file.
        proc ::tcltest::open {args} [string map [list @self@ [list $self] @results@ [list $results]] {
            set command [lindex $args 0]
            set caller [info frame -1]
            if {[lindex $command 0] eq "|" && [dict exists $caller proc] &&
                    [dict get $caller proc] eq "::tcltest::runAllTests"} {
                lset args 0 [linsert $command 2 @self@ @results@]
                set chan [::open {*}$args]
                dict set ::tavel::testreport::pipes $chan [lindex $command 2]
                return $chan
            }
            ::open {*}$args
        }]
        proc ::tcltest::close {args} {
            set chan [lindex $args 0]
            if {[llength $args] != 1 || ![dict exists $::tavel::testreport::pipes $chan]} {
                tailcall ::close {*}$args
            }
            set file [dict get $::tavel::testreport::pipes $chan]
            dict unset ::tavel::testreport::pipes $chan
            if {[catch {::close $chan} message options]} {
                ::tavel::testreport::Note fileerror $file "Test file error: $message"
                return -options $options $message
            }
            return $message
        }
    }

    # The error trace of the script as tclsh reports it: without the frame of
    # this file's own source command.  Of a break, a continue or another code
    # that the script ended with, as much as is known here: Tcl's message.
    proc TclshError {code options} {
        switch -- $code {
            1 {}
            3 {return {invoked "break" outside of a loop}}
            4 {return {invoked "continue" outside of a loop}}
            default {return "command returned bad code: $code"}
        }
        set trace [dict get $options -errorinfo]
        foreach how {{while executing} {invoked from within}} {
            set frame "\n    $how\n\"source -encoding utf-8 \$::argv0\""
            if {[string range $trace end-[expr {[string length $frame] - 1}] end] eq $frame} {
                return [string range $trace 0 end-[string length $frame]]
            }
        }
        return $trace
    }

    # The hooks go in as soon as tcltest is loaded, before the script uses it.
    proc Loaded {call code result op} {
        if {[lindex $call 1] eq "require" && "tcltest" in [lrange $call 2 end] &&
                [package provide tcltest] ne ""} {
            trace remove execution ::package leave ::tavel::testreport::Loaded
            Hook
        }
    }
    trace add execution ::package leave ::tavel::testreport::Loaded
}

set argv0 [lindex $argv 1]
set argv [lrange $argv 2 end]
set argc [llength $argv]
::tavel::testreport::Note shell $::argv0
# As Tcl 9's tclsh reads a script, whatever the locale of an 8.6 one.
set ::tavel::testreport::code [catch {source -encoding utf-8 $::argv0} ::tavel::testreport::result ::tavel::testreport::options]
if {$::tavel::testreport::code ni {0 2}} {
    set ::tavel::testreport::result \
        [::tavel::testreport::TclshError $::tavel::testreport::code $::tavel::testreport::options]
    # A run-all that started this shell reports the error as a test file
    # error, and notes it itself when it closes the shell's pipe: one record
    # for each line it prints.
    ::tcl::chan::puts stderr $::tavel::testreport::result
    exit 1
    # The script made exit something else: tclsh still exits with status 1
    # after an error, which it has no stderr left to print.
    ::tcl::chan::close stderr
    error $::tavel::testreport::result
}
::tavel::testreport::Note end
