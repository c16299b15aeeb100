/*
 * Runs one input value through a chain of checks and conversions, each seeing what the one before
 * it left. The work is done in the caller's string itself, so when a check raises, the trimming
 * and conversions made up to then stay in it.
 */
#include "support/prepare.hpp"

#include "support/error.hpp"
#include "support/tcl.hpp"
#include "support/tcl_unicode.hpp"

namespace {

// Letters and digits of every script, hyphen, period and underscore.
bool FileNameSafe(const std::string& value) { return tcl::alnum_or(value, "-._"); }

}  // namespace

std::string prepare(const std::string& var, std::string& value, const std::vector<prep::Directive>& directives) {
    using prep::Directive;
    value = trim(value);
    // Order changes the outcome: with ToLower before OneOf, "ABC" matches a listed "abc"; the
    // other way round it is refused.
    for (const auto& d : directives) {
        switch (d.kind) {
            case Directive::File:
                if (!FileNameSafe(value))
                    invalid("Input \"" + var + "\" contains illegal characters or whitespace: \"" + value + "\"");
                break;
            case Directive::OneOf:
                if (!contains(d.values, value))
                    invalid("Input \"" + var + "\" is not one of (" + join(d.values, ", ") + "): \"" + value + "\"");
                break;
            case Directive::ListOf:
                // An empty value has no elements and passes; add Required to refuse it.
                for (const auto& item : tcl::split(value))
                    if (!contains(d.values, item))
                        invalid("Input \"" + var + "\" isn't a list of (" + join(d.values, ", ") + "): \"" + value +
                                "\"");
                break;
            case Directive::Required:
                // Blanks alone fail too, as the trim above has already removed them.
                if (value.empty()) invalid("Input \"" + var + "\" requires a non-empty value.");
                break;
            case Directive::Tighten: value = tighten(value); break;
            case Directive::ToUpper: value = to_upper(value); break;
            case Directive::ToLower: value = to_lower(value); break;
            case Directive::Type: value = d.type(value); break;
        }
    }
    return value;
}
