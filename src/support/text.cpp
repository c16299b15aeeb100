#include "support/text.hpp"

#include <algorithm>
#include <cctype>

#include "support/error.hpp"
#include "support/tcl_unicode.hpp"

bool got(const StringList& list) { return !list.empty(); }

bool contains(const StringList& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

StringList& ladd(StringList& list, const StringList& values) {
    for (const auto& v : values)
        if (!contains(list, v)) list.push_back(v);
    return list;
}

StringList& ldelete(StringList& list, const StringList& values) {
    for (const auto& v : values) {
        auto it = std::find(list.begin(), list.end(), v);
        if (it != list.end()) list.erase(it);
    }
    return list;
}

size_t char_length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

namespace {

// The characters of UTF-8 text, each as its bytes.
StringList Characters(const std::string& s) {
    StringList chars;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80 || chars.empty()) chars.emplace_back();
        chars.back() += static_cast<char>(c);
    }
    return chars;
}

// The number of edits from `a` to `b` (inserting, deleting or replacing a
// character, swapping two neighbours), each substring edited once.
size_t EditDistance(const StringList& a, const StringList& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// True when `typed` shortens `chars`: it is their beginning, or, from three
// characters on, their first and others in their order.
bool Shortens(const StringList& typed, const StringList& chars) {
    if (typed.size() >= chars.size() || typed.empty() || typed[0] != chars[0]) return false;
    if (std::equal(typed.begin(), typed.end(), chars.begin())) return true;
    if (typed.size() < 3) return false;
    size_t at = 1;
    for (size_t i = 1; i < chars.size() && at < typed.size(); ++i)
        if (chars[i] == typed[at]) ++at;
    return at == typed.size();
}

std::string Shortened(const std::string& word, const StringList& typed, const StringList& candidates) {
    std::string found;
    for (const auto& candidate : candidates) {
        if (candidate == word || candidate == found || !Shortens(typed, Characters(candidate))) continue;
        if (!found.empty()) return {};
        found = candidate;
    }
    return found;
}

// The first character, in lower case.
std::string FoldedFirst(const std::string& s) {
    size_t len = 1;
    while (len < s.size() && (static_cast<unsigned char>(s[len]) & 0xC0) == 0x80) ++len;
    return to_lower(s.substr(0, len));
}

}  // namespace

std::string closest(const std::string& word, const StringList& candidates) {
    StringList typed = Characters(word);
    if (typed.empty()) return {};
    const size_t allowed = typed.size() <= 4 ? 1 : 2;
    std::string best;
    size_t best_distance = allowed + 1;
    bool tie = false;
    for (const auto& candidate : candidates) {
        if (candidate == word) continue;
        if (typed.size() <= 4 && FoldedFirst(candidate) != FoldedFirst(word)) continue;
        StringList chars = Characters(candidate);
        // No fewer edits than the difference in length: a long word is not
        // measured at all.
        size_t longer = std::max(chars.size(), typed.size()), shorter = std::min(chars.size(), typed.size());
        if (longer - shorter > allowed) continue;
        size_t d = EditDistance(typed, chars);
        if (d < best_distance) {
            best = candidate;
            best_distance = d;
            tie = false;
        } else if (d == best_distance && candidate != best) {
            tie = true;
        }
    }
    if (best_distance <= allowed) return tie ? std::string() : best;
    return typed.size() <= 100 ? Shortened(word, typed, candidates) : std::string();
}

std::string did_you_mean(const std::string& word, const StringList& candidates) {
    std::string match = closest(word, candidates);
    return match.empty() ? std::string() : "Did you mean \"" + match + "\"?";
}

std::string escape_controls(const std::string& text, bool keep_lines) {
    static const char* const k_hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && !(keep_lines && (c == '\n' || c == '\t'))) || c == 0x7f) {
            out += "\\x";
            out += k_hex[c >> 4];
            out += k_hex[c & 0xf];
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            unsigned char c1 = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += k_hex[c1 >> 4];
            out += k_hex[c1 & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string valid_names_note(const std::string& word, const StringList& valid, const std::string& what) {
    std::string note = "\n" + what + " are: " + (valid.empty() ? "none" : join(valid, ", ")) + ".";
    note[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(note[1])));
    std::string hint = did_you_mean(word, valid);
    return hint.empty() ? note : note + "\n" + hint;
}

bool valid_utf8(const std::string& s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned lo = 0x80, hi = 0xbf;  // the allowed range of the second byte
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            if (c == 0xe0) lo = 0xa0;
            if (c == 0xed) hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            if (c == 0xf0) lo = 0x90;
            if (c == 0xf4) hi = 0x8f;
        } else {
            return false;
        }
        if (n - i < len) return false;
        unsigned char second = static_cast<unsigned char>(s[i + 1]);
        if (second < lo || second > hi) return false;
        for (size_t k = 2; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += len;
    }
    return true;
}

size_t lmaxlen(const StringList& list) {
    size_t m = 0;
    for (const auto& s : list) m = std::max(m, char_length(s));
    return m;
}

namespace {

// The option loops running on this thread, innermost last, each with the
// position of the next element of its list.  While a loop runs it only reads
// its list forward; the elements it and its handlers take are erased once,
// when it ends, so that a loop over n words costs n steps, not n squared.
struct OptionCursor {
    StringList* list;
    size_t next;
};

std::vector<OptionCursor>& Cursors() {
    static thread_local std::vector<OptionCursor> cursors;
    return cursors;
}

OptionCursor* CursorOf(const StringList& list) {
    auto& cursors = Cursors();
    for (auto it = cursors.rbegin(); it != cursors.rend(); ++it)
        if (it->list == &list) return &*it;
    return nullptr;
}

}  // namespace

std::string lshift(StringList& list) {
    if (OptionCursor* c = CursorOf(list)) {
        if (c->next >= list.size()) return {};
        return std::move(list[c->next++]);
    }
    if (list.empty()) return {};
    std::string first = std::move(list.front());
    list.erase(list.begin());
    return first;
}

StringList interleave(const StringList& keys, const StringList& values) {
    StringList out;
    size_t n = std::max(keys.size(), values.size());
    for (size_t i = 0; i < n; ++i) {
        out.push_back(i < keys.size() ? keys[i] : std::string());
        out.push_back(i < values.size() ? values[i] : std::string());
    }
    return out;
}

static bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string outdent(const std::string& text) {
    // 1. Drop the longest all-white prefix that ends with a newline.
    size_t start = 0;
    for (size_t i = 0; i < text.size() && is_space(text[i]); ++i)
        if (text[i] == '\n') start = i + 1;
    std::string t = text.substr(start);
    // 2. Drop trailing white space.
    size_t end = t.size();
    while (end > 0 && is_space(t[end - 1])) --end;
    t.resize(end);
    if (t.empty()) return t;
    // 3. The leader is the white space before the first content character.
    size_t lead = 0;
    while (lead < t.size() && is_space(t[lead])) ++lead;
    std::string leader = t.substr(0, lead);
    if (leader.empty()) return t;
    // 4. Strip the leader from every line that begins with it.
    std::string out;
    out.reserve(t.size());
    size_t pos = 0;
    while (pos <= t.size()) {
        size_t nl = t.find('\n', pos);
        std::string line = t.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (line.compare(0, leader.size(), leader) == 0) line.erase(0, leader.size());
        out += line;
        if (nl == std::string::npos) break;
        out += '\n';
        pos = nl + 1;
    }
    return out;
}

namespace {

// The length of the white-space character at `pos` by Tcl's rules (0 for
// none); ASCII is decided here, the rest by Tcl's Unicode tables.
size_t SpaceAt(const std::string& text, size_t pos) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return is_space(static_cast<char>(c)) ? 1 : 0;
    return tcl::space_at(text, pos);
}

// Tcl's string trim also drops NUL, in either of its encodings.
size_t TrimmableAt(const std::string& text, size_t pos) {
    if (text[pos] == '\0') return 1;
    if (text.compare(pos, 2, "\xC0\x80") == 0) return 2;
    return SpaceAt(text, pos);
}

}  // namespace

std::string trim(const std::string& text) {
    size_t b = 0;
    while (b < text.size()) {
        size_t n = TrimmableAt(text, b);
        if (n == 0) break;
        b += n;
    }
    // From the end: step back to the start of each character, UTF-8 being
    // self-synchronising.
    size_t e = text.size();
    while (e > b) {
        size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        size_t n = TrimmableAt(text, start);
        if (n == 0 || start + n != e) break;
        e = start;
    }
    return text.substr(b, e - b);
}

std::string tighten(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool in_space = false;
    for (size_t i = 0; i < text.size();) {
        size_t n = SpaceAt(text, i);
        if (n > 0) {
            in_space = true;
            i += n;
            continue;
        }
        if (in_space && !out.empty()) out += ' ';
        in_space = false;
        out += text[i++];
    }
    return out;
}

std::string join(const StringList& items, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

StringList split(const std::string& text, char sep) {
    StringList out;
    size_t pos = 0;
    while (true) {
        size_t n = text.find(sep, pos);
        if (n == std::string::npos) {
            out.push_back(text.substr(pos));
            return out;
        }
        out.push_back(text.substr(pos, n - pos));
        pos = n + 1;
    }
}

std::string to_lower(std::string s) { return tcl::to_lower(s); }

std::string to_upper(std::string s) { return tcl::to_upper(s); }

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string pad(const std::string& s, size_t width) {
    size_t n = char_length(s);
    return n >= width ? s : s + std::string(width - n, ' ');
}

std::string replace_all(const std::string& s, const std::string& from, const std::string& to) {
    return string_map(s, {{from, to}});
}

std::string string_map(const std::string& s, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    out.reserve(s.size());
    // Only a position holding the first character of some key can match: the
    // text between such positions is copied in one piece.
    std::string firsts;
    for (const auto& pair : pairs)
        if (!pair.first.empty()) firsts += pair.first.front();
    size_t i = 0;
    while (i < s.size()) {
        size_t next = s.find_first_of(firsts, i);
        if (next == std::string::npos) next = s.size();
        out.append(s, i, next - i);
        i = next;
        if (i == s.size()) break;
        bool hit = false;
        for (const auto& [from, to] : pairs) {
            if (!from.empty() && s.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
                hit = true;
                break;
            }
        }
        if (!hit) out += s[i++];
    }
    return out;
}

void foroption(StringList& args, const OptionHandlers& handlers, bool all) {
    Cursors().push_back({&args, 0});
    // Whether the loop ends or a handler raises, what was taken is gone.
    struct Finish {
        StringList& args;
        ~Finish() {
            size_t taken = std::min(Cursors().back().next, args.size());
            Cursors().pop_back();
            args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(taken));
        }
    } finish{args};
    OptionCursor* cursor = &Cursors().back();
    auto more = [&] {
        cursor = &Cursors().back();  // a nested loop may have moved the stack
        if (cursor->next >= args.size()) return false;
        const std::string& first = args[cursor->next];
        return all || (!first.empty() && first[0] == '-');
    };
    while (more()) {
        std::string opt = lshift(args);
        auto it = handlers.find(opt);
        if (it == handlers.end()) invalid("Unknown option: \"" + opt + "\"");
        it->second();
    }
}
