// The config tool: sets and queries the per-user configuration.
#include "app/registry/tool.hpp"
#include "app/settings/appdata.hpp"
#include "app/settings/config.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/output.hpp"
#include "support/text.hpp"

namespace {

const char* const k_help = R"(
        The "tavel config" tool sets and queries Tavel's configuration
        parameters.  See the config(5) man page for a description of
        each of the parameters.

        The "tavel config" tool has several subcommands:

        tavel config list ?<pattern>?
            List configuration parameters and their values.  If pattern is
            given, it's a [string match] pattern; the list will include only
            parameters whose names match the pattern.

        tavel config get <name>
            Prints the value of the named parameter.

        tavel config set <name> <value>
            Sets the value of the named parameter.

        tavel config reset
            Resets all configuration parameters to their default values.

        Besides the paths of the helper programs (helper.*), one parameter
        tells tavel's built-in package manager, which keeps the packages when
        no teacup is found, where to look for them:

        package.sources
            A Tcl list of local directories holding package archives (as
            "tavel build lib" writes them) and package directories (each with
            its pkgIndex.tcl).  "tavel deps update" looks there first, then on
            the Tcl shell's own package path.  For example:
                tavel config set package.sources {~/tcl/packages /opt/tcl/lib}
    )";

void ListParameters(const StringList& args) {
    StringList names = config::names(args.empty() ? "*" : args[0]);
    size_t width = lmaxlen(names);
    for (const auto& name : names) {
        std::string value = config::get(name);
        std::string flag = value == config::getdefault(name) ? " " : "*";
        print(flag + " " + pad(name, width) + " " + (value.empty() ? "\"\"" : value));
    }
}

[[noreturn]] void UnknownParameter(const std::string& message, const std::string& name) {
    std::string hint = did_you_mean(name, config::names());
    usage_error(message + (hint.empty() ? "" : "\n" + hint));
}

void GetParameter(const StringList& args) {
    const std::string& name = args[0];
    if (!contains(config::names(), name)) UnknownParameter("Unknown configuration parameter: \"" + name + "\"", name);
    print(config::get(name));
}

void SetParameter(const StringList& args) {
    if (!contains(config::names(), args[0])) UnknownParameter("No such parameter: " + args[0], args[0]);
    fatal_on({tier::k_invalid}, [&] {
        config::set(args[0], args[1]);  // an unknown name fails before the file is touched
        appdata::writing("save the configuration", [&] {
            FileLock lock = config::lock_for_update();
            config::set(args[0], args[1]);
            config::save();
        });
    });
}

void Reset(const StringList& args) {
    FileLock lock = config::lock_for_update();
    if (args.empty() || args[0].empty()) {
        config::clear();
        print("Reset all configuration parameters to their defaults.");
    } else {
        StringList names = config::names(args[0]);
        for (const auto& name : names) config::set(name, config::getdefault(name));
        print("Reset " + std::to_string(names.size()) + " parameter(s) to their defaults.");
    }
    config::save();
}

void ResetParameters(const StringList& args) {
    appdata::writing("save the configuration", [&] { Reset(args); });
}

const tool::Subcommands k_subcommands{
    .tool = "config",
    .table = {{.name = "list", .arity = Arity{0, 1}, .usage = "?pattern?", .run = ListParameters},
              {.name = "get", .arity = Arity::exactly(1), .usage = "name", .run = GetParameter},
              {.name = "set", .arity = Arity::exactly(2), .usage = "name value", .run = SetParameter},
              {.name = "reset", .arity = Arity{0, 1}, .usage = "?pattern?", .run = ResetParameters}},
    .unknown = [](const std::string& word) { return "Unknown 'tavel config' subcommand: \"" + word + "\""; }};

void Execute(const StringList& args) { tool::dispatch(k_subcommands, args); }

}  // namespace

void tools::define_config() {
    tool::define("config",
                 {.description = "Tavel configuration tool.",
                  .arity = Arity::at_least(1),
                  .usage = "<subcommand> ?<arg>...?",
                  .needstree = true},
                 k_help, Execute);
}
