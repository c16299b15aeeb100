// The names of basekit files and the records made of them: what the basekit
// table lists and what the built-in package manager offers for fetching.
#pragma once

#include <string>

#include "support/dictable.hpp"

namespace basekit {

// A basekit record: name, version, platform, tcltk ("tcl" or "tk"), threaded
// ("yes" or "no"), appname (its file name in the basekit directory) and source
// ("local" or "web"), in that order.
using Record = dictable::Row;
using Table = dictable::Table;

// The record of a file in the basekit directory (`appname` is its name), or
// false when the name is not one of a basekit.
bool parse_appname(const std::string& appname, Record& record);

// "yes" when the basekit named `name` (base-tcl-thread, ...) is threaded, else "no".
std::string threaded(const std::string& name);

}  // namespace basekit
