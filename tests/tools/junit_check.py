#!/usr/bin/python3
"""Checks a JUnit XML report as three readers take it, and prints:

    invalid <where>: <what>       one line for each rule of the schema broken
    testcases <n>                 the <testcase> elements
    junitparser <tests> <failures> <errors> <skipped>
    gitlab <tests> <failed> <error> <skipped>

The schema's rules are those of the JUnit schema of Jenkins' xUnit plugin
(junit-10.xsd), as far as every version of it holds them: the elements, where
each may stand, their required and allowed attributes, the form of the
suites' times, and which hold text.  With "--flavor gitlab" the attributes
that tavel's gitlab flavor adds are allowed too (file on <testcase>, skipped
on <testsuites>).

GitLab's reader is written out here by its rules: it takes the cases of the
<testsuites> element and of every <testsuite> at any depth, and a case's
status is that of its first child element among failure, error and skipped,
in that order (success without one); what it shows of a failure, error or
skip is the element's text, and an element without text shows as a map of
its attributes, which is counted as a fault here.  Run with Debian's own
python3, which has python3-junitparser.
"""
import re
import sys
import xml.etree.ElementTree as ET

from junitparser import JUnitXml

TIME = re.compile(r"(([0-9]{0,3},)*[0-9]{3}|[0-9]{0,3})*(\.[0-9]*)?")
RESULT = {"allowed": {"type", "message"}, "children": set(), "text": True}
OUTPUT = {"allowed": set(), "children": set(), "text": True}
RERUN = {"required": {"type"}, "allowed": {"type", "message"}, "children": {"system-out", "system-err"},
         "text": True}
RULES = {
    "testsuites": {"allowed": {"name", "time", "tests", "failures", "errors"}, "children": {"testsuite"},
                   "times": {"time"}},
    "testsuite": {"required": {"name", "tests", "failures", "errors"},
                  "allowed": {"name", "tests", "failures", "errors", "time", "skipped", "timestamp", "hostname",
                              "id", "package", "file", "log", "url"},
                  "children": {"testsuite", "properties", "testcase", "system-out", "system-err"},
                  "times": {"time"}},
    "properties": {"allowed": set(), "children": {"property"}},
    "property": {"required": {"name", "value"}, "allowed": {"name", "value"}, "children": set()},
    "testcase": {"required": {"name"}, "allowed": {"name", "time", "classname"},
                 "children": {"skipped", "error", "failure", "rerunFailure", "rerunError", "system-out",
                              "system-err"}},
    "failure": RESULT, "error": RESULT, "skipped": RESULT,
    "system-out": OUTPUT, "system-err": OUTPUT,
    "rerunFailure": RERUN, "rerunError": RERUN,
}
GITLAB_ATTRIBUTES = {"testcase": {"file"}, "testsuites": {"skipped"}}
COUNTS = ("tests", "failures", "errors", "skipped")


def schema_faults(root, flavor):
    faults = []

    def check(node, where):
        rule = RULES[node.tag]
        allowed = rule["allowed"] | (GITLAB_ATTRIBUTES.get(node.tag, set()) if flavor == "gitlab" else set())
        for name in sorted(set(node.attrib) - allowed):
            faults.append(f"{where}: attribute {name} is not allowed")
        for name in sorted(rule.get("required", set()) - set(node.attrib)):
            faults.append(f"{where}: attribute {name} is missing")
        for name in rule.get("times", set()):
            if name in node.attrib and not TIME.fullmatch(node.attrib[name]):
                faults.append(f"{where}: {name}={node.attrib[name]!r} is no time")
        # The counts are strings in the schema; every reader reads them as numbers.
        for name in COUNTS:
            if node.tag in ("testsuites", "testsuite") and name in node.attrib \
                    and not node.attrib[name].isdigit():
                faults.append(f"{where}: {name}={node.attrib[name]!r} is no count")
        texts = [node.text] + [child.tail for child in node]
        if not rule.get("text") and any(t and t.strip() for t in texts):
            faults.append(f"{where}: holds text")
        for i, child in enumerate(node):
            inner = f"{where}/{child.tag}[{i}]"
            if child.tag not in rule["children"]:
                faults.append(f"{inner}: not allowed in <{node.tag}>")
            elif child.tag in RULES:
                check(child, inner)

    if root.tag not in ("testsuites", "testsuite"):
        faults.append(f"{root.tag}: not a JUnit report")
    else:
        check(root, root.tag)
    return faults


def gitlab_cases(root):
    cases = list(root.findall("testcase")) if root.tag == "testsuite" else []

    def suites(node):
        for suite in node.findall("testsuite"):
            cases.extend(suite.findall("testcase"))
            suites(suite)

    if root.tag == "testsuites":
        cases.extend(root.findall("testcase"))
    suites(root)
    return cases


def gitlab_reading(root):
    counts = {"failed": 0, "error": 0, "skipped": 0}
    faults = []
    cases = gitlab_cases(root)
    for case in cases:
        for kind, status in (("failure", "failed"), ("error", "error"), ("skipped", "skipped")):
            element = case.find(kind)
            if element is None:
                continue
            counts[status] += 1
            if not (element.text or "").strip() and element.attrib:
                faults.append(f"testcase {case.get('name')!r}: GitLab shows the attributes of <{kind}>, no text")
            break
    return [len(cases), counts["failed"], counts["error"], counts["skipped"]], faults


def main(argv):
    flavor = "xunit"
    if len(argv) == 3 and argv[0] == "--flavor":
        flavor, argv = argv[1], argv[2:]
    root = ET.parse(argv[0]).getroot()
    faults = schema_faults(root, flavor)
    gitlab, shown = gitlab_reading(root)
    for fault in faults + shown:
        print("invalid", fault)
    print("testcases", len(list(root.iter("testcase"))))
    try:
        xml = JUnitXml.fromfile(argv[0])
        print("junitparser", xml.tests, xml.failures, xml.errors, xml.skipped)
    except ValueError as e:
        print("junitparser cannot read it:", e)
    print("gitlab", *gitlab)


if __name__ == "__main__":
    main(sys.argv[1:])
