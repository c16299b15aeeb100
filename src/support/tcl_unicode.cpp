#include "support/tcl_unicode.hpp"

#include "support/tcl.hpp"

namespace tcl {

namespace {

// Tcl's classes of the ASCII characters, as its tables give them.
bool IsAsciiOf(int ch, CharClass cls) {
    switch (cls) {
        case CharClass::alnum: return (ch >= '0' && ch <= '9') || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z');
        case CharClass::space: return ch == ' ' || (ch >= '\t' && ch <= '\r');
    }
    return false;
}

bool IsOf(int ch, CharClass cls) {
    if (ch < 0x80) return IsAsciiOf(ch, cls);
    switch (cls) {
        case CharClass::alnum: return uni::is_alnum(ch);
        case CharClass::space: return uni::is_space(ch);
    }
    return false;
}

// Calls `visit` with each character of `text` until it returns false; returns
// whether it went to the end.
template <typename Visit>
bool EachChar(const std::string& text, Visit visit) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        int ch = static_cast<unsigned char>(*p);
        // An ASCII byte is its own character.
        int len = ch < 0x80 ? 1 : uni::next_char(p, ch);
        if (!visit(ch)) return false;
        p += len;
    }
    return true;
}

}  // namespace

bool all_chars(const std::string& text, CharClass cls, const std::string& extra) {
    if (text.empty()) return false;
    return EachChar(text, [&](int ch) {
        if (ch == 0) return false;
        return IsOf(ch, cls) || (ch < 0x80 && extra.find(static_cast<char>(ch)) != std::string::npos);
    });
}

bool any_char(const std::string& text, CharClass cls) {
    return !EachChar(text, [&](int ch) { return !IsOf(ch, cls); });
}

bool alnum_or(const std::string& text, const std::string& extra) { return all_chars(text, CharClass::alnum, extra); }

size_t space_at(const std::string& text, size_t pos) {
    if (pos >= text.size()) return 0;
    int ch = 0;
    int len = uni::next_char(text.c_str() + pos, ch);
    return uni::is_space(ch) ? static_cast<size_t>(len) : 0;
}

namespace {

// Tcl converts case in place, never lengthening the text, and stops at a NUL:
// each NUL-separated piece is converted on its own.  A character of four
// bytes (beyond the Basic Multilingual Plane, which this Tcl holds as two
// halves) is kept as it stands, with the bytes that follow its first one:
// Tcl's conversion never comes back from one, and runs on past the text.
std::string ConvertCase(const std::string& text, int (*convert)(char*)) {
    auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t end = pos;
        while (end < text.size() && at(end) != 0 && at(end) < 0xF0) ++end;
        std::string piece = text.substr(pos, end - pos);
        piece.resize(convert(piece.data()));
        out += piece;
        if (end == text.size()) return out;
        pos = end + 1;
        if (at(end) != 0)
            while (pos < text.size() && pos < end + 4 && (at(pos) & 0xC0) == 0x80) ++pos;
        out.append(text, end, pos - end);
    }
}

// ASCII text, what tool and option names are, converts byte by byte, as Tcl
// converts it, without going through Tcl.
bool IsAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string ShiftAscii(std::string text, char first, char last) {
    for (char& c : text)
        if (c >= first && c <= last) c = static_cast<char>(c ^ 0x20);
    return text;
}

}  // namespace

std::string to_upper(const std::string& text) {
    return IsAscii(text) ? ShiftAscii(text, 'a', 'z') : ConvertCase(text, uni::upper_in_place);
}

std::string to_lower(const std::string& text) {
    return IsAscii(text) ? ShiftAscii(text, 'A', 'Z') : ConvertCase(text, uni::lower_in_place);
}

}  // namespace tcl
