#include "support/tcl_version.hpp"

#include <algorithm>
#include <optional>

#include "support/tcl.hpp"

namespace tcl {

int vcompare(const std::string& a, const std::string& b) {
    return std::stoi(host().call({"package", "vcompare", a, b}));
}

namespace {

// One number of a version as package compares it: a separator counts as a
// number of its own ('.' 0, 'a' -2, 'b' -1), leading zeros do not count.
struct VersionPart {
    bool negative = false;
    std::string digits;
};
using Version = std::vector<VersionPart>;

// A version by Tcl's rules (numbers separated by '.', 'a' or 'b', with at
// most one 'a' or 'b'); nullopt for anything else.
std::optional<Version> ParseVersion(const std::string& text) {
    Version v;
    bool unstable = false;
    size_t i = 0;
    while (true) {
        size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == start) return std::nullopt;
        size_t first = text.find_first_not_of('0', start);
        v.push_back({false, first < i ? text.substr(first, i - first) : std::string()});
        if (i == text.size()) return v;
        char sep = text[i++];
        if (sep == '.') {
            v.push_back({false, ""});
        } else if ((sep == 'a' || sep == 'b') && !unstable) {
            unstable = true;
            v.push_back({true, sep == 'a' ? "2" : "1"});
        } else {
            return std::nullopt;
        }
    }
}

int ComparePart(const VersionPart& a, const VersionPart& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int r = a.digits.size() != b.digits.size() ? (a.digits.size() < b.digits.size() ? -1 : 1)
                                               : (a.digits < b.digits ? -1 : (a.digits == b.digits ? 0 : 1));
    return a.negative ? -r : r;
}

// package vcompare, the shorter version taken as followed by zeros; `major`
// tells whether the difference is in the first number.
int CompareVersions(const Version& a, const Version& b, bool* major = nullptr) {
    const VersionPart zero;
    size_t n = std::max(a.size(), b.size());
    int r = 0;
    size_t i = 0;
    for (; i < n; ++i) {
        r = ComparePart(i < a.size() ? a[i] : zero, i < b.size() ? b[i] : zero);
        if (r != 0) break;
    }
    if (major) *major = i == 0;
    return r;
}

// A requirement "min", "min-" or "min-max" as its bounds; nullopt when malformed.
struct Requirement {
    Version min;
    bool bounded = false;  // written with a dash
    std::optional<Version> max;
};

std::optional<Requirement> ParseRequirement(const std::string& text) {
    Requirement req;
    size_t dash = text.find('-');
    req.bounded = dash != std::string::npos;
    auto min = ParseVersion(text.substr(0, dash));
    if (!min) return std::nullopt;
    req.min = std::move(*min);
    if (req.bounded && dash + 1 < text.size()) {
        req.max = ParseVersion(text.substr(dash + 1));
        if (!req.max) return std::nullopt;
    }
    return req;
}

// A bound moved below its unstable versions: "8.6" as "8.6a0".
Version Unstable(Version v) {
    v.push_back({true, "2"});
    return v;
}

bool Satisfies(const Version& have, const Requirement& req) {
    if (!req.bounded) {
        bool major = false;
        int r = CompareVersions(have, Unstable(req.min), &major);
        return r == 0 || (r == 1 && !major);
    }
    if (!req.max) return CompareVersions(have, Unstable(req.min)) >= 0;
    // A range of one version holds that version only.
    if (CompareVersions(req.min, *req.max) == 0) return CompareVersions(req.min, have) == 0;
    return CompareVersions(Unstable(req.min), have) <= 0 && CompareVersions(have, Unstable(*req.max)) < 0;
}

// vsatisfies by the rules alone; nullopt when some version or requirement is
// malformed, which the package command reports in its own words.
std::optional<bool> DirectSatisfies(const std::string& version, const std::vector<std::string>& requirements) {
    auto have = ParseVersion(version);
    if (!have || requirements.empty()) return std::nullopt;
    std::vector<Requirement> reqs;
    for (const auto& text : requirements) {
        auto req = ParseRequirement(text);
        if (!req) return std::nullopt;
        reqs.push_back(std::move(*req));
    }
    for (const auto& req : reqs)
        if (Satisfies(*have, req)) return true;
    return false;
}

}  // namespace

bool valid_version(const std::string& text) { return ParseVersion(text).has_value(); }

bool valid_requirement(const std::string& text) { return ParseRequirement(text).has_value(); }

bool satisfies(const std::string& version, const std::vector<std::string>& requirements) {
    return DirectSatisfies(version, requirements).value_or(false);
}

bool vsatisfies(const std::string& version, const std::vector<std::string>& requirements) {
    if (auto direct = DirectSatisfies(version, requirements)) return *direct;
    std::vector<std::string> words{"package", "vsatisfies", version};
    words.insert(words.end(), requirements.begin(), requirements.end());
    return host().call(words) == "1";
}

}  // namespace tcl
