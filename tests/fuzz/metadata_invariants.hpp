// What every project's metadata holds, however the project file (or the calls
// kept for it) was made: the Tcl requirement first, each requirement and
// application found under its own name, and only the two executable types.
// Aborts, which the fuzzer reports, when one fails.
#pragma once

#include <cstdlib>

#include "app/project/projectfile.hpp"

inline void check_metadata_invariants(const project::Metadata& meta) {
    const auto& reqs = meta.requirements();
    if (reqs.empty() || reqs.front().name != "Tcl") std::abort();
    for (const auto& r : reqs)
        if (meta.require(r.name) != &r) std::abort();
    for (const auto& a : meta.apps()) {
        if (a.exetype != "kit" && a.exetype != "exe") std::abort();
        if (meta.app(a.name) != &a) std::abort();
    }
}
