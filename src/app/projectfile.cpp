/*
 * Turns project-file text into a Metadata value by running it as a script whose commands fill that
 * value as they execute. Apart from homepage, which is only trimmed, the commands check their
 * values with prepare before storing them, so a rejected statement adds nothing. Errors leave the
 * evaluation as exceptions, and parse decides which of them to report as mistakes in the project
 * file.
 */
#include "app/projectfile.hpp"

#include "app/prepare.hpp"
#include "app/version.hpp"
#include "support/error.hpp"
#include "support/smartinterp.hpp"

namespace project {

namespace {

// Decides by error code, not by message text, whether the project file itself is at fault: bad
// values, bad syntax, unknown commands, wrong argument counts and an exceeded limit all count. The
// sizes are tested before the words because a code may be shorter than the pattern it is compared
// with.
bool IsProjectFileError(const Error& e) {
    const StringList& c = e.code();
    if (e.is("INVALID") || e.is("SYNTAX") || e.is("USER")) return true;
    if (c.size() >= 3 && c[0] == "TCL" && c[1] == "LOOKUP" && c[2] == "COMMAND") return true;
    if (c.size() >= 2 && c[0] == "TCL" && (c[1] == "WRONGARGS" || c[1] == "LIMIT")) return true;
    return false;
}

// The six commands, each filling `m`.
void DefineCommands(SmartInterp& interp, Metadata& m) {
    // project project version description
    interp.smartalias({"project"}, "project version description", Arity::exactly(3), [&m](const StringList& args) {
        // A stored name doubles as the mark that this statement has already run. That works
        // because the name is required below, so an empty one never gets stored.
        if (!m.project.empty()) throw Error({"SYNTAX"}, "Multiple \"project\" statements in file");
        std::string name = args[0], ver = args[1], desc = args[2];
        prepare("project", name, {prep::required(), prep::file()});
        prepare("version", ver, {prep::type(version::validate)});
        prepare("description", desc, {prep::required(), prep::tighten()});
        m.project = name;
        m.version = ver;
        m.description = desc;
        return std::string();
    });

    // homepage url
    interp.smartalias({"homepage"}, "url", Arity::exactly(1), [&m](const StringList& args) {
        m.homepage = trim(args[0]);
        return std::string();
    });

    // app name ?options...?
    interp.smartalias({"app"}, "name ?options...?", Arity::at_least(1), [&m](const StringList& args) {
        StringList opts(args.begin() + 1, args.end());
        App app;
        foroption(opts,
                  {{"-gui", [&] { app.gui = true; }},
                   {"-exetype",
                    [&] {
                        // The value is taken off the same list that foroption works through, so
                        // that it is not read as an option itself: in "-exetype kit -gui", kit is
                        // removed here and -gui remains to be handled.
                        app.exetype = lshift(opts);
                        prepare("exetype", app.exetype, {prep::oneof({"kit", "exe"})});
                    }}},
                  true);
        app.name = args[0];
        prepare("name", app.name, {prep::required(), prep::file()});
        m.add_app(std::move(app));
        return std::string();
    });

    // provide name
    interp.smartalias({"provide"}, "name", Arity::exactly(1), [&m](const StringList& args) {
        std::string name = args[0];
        prepare("name", name, {prep::required(), prep::file()});
        m.add_provide(name);
        return std::string();
    });

    // require name version ?options?
    interp.smartalias({"require"}, "name version ?options?", Arity::at_least(2),
                      [&m](const StringList& args) {
                          StringList opts(args.begin() + 2, args.end());
                          Require req;
                          foroption(opts, {{"-local", [&] { req.local = true; }}}, true);
                          req.name = args[0];
                          req.version = args[1];
                          prepare("name", req.name, {prep::required()});
                          prepare("version", req.version, {prep::type(version::rqmt_validate)});
                          m.add_require(std::move(req));
                          return std::string();
                      });

    // dist name patterns
    interp.smartalias({"dist"}, "name patterns", Arity::exactly(2), [&m](const StringList& args) {
        std::string name = args[0];
        prepare("name", name, {prep::required()});
        // The file-name check applies to the expanded name, but the record keeps the name as it
        // was written.
        std::string testname = dist_expand(name);
        prepare("testname", testname, {prep::file()});
        if (!m.add_dist({.name = name, .patterns = args[1]}))
            throw Error({"SYNTAX"}, "Duplicate distribution: \"" + name + "\"");
        return std::string();
    });
}

}  // namespace

Metadata parse(const std::string& script) {
    // Declared before the interpreter so that it is destroyed after it: the commands defined below
    // hold references to this object.
    Metadata meta;
    SmartInterp interp("none");
    // A project file is declarations, about one command a line: no real one
    // comes near this, and a generated one of 100,000 lines still loads.
    interp.limit_commands(1000000);
    DefineCommands(interp, meta);
    try {
        interp.eval(script);
    } catch (const Error& e) {
        if (IsProjectFileError(e)) fatal(std::string("Error in ") + k_project_file + ": " + e.message());
        throw;
    }
    return meta;
}

}  // namespace project
