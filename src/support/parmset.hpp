// Parameter sets: named, typed parameters with defaults, saved to and loaded
// from a Tcl script of `parm name value` lines that runs in a smart interpreter
// offering no other command.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "support/text.hpp"

namespace parmset {

// Returns the value in canonical form, or raises INVALID with a message.
using Validator = std::function<std::string(const std::string&)>;
// Accepts any text unchanged.
Validator string_type();

}  // namespace parmset

class ParmSet {
public:
    using Validator = parmset::Validator;
    // Called with a parameter's name after `set`, and with "" after `clear` and
    // after a successful `load`.  An empty callback means no call.
    using Notify = std::function<void(const std::string&)>;

    explicit ParmSet(Notify notify = {});
    void set_notify(Notify notify);

    // Defines (or redefines) a parameter; its value becomes the validated default.
    // A name that is empty or holds whitespace raises ASSERT; a default that the
    // type refuses raises "Invalid default value, parm '$name': ...".
    void define(const std::string& name, Validator type, const std::string& default_value);
    bool exists(const std::string& name) const;
    // ASSERT "No such parameter: $name" when undefined.
    const Validator& type(const std::string& name) const;
    const std::string& getdefault(const std::string& name) const;
    // Names matching the `string match` pattern, in dictionary order.
    StringList names(const std::string& pattern = "*") const;
    // The current value; "" for an undefined name.
    std::string get(const std::string& name) const;
    // Validates and stores; INVALID for an undefined name or a refused value.
    void set(const std::string& name, const std::string& value);
    // Every parameter back to its default.
    void clear();
    // One line per matching name: the name padded to the longest matching name,
    // a blank, the value as a Tcl list element, a newline.
    std::string list(const std::string& pattern = "*") const;
    // Writes every value that differs from its default, replacing the file (its
    // directory must exist).
    void save(const std::string& file, const std::string& header = "Parameter values") const;
    // Reads a saved file: PARMSET NOFILE when it is missing, PARMSET BADFILE when
    // it fails to evaluate (values are then as before the call).  Forgiving
    // loading skips unknown names and refused values instead of failing.
    void load(const std::string& file, bool forgiving = false);

    // a.b.c gives a.b; a name without a period gives "".
    static std::string parent(const std::string& name);
    // a.b.c gives c; a gives a.
    static std::string tail(const std::string& name);

private:
    struct Schema {
        Validator type;
        std::string default_value;
    };

    Notify notify_;
    std::map<std::string, Schema> schema_;
    std::map<std::string, std::string> values_;
    bool ignore_set_errors_ = false;
    bool call_notify_ = true;
};
