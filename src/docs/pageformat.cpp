/*
 * Supplies the parts shared by the page formats: a configured macro processor, the HTML frame of a
 * page, output in proper UTF-8, and the handling of references. It keeps no state of its own; a
 * caller makes one processor, refreshes it before each file, and then expands and writes the page.
 */
#include "docs/pageformat.hpp"

#include "docs/macroset_html.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/tcl.hpp"

namespace pageformat {

// The Tcl commands one document's macros may run.
constexpr int k_document_commands = 50000000;

Macro& make_processor(std::function<void()> passcommand) {
    auto* p = new Macro();  // lives for the process, like the host interpreter
    if (passcommand) p->set_passcommand(std::move(passcommand));
    p->set_brackets("<", ">");
    // A loop in a document's macros stops the document instead of the run;
    // the largest real documents take a small fraction of this.
    p->set_command_limit(k_document_commands);
    p->macroset(macroset_html::install);
    return *p;
}

void fresh_interpreter(Macro& processor, const std::function<void(Macro&)>& define) {
    processor.errmode("fail");
    processor.textcmd("");
    processor.reset();
    // Must come after reset(), because the fresh interpreter does not have the format's macros.
    define(processor);
}

// Leaves body and html open; foot() closes them, so the two belong together on a page.
std::string head(const std::string& title, const std::string& css, const std::string& header) {
    return "<html>\n<head>\n<title>" + title + "</title>\n<style>\n<!--\n" + css +
           "-->\n</style>\n</head>\n<body>\n<h1 class=\"header\">" + header + "</h1>\n";
}

std::string foot(const std::string& cls, const std::string& note) {
    std::string attr = cls.empty() ? "" : " class=\"" + cls + "\"";
    return "<hr" + attr + ">\n<span" + attr + ">\n<i>" + note + "</i>\n</span>\n</body>\n</html>\n";
}

std::string to_utf8(std::string text) { return tcl::external_text(text); }

void write_page(const std::string& path, const std::string& text) { writefile(path, to_utf8(text)); }

void say(const std::string& text) { print(to_utf8(text)); }

// Errors of other types pass through unchanged.
void with_utf8_errors(const std::function<void()>& work) {
    try {
        work();
    } catch (const Error& e) {
        throw Error(e.code(), to_utf8(e.message()), to_utf8(e.trace()));
    }
}

// "a#b" gives page "a" and anchor "b", "#b" an empty page, and "a" an empty anchor. For "a#b#c"
// the outputs are left as they were.
bool split_ref(const std::string& ref, std::string& page, std::string& anchor) {
    size_t hash = ref.find('#');
    if (hash == std::string::npos) {
        page = ref;
        anchor.clear();
        return true;
    }
    if (ref.find('#', hash + 1) != std::string::npos) return false;
    page = ref.substr(0, hash);
    anchor = ref.substr(hash + 1);
    return true;
}

std::string link(const std::string& url, const std::string& anchor, const std::string& text) {
    // With an empty `url` this gives "#anchor", a link inside the same page.
    std::string href = anchor.empty() ? url : url + "#" + anchor;
    return "<a href=\"" + href + "\">" + text + "</a>";
}

}  // namespace pageformat
