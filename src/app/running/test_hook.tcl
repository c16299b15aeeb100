# Runs a test script and notes the outcome of every tcltest test in it:
#     tclsh <this file> <results file> <test script> ?<arg>...?
namespace eval ::tavel::testreport {
    variable self [file normalize [info script]]
    variable results [lindex $::argv 0]
    variable running {}
    variable captured {}

    # Each record is a Tcl list, and the results file a list of them.
    # Records are kept until a test file cleans up, the script ends or calls
    # exit (which it may have replaced), or a thousand have gathered, and
    # appended then.
    variable pending {}
    proc Note {args} {
        variable pending
        lappend pending $args
        if {[llength $pending] >= 1000} Flush
    }

    # Never fails: it runs on the way out of exit.
    proc Flush {args} {
        variable pending
        variable results
        if {![llength $pending]} return
        catch {
            set f [open $results {WRONLY APPEND CREAT}]
            fconfigure $f -translation lf -encoding utf-8
            puts $f $pending
            close $f
        }
        set pending {}
    }
    trace add execution ::exit enter ::tavel::testreport::Flush

    # A running test: its name, file, tcltest's counts before it (Total,
    # Passed, Skipped, Failed), its start, where its part of the captured
    # text begins, and the reason it was skipped for.
    proc Enter {call op} {
        variable running
        variable captured
        upvar #0 ::tcltest::numTests n
        lappend running [list [lindex $call 1] [info script] $n(Total) $n(Passed) $n(Skipped) $n(Failed) \
            [clock microseconds] [string length $captured] {}]
    }

    # The outcome is what tcltest counted: it counts tests at its top level
    # only, and none that it refused to run.
    proc Leave {call code result op} {
        variable running
        variable captured
        variable capturing
        upvar #0 ::tcltest::numTests n
        lassign [lindex $running end] name file total passed skipped failed start from reason
        set running [lreplace $running end end]
        set micros [expr {[clock microseconds] - $start}]
        set text [string range $captured $from end]
        if {![llength $running]} {
            set captured {}
            if {$capturing} {
                trace remove execution ::puts enter ::tavel::testreport::Written
                set capturing 0
            }
        }
        if {$n(Total) == $total} return
        if {$n(Failed) > $failed} {
            Note test $file $name failed $micros [string trim $text \n]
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
        }
    }

    proc Skipping {call op} {
        variable running
        if {[llength $running] && [lindex $running end 8] eq ""} {
            lset running end 8 [lindex $call 1]
        }
    }

    # Once tcltest has counted a failure, what the test goes on to write to
    # tcltest's output channel is tcltest's report of it.  (The body has run
    # by then, and tcltest has put back any puts of its own.)
    variable capturing 0
    proc Failing {args} {
        variable running
        variable capturing
        if {![llength $running] || $capturing} return
        set capturing 1
        trace add execution ::puts enter ::tavel::testreport::Written
    }

    proc Written {call op} {
        variable captured
        set words [lrange $call 1 end]
        set newline [expr {[lindex $words 0] ne "-nonewline"}]
        if {!$newline} {set words [lrange $words 1 end]}
        set channel [expr {[llength $words] == 1 ? "stdout" : [lindex $words 0]}]
        if {[catch {::tcltest::outputChannel} output] || $channel ne $output} return
        append captured [lindex $words end]
        if {$newline} {append captured \n}
    }

    # A test file that runAllTests sources into its own shell and that ends
    # with an error: runAllTests reports it as "Test file error: $message".
    variable runall 0
    proc Sourced {call code result op} {
        variable runall
        variable running
        if {$code == 1 && $runall && ![llength $running] && [lindex $call 0] eq "::source"} {
            Note fileerror [lindex $call 1] "Test file error: $result"
        }
    }

    proc Hook {} {
        variable self
        variable results
        trace add execution ::tcltest::test enter ::tavel::testreport::Enter
        trace add execution ::tcltest::test leave ::tavel::testreport::Leave
        trace add execution ::tcltest::AddToSkippedBecause enter ::tavel::testreport::Skipping
        trace add execution ::tcltest::cleanupTests enter ::tavel::testreport::Flush
        trace add variable ::tcltest::numTests(Failed) write ::tavel::testreport::Failing
        trace add execution ::tcltest::runAllTests enter {apply {args {incr ::tavel::testreport::runall}}}
        trace add execution ::tcltest::runAllTests leave {apply {args {incr ::tavel::testreport::runall -1}}}
        trace add execution ::source leave ::tavel::testreport::Sourced
        # runAllTests starts each test file in a shell of its own: through
        # this file too.
        proc ::tcltest::open {args} [string map [list @self@ [list $self] @results@ [list $results]] {
            set command [lindex $args 0]
            set caller [info frame -1]
            if {[lindex $command 0] eq "|" && [dict exists $caller proc] &&
                    [dict get $caller proc] eq "::tcltest::runAllTests"} {
                lset args 0 [linsert $command 2 @self@ @results@]
            }
            ::open {*}$args
        }]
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
            set frame "\n    $how\n\"source \$::argv0\""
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
set ::tavel::testreport::code [catch {source $::argv0} ::tavel::testreport::result ::tavel::testreport::options]
if {$::tavel::testreport::code ni {0 2}} {
    set ::tavel::testreport::result \
        [::tavel::testreport::TclshError $::tavel::testreport::code $::tavel::testreport::options]
    # A run-all that started this shell reports the error as a test file error.
    ::tavel::testreport::Note fileerror $::argv0 "Test file error: $::tavel::testreport::result"
    ::tavel::testreport::Flush
    puts stderr $::tavel::testreport::result
    exit 1
}
::tavel::testreport::Flush
