// The config tool: sets and queries the per-user configuration.
#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"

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
    )";

void Execute(const StringList&) { fatal("The \"config\" tool is not available yet."); }

}  // namespace

void tools::define_config() {
    tool::define("config", {"Tavel configuration tool.", {1, tool::k_unbounded, "<subcommand> ?<arg>...?"}, true},
                 k_help, Execute);
}
