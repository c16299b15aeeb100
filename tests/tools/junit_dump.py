#!/usr/bin/python3
"""Reads a JUnit XML report as a CI system does, with junitparser, and prints
what it holds, one line each:

    suites <tests> <failures> <errors> <skipped>
    suite <name> <tests> <failures> <errors> <skipped> tcltest <total> <passed> <skipped> <failed>
    case <classname> <name> ?<file>? passed
    case <classname> <name> ?<file>? failure|skipped|error <message>
    text <the failure's or error's text>
    output <what a failed or erroring test wrote>

The file is there when the case carries one (the gitlab flavor).

The "tcltest" counts are what the suite's attributes say in tcltest's terms
(errors are cases of their own, beside tcltest's total).  Names, messages and
texts are printed as Python string literals.  A suite whose counts disagree
with its cases gets a line "inconsistent <name>".  Run with Debian's own
python3, which has python3-junitparser.
"""
import sys

from junitparser import Error, Failure, JUnitXml, Skipped, TestSuite


def main(path):
    xml = JUnitXml.fromfile(path)
    suites = [xml] if isinstance(xml, TestSuite) else list(xml)
    print("suites", xml.tests, xml.failures, xml.errors, xml.skipped)
    for suite in suites:
        total = suite.tests - suite.errors
        passed = total - suite.failures - suite.skipped
        print("suite", repr(suite.name), suite.tests, suite.failures, suite.errors, suite.skipped,
              "tcltest", total, passed, suite.skipped, suite.failures)
        kinds = {"failure": 0, "skipped": 0, "error": 0}
        cases = 0
        for case in suite:
            cases += 1
            fields = ["case", repr(case.classname), repr(case.name)]
            if case._elem.get("file") is not None:
                fields.append(repr(case._elem.get("file")))
            for result in case.result:
                kind = {Failure: "failure", Skipped: "skipped", Error: "error"}[type(result)]
                kinds[kind] += 1
                fields += [kind, repr(result.message)]
            if not case.result:
                fields.append("passed")
            print(*fields)
            for result in case.result:
                if result.text:
                    print("text", repr(result.text))
            if case.system_out:
                print("output", repr(case.system_out))
        if (cases, kinds["failure"], kinds["skipped"], kinds["error"]) != (
                suite.tests, suite.failures, suite.skipped, suite.errors):
            print("inconsistent", repr(suite.name))


if __name__ == "__main__":
    main(sys.argv[1])
