// Preparation of input values: trimmed, then checked and transformed by a
// list of directives, left to right.  Failed checks raise INVALID.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/text.hpp"

namespace prep {

struct Directive {
    enum Kind { File, OneOf, ListOf, Required, Tighten, ToUpper, ToLower, Type } kind;
    StringList values;                                    // OneOf, ListOf
    std::function<std::string(const std::string&)> type;  // Type: a validator
};

inline Directive file() { return {Directive::File, {}, {}}; }
inline Directive oneof(StringList values) { return {Directive::OneOf, std::move(values), {}}; }
inline Directive listof(StringList values) { return {Directive::ListOf, std::move(values), {}}; }
inline Directive required() { return {Directive::Required, {}, {}}; }
inline Directive tighten() { return {Directive::Tighten, {}, {}}; }
inline Directive toupper() { return {Directive::ToUpper, {}, {}}; }
inline Directive tolower() { return {Directive::ToLower, {}, {}}; }
inline Directive type(std::function<std::string(const std::string&)> validator) {
    return {Directive::Type, {}, std::move(validator)};
}

}  // namespace prep

// Trims `value`, applies the directives, stores the result back and returns it.
// `var` names the input in messages.
std::string prepare(const std::string& var, std::string& value, const std::vector<prep::Directive>& directives);
