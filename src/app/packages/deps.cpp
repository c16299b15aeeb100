/*
 * Tests required packages one by one through installed(), which check() folds into a single answer
 * and showstatus() reports line by line.
 */
#include "app/packages/deps.hpp"

#include "app/packages/teacup.hpp"
#include "app/project/project.hpp"
#include "support/output.hpp"
#include "support/text.hpp"

bool deps::installed(const std::string& pkg) { return teacup::installed(pkg, project::require_version(pkg)); }

bool deps::check() {
    // Stops at the first package not installed; a project without requirements passes.
    for (const auto& pkg : project::require_names())
        if (!installed(pkg)) return false;
    return true;
}

void deps::showstatus() {
    print("Dependency Status:");
    int missing = 0;
    for (const auto& pkg : project::require_names()) {
        bool found = installed(pkg);
        if (!found) ++missing;
        print("  " + pad(pkg + " " + project::require_version(pkg), 28) + " " + (found ? "(OK)" : "(Not installed)"));
    }
    // With nothing missing, the report ends after the list.
    if (missing > 0) {
        print("");
        print(std::to_string(missing) + " required package(s) must be installed.");
        print("Use 'tavel deps update' to install them.");
    }
}
