#include "app/cli/main_routine.hpp"

#include <algorithm>
#include <charconv>

#include "app/registry/tool.hpp"
#include "app/running/context.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/os.hpp"
#include "support/output.hpp"

void tavel_main(StringList args) {
    context::startup();

    if (args.empty()) {
        tool::use("help", {});
        return;
    }

    // "--help", "-h" and "--version" are what users type first: among the
    // global options they stand for the help and version tools (and end the
    // options, as a subcommand does).  Any other unknown option is still
    // reported.
    for (auto& arg : args) {
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            arg = arg == "--version" ? "version" : "help";
            break;
        }
        if (arg != "-verbose") break;
    }

    // An unknown option keeps its report; what was meant comes after it.
    const StringList given = args;
    try {
        foroption(args, {{"-verbose", [] { set_verbose(true); }}});
    } catch (const Error& e) {
        if (!e.is(tier::k_invalid)) throw;
        auto bad = std::find_if(given.begin(), given.end(), [](const std::string& a) { return a != "-verbose"; });
        std::string word = bad == given.end() ? std::string() : *bad;
        throw UnknownGlobalOption(e, did_you_mean(word, {"-verbose", "--help", "--version"}));
    }

    std::string subcommand = lshift(args);

    bool is_script = false;
    bool needs_tree = false;
    std::string script;
    // Found as Tcl finds it: a ".." after a link climbs from where the link
    // leads, which the kernel's own walk of the name may not reach.
    if (!subcommand.empty() && (is_regular_file(subcommand) || (subcommand.find('/') != std::string::npos &&
                                                                is_regular_file(os::normalize(subcommand))))) {
        is_script = true;
        needs_tree = true;
        script = os::normalize(subcommand);
    } else if (tool::exists(subcommand)) {
        needs_tree = tool::needstree(subcommand);
    } else {
        std::string hint = did_you_mean(subcommand, tool::names());
        usage_error(outdent(R"(
            Unknown subcommand: ")" +
                            subcommand + R"("
            See 'tavel help' for a list of commands.
        )") + (hint.empty() ? "" : "\n" + hint));
    }

    // "tavel <tool> -h" asks for the tool's help, and does nothing else: not
    // even the project is prepared.  The arguments of run belong to the
    // application, and a script's to the script.
    if (!is_script && subcommand != "run" && args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        tool::use("help", {subcommand});
        print("");
        return;
    }

    if (needs_tree) {
        bool json = !is_script && tool::wants_json(subcommand, args);
        context::prepare_project(json ? context::Warnings::Keep : context::Warnings::Print);
    }

    if (is_script) {
        context::ExecuteScript(script, args);
    } else {
        tool::use(subcommand, args);
    }

    print("");
}

int exit_status_of(const Error& e) {
    if (dynamic_cast<const UnknownGlobalOption*>(&e)) return exit_status::k_usage;
    if (e.is(tier::k_usage)) return exit_status::k_usage;
    if (e.is(tier::k_exit) && e.code().size() > tier::k_exit.size()) {
        const std::string& word = e.code()[tier::k_exit.size()];
        int status = 0;
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), status);
        if (ec == std::errc() && end == word.data() + word.size() && status > 0 && status <= 255) return status;
        return exit_status::k_failure;
    }
    if (e.is(tier::k_fatal)) return exit_status::k_failure;
    return exit_status::k_fault;
}
