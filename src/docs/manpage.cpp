/*
 * Turns a directory of man page sources into HTML pages and an index, by expanding each source
 * with macros that run in two passes. In the first pass the macros record the page's name,
 * anchors, sections and items in one shared State; in the second they build HTML from those
 * records, so a contents list or a link can point to something further down the page. format()
 * starts a new page record for each file and writes the index after the last one. Titles and child
 * lists stay for the life of the process, so directories formatted earlier still count.
 */
#include "docs/manpage.hpp"

#include <map>
#include <utility>
#include <vector>

#include "docs/macroset_html.hpp"
#include "docs/manref.hpp"
#include "docs/pageformat.hpp"
#include "embedded/docs.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/tcl_glob.hpp"

namespace manpage {

namespace {

const char* const k_own_css = R"css(:link { text-decoration: none; }
:visited { text-decoration: none; }
body { color: black; background-color: white; margin-left: 0.5in; margin-right: 0.5in; }
h1.header { position: relative; left: -0.4in; background-color: red; color: black; }
h1 { position: relative; left: -0.4in; }
h2 { position: relative; left: -0.4in; }
h3 { position: relative; left: -0.2in; }
.indent0 { }
.indent1 { position: relative; left: 0.4in; }
.indent2 { position: relative; left: 0.8in; }
.indent3 { position: relative; left: 1.2in; }
.indent4 { position: relative; left: 1.6in; }
.indent5 { position: relative; left: 2.0in; }
.indent6 { position: relative; left: 2.4in; }
.indent7 { position: relative; left: 2.8in; }
.indent8 { position: relative; left: 3.2in; }
.indent9 { position: relative; left: 3.6in; }
.outdent { position: relative; left: -0.4in; }
)css";

// One <defitem>, kept in the first pass so that <itemlist> can list items that stand below it in
// the file.
struct Item {
    int level;
    std::string name;
    std::string text;
};

// What the first pass learns about one file. format() replaces the whole record before each file,
// so a field added here needs no reset of its own.
struct Page {
    std::string file;
    std::string name;
    std::string section;
    StringList anchors;
    std::vector<std::pair<int, std::string>> sections;  // depth 0 or 1, title
    std::vector<Item> items;
    int itemlevel = -1;
};

// The groups below differ in lifetime: format() sets the first anew on each call, replaces the
// page for each file, and leaves the last group alone.
struct State {
    // Per directory.
    std::string header = "Software Man Page";
    std::string version = "0.0.0";
    // Holds the pages without a parent, as full references such as "foo(n)". Pages with a parent
    // go into `children` instead and reach the index through PageList.
    StringList pages;
    // Per page.
    Page page;
    // For the whole process.
    std::map<std::string, std::string> titles;
    // Keyed by the parent's reference. A child may be read before its parent, or name a parent in
    // another directory, because the lists are looked up when the index is written.
    std::map<std::string, StringList> children;
    // Keyed by the last component of the output directory; mansec() adds or replaces entries.
    std::map<std::string, std::string> sections = {
        {"man1", "Section 1: Applications"},
        {"man5", "Section 5: File Formats"},
        {"mann", "Section n: Tcl Packages"},
        {"mani", "Section i: Tcl Interfaces"},
    };
};

// The state is allocated once and never deleted, so it stays usable during static destruction at
// exit.
State& S() {
    static State* state = new State();
    return *state;
}

bool Pass1() { return processor().pass() == 1; }

// Sections, subsections and items share one set of anchors per page, so an item may not have the
// same name as a section title.
void AddAnchor(const std::string& anchor) {
    if (contains(S().page.anchors, anchor)) plain_error("Duplicate anchor, \"" + anchor + "\"");
    S().page.anchors.push_back(anchor);
}

// Makes a link from "page#anchor". For example, "foo(n)#Usage" leads to "../mann/foo.html#Usage"
// and shows "Usage" when no text is given; with no anchor the page reference itself is shown. The
// "../man" prefix relies on the man directories being siblings.
std::string Xref(const std::string& pageref, const std::string& given) {
    std::string page, anchor;
    if (!pageformat::split_ref(pageref, page, anchor) || (page.empty() && anchor.empty()))
        plain_error("Invalid pageref: \"" + pageref + "\"");
    std::string text = !given.empty() ? given : !anchor.empty() ? anchor : page;
    std::string url;
    std::string name, section;
    if (page.empty()) {
        // An empty URL leaves just "#anchor", a link within the current page.
        url = "";
    } else if (starts_with(page, "http")) {
        url = page;
    } else if (manref::parse(page, name, section)) {
        url = "../man" + section + "/" + name + ".html";
    } else {
        plain_error("Unrecognized pageId: \"" + page + "\"");
    }
    // Only anchors of the current page can be checked, and a miss is a warning, not an error. The
    // check needs the complete list from the first pass, so Xref must not be called before the
    // second.
    if (page.empty() && !contains(S().page.anchors, anchor))
        pageformat::say("Warning: unknown anchor, \"" + anchor + "\"");
    return pageformat::link(url, anchor, text);
}

std::string Head(const std::string& title) { return pageformat::head(title, css(), S().header); }

// Builds the table of sections from the first pass's records. Section titles double as anchors,
// which is why "#" plus the title is a complete reference.
std::string Contents() {
    std::string out;
    for (const auto& [depth, title] : S().page.sections) {
        std::string link = Xref("#" + title, "");
        out += depth == 0 ? link : "<span class=\"indent1\">" + link + "</span>";
        out += "<br>\n";
    }
    return out + "<p>";
}

// Registers the page in the first pass and prints its header, title and contents in the second.
// With a third argument the page is filed under that parent and its heading links to it.
std::string ManpageMacro(const StringList& a) {
    const std::string& name = a[0];
    const std::string& title = a[1];
    std::string parent = a.size() > 2 ? a[2] : "";
    State& s = S();
    if (Pass1()) {
        // A name already set means an earlier <manpage> in the same file, since format() clears
        // the record between files.
        if (!s.page.name.empty()) plain_error("encountered two <manpage> macros in this file");
        s.page.name = name;
        s.titles[name] = title;
        manref::validate(name);
        if (a.size() > 2) manref::validate(parent);
        if (contains(s.pages, name)) plain_error("encountered two manpage(5) files with the same name.");
        if (a.size() > 2)
            ladd(s.children[parent], {name});
        else
            ladd(s.pages, {name});
        return "";
    }
    std::string out = Head(name + ": " + title);
    if (a.size() > 2)
        out += "<h1>" + name + ": " + title + " -- " + Xref(parent, "") + "</h1>\n";
    else
        out += "<h1>" + name + ": " + title + "</h1>\n";
    // The sections follow this macro in the source, yet are known here because the first pass has
    // already read the whole file.
    return out + "\n" + Contents() + "\n";
}

std::string EndManpageMacro() {
    if (Pass1()) {
        if (S().page.name.empty()) plain_error("encountered </manpage> before <manpage> in this file");
        return "";
    }
    return pageformat::foot("outdent", "Generated from " + S().page.file + " on " + local_timestamp());
}

std::string SectionMacro(const std::string& title) {
    if (Pass1()) {
        AddAnchor(title);
        // Remembered so that SubsectionMacro can tell that a section has been opened.
        S().page.section = title;
        S().page.sections.emplace_back(0, title);
        return "";
    }
    return "<h2><a name=\"" + title + "\">" + title + "</a></h2>\n";
}

std::string SubsectionMacro(const std::string& title) {
    if (Pass1()) {
        AddAnchor(title);
        if (S().page.section.empty()) plain_error("subsection found before any section, \"" + title + "\"");
        S().page.sections.emplace_back(1, title);
        return "";
    }
    return "<h3><a name=\"" + title + "\">" + title + "</a></h3>\n";
}

std::string DefitemMacro(const std::string& name, const std::string& raw) {
    // Expanded in both passes: the first stores the result for ItemlistMacro, the second prints it
    // at the item itself.
    std::string text = processor().expandonce(raw);
    if (Pass1()) {
        AddAnchor(name);
        S().page.items.push_back({S().page.itemlevel, name, text});
        return "";
    }
    return "<dt><b><a name=\"" + name + "\">" + text + "</a></b><dd>\n";
}

// Unlike <defitem>, this adds no anchor and no item record, so options do not show up in
// <itemlist> and may repeat.
std::string DefoptMacro(const std::string& raw) {
    if (Pass1()) return "";
    return "<dt><b>" + processor().expandonce(raw) + "</b><dd>\n";
}

std::string ItemlistMacro() {
    if (Pass1()) return "";
    std::string out;
    for (const auto& item : S().page.items)
        out += "<span class=\"indent" + std::to_string(item.level) + "\">" + Xref("#" + item.name, item.text) +
               "</span><br>\n";
    return out;
}

void DefineMacros(Macro& m) {
    // Yields an empty string for a missing optional argument, which Xref takes as "no text given".
    auto arg = [](const StringList& a, size_t i) { return i < a.size() ? a[i] : std::string(); };
    m.smartalias({"manpage"}, "name title ?parent?", 2, 3, ManpageMacro);
    m.smartalias({"/manpage"}, "", 0, 0, [](const StringList&) { return EndManpageMacro(); });
    m.smartalias({"section"}, "title", 1, 1, [](const StringList& a) { return SectionMacro(a[0]); });
    m.smartalias({"subsection"}, "title", 1, 1, [](const StringList& a) { return SubsectionMacro(a[0]); });
    m.smartalias({"defitem"}, "name text", 2, 2, [](const StringList& a) { return DefitemMacro(a[0], a[1]); });
    m.smartalias({"defopt"}, "text", 1, 1, [](const StringList& a) { return DefoptMacro(a[0]); });
    m.smartalias({"itemlist"}, "", 0, 0, [](const StringList&) { return ItemlistMacro(); });
    // Gives nothing in the first pass, when anchors further down are still unknown and would cause
    // false warnings.
    m.smartalias({"xref"}, "pageref ?text?", 1, 2,
                 [arg](const StringList& a) { return Pass1() ? std::string() : Xref(a[0], arg(a, 1)); });
    m.smartalias({"version"}, "", 0, 0, [](const StringList&) { return S().version; });
    // tag and xref (manpage_macros.tcl) show a macro or tag as written in a document.
    m.eval(std::string(embedded::k_manpage_macros));
}

// The entries of `names`, each followed by the list of its own children.
// `path` holds the pages above, so that pages naming each other as parents
// across directories cannot send the listing round in circles.
std::string PageList(const StringList& names, StringList& path) {
    State& s = S();
    std::string out = "<ul>\n";
    for (const auto& ref : names) {
        std::string name = ref, section;
        // ManpageMacro has validated these references, so the parse splits "foo(n)" into "foo" and
        // "n", and the entry links to "foo.html".
        manref::parse(ref, name, section);
        out += "<li><a href=\"" + name + ".html\">" + ref + "</a> -- " + s.titles[ref] + "\n";
        auto kids = s.children.find(ref);
        // If A lists B and B lists A, the output runs A, B, A and stops: the second A is printed,
        // but it is already in `path` and its children are not listed again.
        if (kids != s.children.end() && !kids->second.empty() && !contains(path, ref)) {
            path.push_back(ref);
            StringList list = kids->second;
            out += PageList(list, path);
            path.pop_back();
        }
    }
    return out + "</ul>\n";
}

// The title depends on the output directory's own name: "doc/mann" gives "Section n: Tcl
// Packages", and a name not in the table gives "Man Pages".
void WriteIndex(const std::string& outdir) {
    State& s = S();
    auto known = s.sections.find(file_tail(outdir));
    std::string title = known != s.sections.end() ? known->second : "Man Pages";
    StringList path;
    std::string text = Head(title) + "<h1>" + title + "</h1>\n\n" + PageList(s.pages, path) + "<p>" +
                       pageformat::foot("outdent", "Generated on " + local_timestamp());
    std::string fname = file_join(outdir, "index.html");
    print("Writing " + fname);
    pageformat::write_page(fname, text);
}

}  // namespace

Macro& processor() {
    static Macro& m = pageformat::make_processor();
    return m;
}

const std::string& css() {
    // The macro set's rules come last, so they win over the format's own where selectors are
    // equally specific.
    static const std::string text = k_own_css + macroset_html::css();
    return text;
}

void format(const std::string& indir, StringList options) {
    // Options go into locals first, so a rejected option leaves the state of the previous call as
    // it was.
    std::string header = "Software Man Page";
    std::string version = "0.0.0";
    std::string outdir = indir;
    foroption(options,
              {{"-header", [&] { header = lshift(options); }},
               {"-version", [&] { version = lshift(options); }},
               {"-outdir", [&] { outdir = lshift(options); }}},
              true);
    State& s = S();
    s.header = header;
    s.version = version;
    // Only the list of top-level pages is per directory. Clearing `titles` or `children` here too
    // would drop links between parents and children in different directories.
    s.pages.clear();
    for (const auto& file : tcl::glob(indir, {"*.manpage"}, "f")) {
        Macro& m = processor();
        pageformat::fresh_interpreter(m, DefineMacros);
        s.page = Page{};
        s.page.file = file_tail(file);
        std::string outpath = file_join(outdir, file_rootname(file_tail(file)) + ".html");
        print("Writing " + outpath);
        // The file is expanded before write_page is entered, so a failing macro leaves an existing
        // page at `outpath` untouched.
        pageformat::with_utf8_errors([&] { pageformat::write_page(outpath, m.expandfile(file)); });
    }
    WriteIndex(outdir);
}

// Takes effect for indexes written after the call, so it belongs before format().
void mansec(const std::string& num, const std::string& title) {
    S().sections["man" + num] = "Section " + num + ": " + title;
}

}  // namespace manpage
