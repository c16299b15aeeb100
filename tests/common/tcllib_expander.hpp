// tcllib's textutil::expander 1.3.1, with the corrections the program made to
// it while it was the macro processor's engine, as an Expander: the oracle
// that the native engine is compared with.  Needs tcllib.
#pragma once

#include <memory>
#include <string>

#include "docs/expander.hpp"

// An engine whose object in the host interpreter is called `name`, so that
// its error texts name the same object as the native engine's.
std::unique_ptr<Expander> tcllib_expander(const std::string& name);
