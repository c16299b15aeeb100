/*
 * Formats one document into one HTML page by expanding it in two passes over a shared State. The
 * first pass checks each section id against the one before it and records the sections in order;
 * Numbering then runs between the passes and fills in numbers and link texts; the second pass
 * prints headings, contents and links from those records. This lets a reference or the table of
 * contents name sections that come later. format() installs a new State and a fresh interpreter
 * for each document.
 */
#include "docs/taveldoc.hpp"

#include <map>
#include <vector>

#include "docs/macroset_html.hpp"
#include "docs/manref.hpp"
#include "docs/pageformat.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/tcl.hpp"

namespace taveldoc {

namespace {

const char* const k_own_css = R"css(:link { text-decoration: none; }
:visited { text-decoration: none; }
body { color: black; background-color: white; }
h1.header { background-color: red; color: black; }
.indent0 { position: relative; left: 0.25in; }
.indent1 { position: relative; left: 0.5in; }
.indent2 { position: relative; left: 0.75in; }
.indent3 { position: relative; left: 1in; }
.indent4 { position: relative; left: 1.25in; }
.indent5 { position: relative; left: 1.5in; }
.indent6 { position: relative; left: 1.75in; }
.indent7 { position: relative; left: 2in; }
.indent8 { position: relative; left: 2.25in; }
.indent9 { position: relative; left: 2.5in; }
)css";

// Created by SectionMacro in the first pass with `number` and `linktext` empty; Numbering fills
// those in before the second pass reads them.
struct Section {
    std::string type;   // preface, section or appendix
    std::string title;  // as written
    // The number of dots in the id: 0 for "intro", 1 for "intro.goals".
    int level = 0;
    std::string number;
    std::string linktext;
};

struct State {
    std::string infile;
    std::string header = "Project Documentation";
    std::string version = "0.0.0";
    std::string manroot = ".";
    // Set in the first pass when the document has a <contents>; headings then link back to it.
    bool toc = false;
    // The ids in document order. The map below is sorted by id, so numbering and contents must
    // walk this list.
    StringList ids;
    std::map<std::string, Section> sections;
};

State& S() {
    static State* state = new State();
    return *state;
}

bool Pass1() { return processor().pass() == 1; }

int LevelOf(const std::string& id) {
    int dots = 0;
    for (char c : id) dots += c == '.';
    return dots;
}

// Splits the id at its dots; each part must start with a lower-case ASCII letter and go on with
// word characters. "intro.goals_2" passes, while "intro.2nd" and "intro..goals" fail.
bool ValidId(const std::string& id) {
    for (const auto& seg : split(id, '.')) {
        if (seg.empty() || seg[0] < 'a' || seg[0] > 'z') return false;
        if (seg.size() > 1 && !manref::is_word(seg.substr(1))) return false;
    }
    return true;
}

std::string WithArticle(const std::string& type) {
    bool vowel = !type.empty() && std::string("aeiou").find(type[0]) != std::string::npos;
    return (vowel ? "an " : "a ") + type;
}

// Which types may come right after which.
bool MayFollow(const std::string& type, const std::string& previous) {
    // Together these rules force the order prefaces, sections, appendices. An appendix may follow
    // any type, but nothing except another appendix may follow it.
    if (type == "preface") return previous == "preface";
    if (type == "section") return previous == "preface" || previous == "section";
    return true;
}

// Rejects an id that does not fit at this point of the document, looking only at the id recorded
// last. SectionMacro must therefore call it before adding the new id.
void CheckId(const std::string& type, const std::string& id) {
    State& s = S();
    if (!ValidId(id)) invalid("Invalid section ID: \"" + id + "\"");
    if (s.sections.count(id)) invalid("Duplicate section ID: \"" + id + "\"");
    std::string pid = s.ids.empty() ? "" : s.ids.back();
    std::string ptype = pid.empty() ? "" : s.sections[pid].type;
    if (!pid.empty() && !MayFollow(type, ptype))
        invalid(id + " is " + WithArticle(type) + ", and " + WithArticle(type) + " cannot follow " +
                WithArticle(ptype) + ".");
    int level = LevelOf(id);
    std::string lv = std::to_string(level);
    if (type == "preface" && level != 0)
        invalid("Invalid section level: '" + id + "' is a level " + lv + " section ID,\n" +
                "but preface sections cannot have subsections.");
    // True for the first id of the document and wherever the type changes. Such an id starts a new
    // run at level 0, so there is no parent to compare and the check ends here.
    if (type != ptype) {
        if (level != 0)
            invalid("Invalid section level: '" + id + "' is a level " + lv + " section ID, but\n" + "as the first " +
                    type + " in the document it must be a \n" + "level 0 ID.");
        return;
    }
    // A new top-level id may follow any id of its own type, however deep.
    if (level == 0) return;
    StringList segs = split(id, '.');
    StringList psegs = split(pid, '.');
    // All parts but the last must match the start of the previous id. After "a.b", both "a.b.c"
    // and "a.d" are accepted, but "x.c" is not; after "a", "a.b.c" fails because the parent "a.b"
    // is absent. This also keeps the level from growing by more than one.
    for (size_t i = 0; i + 1 < segs.size(); ++i)
        if (i >= psegs.size() || segs[i] != psegs[i])
            invalid("Section ID '" + id + "' cannot logically follow section '" + pid + "'.");
}

// Numbers appendices from 1: 1 is "A", 26 is "Z", and after that the letter is repeated, so 27 is
// "AA" and 28 is "BB". `n` must be at least 1.
std::string Letters(int n) {
    return std::string(static_cast<size_t>((n - 1) / 26 + 1), static_cast<char>('A' + (n - 1) % 26));
}

// Between the passes: numbers and link texts from the ids in order.
void Numbering() {
    State& s = S();
    // One counter per open level. The ids "intro", "intro.goals", "intro.why" and "use" leave it
    // at {1}, {1,1}, {1,2} and {2}, which gives the numbers "1.", "1.1", "1.2" and "2.".
    std::vector<int> counters{0};
    int plevel = 0;
    std::string ptype;
    for (const auto& id : s.ids) {
        Section& sec = s.sections[id];
        // A new type starts counting afresh, so the first appendix is "A" however many sections
        // precede it.
        if (sec.type != ptype)
            counters.assign(1, 0);
        else if (sec.level > plevel)
            counters.push_back(0);
        else if (sec.level < plevel)
            counters.resize(static_cast<size_t>(sec.level) + 1);
        // The checks let a level grow by one at a time; stay safe all the same.
        if (counters.size() < static_cast<size_t>(sec.level) + 1)
            counters.resize(static_cast<size_t>(sec.level) + 1, 0);
        ++counters[static_cast<size_t>(sec.level)];
        StringList parts;
        for (int c : counters) parts.push_back(std::to_string(c));
        // Only the top level becomes a letter, as in "A.1".
        if (sec.type == "appendix") parts[0] = Letters(counters[0]);
        std::string full = join(parts, ".");
        if (sec.level == 0) full += ".";
        // Prefaces have no number, so links to them show the title.
        if (sec.type == "preface") {
            sec.number = "";
            sec.linktext = sec.title;
        } else {
            sec.number = full;
            // Links drop the final dot that a top-level number has in headings: "2." is shown as
            // "2".
            sec.linktext = sec.level == 0 ? full.substr(0, full.size() - 1) : full;
        }
        plevel = sec.level;
        ptype = sec.type;
    }
}

// The title was stored as written, and macros in it are expanded here, in the second pass, when
// links can be resolved. Levels below the top all use h3.
std::string Heading(const std::string& id) {
    const Section& sec = S().sections[id];
    std::string title = processor().expandonce(sec.title);
    if (sec.type != "preface") title = sec.number + " " + title;
    std::string tag = sec.level == 0 ? "h2" : "h3";
    std::string href = S().toc ? " href=\"#_toc\"" : "";
    return "<" + tag + "><a name=\"" + id + "\"" + href + ">" + title + "</a></" + tag + ">\n";
}

std::string SectionMacro(const std::string& type, const std::string& id, const std::string& title) {
    if (Pass1()) {
        // The check comes before both additions, because it compares with the last id and would
        // otherwise find this one as a duplicate.
        CheckId(type, id);
        S().ids.push_back(id);
        Section sec;
        sec.type = type;
        sec.title = title;
        sec.level = LevelOf(id);
        S().sections[id] = sec;
        return "";
    }
    return Heading(id);
}

std::string Contents() {
    State& s = S();
    std::string out = "<h2><a name=\"_toc\">Table of Contents</a></h2>\n\n";
    for (const auto& id : s.ids) {
        const Section& sec = s.sections[id];
        // Levels 0 to 3 are listed; deeper sections still get a heading and a number.
        if (sec.level >= 4) continue;
        std::string text = sec.type == "preface" ? sec.title : sec.number + " " + sec.title;
        out += "<span class=\"indent" + std::to_string(sec.level) + "\"><a href=\"#" + id + "\">" + text +
               "</a></span><br>\n";
    }
    return out + "<p>";
}

// Tries the document's own section ids first, then a web address, then a man page. With the
// default `manroot` of ".", "foo(n)#Usage" becomes "./mann/foo.html#Usage".
std::string Xref(const std::string& ref, const std::string& given) {
    State& s = S();
    auto known = s.sections.find(ref);
    if (known != s.sections.end())
        return "<a href=\"#" + ref + "\">" + (given.empty() ? known->second.linktext : given) + "</a>";
    std::string page, anchor;
    // A reference with an empty page, such as "#goals", is an error here, since sections of the
    // same document are named by their bare id.
    if (!pageformat::split_ref(ref, page, anchor) || page.empty()) invalid("Invalid xref: \"" + ref + "\"");
    std::string text = !given.empty() ? given : !anchor.empty() ? anchor : page;
    std::string url;
    std::string name, section;
    if (starts_with(page, "http")) {
        url = page;
    } else if (manref::parse(page, name, section)) {
        if (s.manroot.empty()) invalid("Invalid xref, man page references are not enabled.");
        url = s.manroot + "/man" + section + "/" + name + ".html";
    } else {
        // An unknown reference does not stop the run: it prints a warning and leaves the reference
        // visible in bold on the page.
        pageformat::say("Warning: Unrecognized xref \"" + ref + "\"\n in " + s.infile);
        return "<b>&lt;xref " + tcl::element(ref) + "&gt;</b>";
    }
    return pageformat::link(url, anchor, text);
}

std::string DocumentMacro(const std::string& raw) {
    if (Pass1()) return "";
    std::string title = processor().expandonce(raw);
    return pageformat::head(title, css(), S().header) + "<h1>" + title + "</h1>\n";
}

std::string EndDocumentMacro() {
    if (Pass1()) return "";
    return pageformat::foot("", "Generated from " + file_tail(S().infile) + " on " + local_timestamp());
}

void DefineMacros(Macro& m) {
    m.smartalias({"document"}, "title", 1, 1, [](const StringList& a) { return DocumentMacro(a[0]); });
    m.smartalias({"/document"}, "", 0, 0, [](const StringList&) { return EndDocumentMacro(); });
    m.smartalias({"contents"}, "", 0, 0, [](const StringList&) {
        if (!Pass1()) return Contents();
        // Recorded in the first pass so that headings placed above <contents> link back to it as
        // well.
        S().toc = true;
        return std::string();
    });
    for (const char* type : {"preface", "section", "appendix"}) {
        std::string t = type;
        // The type is captured by value because the macro runs long after this loop has ended.
        m.smartalias({t}, "id title", 2, 2, [t](const StringList& a) { return SectionMacro(t, a[0], a[1]); });
    }
    m.smartalias({"xref"}, "pageref ?text?", 1, 2,
                 [](const StringList& a) { return Pass1() ? std::string() : Xref(a[0], a.size() > 1 ? a[1] : ""); });
    m.smartalias({"version"}, "", 0, 0, [](const StringList&) { return S().version; });
}

}  // namespace

Macro& processor() {
    // Numbering is passed as the command between the passes; without it the second pass would
    // print empty numbers.
    static Macro& m = pageformat::make_processor(Numbering);
    return m;
}

const std::string& css() {
    static const std::string text = k_own_css + macroset_html::css();
    return text;
}

// Leaves the State alone; format() replaces that separately.
void reset() { pageformat::fresh_interpreter(processor(), DefineMacros); }

void format(const std::string& infile, StringList options) {
    // Options are collected in a new State that is installed once they have all been accepted, so
    // a bad option leaves the previous one in place, and no ids or contents flag carry over from
    // an earlier document.
    State fresh;
    fresh.infile = infile;
    std::string outfile = file_rootname(infile) + ".html";
    foroption(options,
              {{"-outfile", [&] { outfile = lshift(options); }},
               {"-header", [&] { fresh.header = lshift(options); }},
               {"-version", [&] { fresh.version = lshift(options); }},
               {"-manroot", [&] { fresh.manroot = lshift(options); }}},
              true);
    S() = fresh;
    reset();
    pageformat::with_utf8_errors([&] { pageformat::write_page(outfile, processor().expandfile(infile)); });
}

}  // namespace taveldoc
