/*
 * Converts console-style plain text to man(7) markup in two steps: the text is cut into paragraphs
 * of lines with measured indentation, then a writer picks a layout for each paragraph by comparing
 * its lines' indents. The writer keeps a stack of open indentation levels from one paragraph to
 * the next, so paragraphs must arrive in text order and the levels still open are closed at the
 * end.
 */
#include "support/roff.hpp"

#include <vector>

namespace roff {

namespace {

struct Line {
    int indent = 0;
    std::string text;  // without the indentation and trailing blanks
};

using Para = std::vector<Line>;

std::vector<Para> Paragraphs(const std::string& text) {
    std::vector<Para> paras;
    Para current;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(start, end - start);
        start = end + 1;

        Line line;
        size_t i = 0;
        for (; i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'); ++i) {
            // A tab advances to the next multiple of 8 columns: after three blanks it gives (3 / 8
            // + 1) * 8 = 8, after eight blanks 16.
            line.indent = raw[i] == '\t' ? (line.indent / 8 + 1) * 8 : line.indent + 1;
        }
        size_t last = raw.find_last_not_of(" \t\r");
        if (last == std::string::npos || last < i) {
            // Runs of blank lines store no empty paragraph, so the writer may rely on p.front().
            if (!current.empty()) paras.push_back(std::move(current));
            current.clear();
            continue;
        }
        line.text = raw.substr(i, last + 1 - i);
        current.push_back(std::move(line));
    }
    if (!current.empty()) paras.push_back(std::move(current));
    return paras;
}

bool IsBullet(const Line& line) { return line.text.size() > 2 && line.text.compare(0, 2, "* ") == 0; }

class Writer {
public:
    std::string finish() {
        while (stack_.size() > 1) Close();
        return out_;
    }

    // `spaced`: the paragraph starts with a paragraph break (the first line of
    // an entry's body follows its tag directly instead).
    void paragraph(const Para& p, bool spaced) {
        const int d = p.front().indent;
        // A paragraph set deeper than the text around it is an example.
        const bool example = spaced && d > stack_.back();
        // Has to follow the test for an example, because it pushes `d` and would make the two
        // depths equal.
        MoveTo(d);

        bool bullets = IsBullet(p.front());
        bool entry = p.size() > 1 && !bullets;
        bool prose = true;
        // The loop only rules layouts out. Without bullets, indents 2, 6, 6 leave an entry, 2, 2
        // leave prose, and 2, 6, 2 leave neither, so they are set verbatim.
        for (size_t i = 0; i < p.size(); ++i) {
            const Line& l = p[i];
            if (bullets && l.indent == d && !IsBullet(l)) bullets = false;
            if (bullets && l.indent < d) bullets = false;
            if (i > 0 && l.indent <= d) entry = false;
            if (l.indent != d || l.text.find("   ") != std::string::npos || IsBullet(l)) prose = false;
        }
        if (example) prose = false;

        if (bullets) {
            WriteBullets(p);
        } else if (entry) {
            if (spaced) out_ += ".PP\n";
            out_ += "\\fB" + escape(p.front().text) + "\\fR\n";
            // The body is never empty and is one line shorter than `p`, so the recursion ends. Its
            // level stays open, so a next paragraph at that depth is not taken for an example.
            Para body(p.begin() + 1, p.end());
            paragraph(body, false);
        } else if (prose) {
            if (spaced) out_ += ".PP\n";
            for (const Line& l : p) out_ += escape(l.text) + "\n";
        } else {
            if (spaced) out_ += ".PP\n";
            out_ += ".nf\n";
            for (const Line& l : p) {
                // Lines left of the first one get no padding instead of a negative count.
                int extra = l.indent > d ? l.indent - d : 0;
                out_ += std::string(static_cast<size_t>(extra), ' ') + escape(l.text) + "\n";
            }
            out_ += ".fi\n";
        }
    }

private:
    // Nests to indentation `d`, closing deeper levels first.
    void MoveTo(int d) {
        while (stack_.size() > 1 && stack_.back() > d) Close();
        if (d > stack_.back()) {
            // .RS takes a distance, not a column: going from level 2 to 6 writes ".RS 4".
            out_ += ".RS " + std::to_string(d - stack_.back()) + "\n";
            stack_.push_back(d);
        }
    }

    void Close() {
        out_ += ".RE\n";
        stack_.pop_back();
    }

    void WriteBullets(const Para& p) {
        int items = 0;
        for (const Line& l : p) {
            if (IsBullet(l) && l.indent == p.front().indent) {
                out_ += ".IP \\(bu 2\n";
                // Items of one paragraph follow each other without a gap.
                if (++items == 1) out_ += ".PD 0\n";
                out_ += escape(l.text.substr(2)) + "\n";
            } else {
                out_ += escape(l.text) + "\n";
            }
        }
        // Restores the default paragraph distance, which would otherwise stay 0 after the list.
        out_ += ".PD\n";
    }

    std::string out_;
    std::vector<int> stack_{0};
};

}  // namespace

std::string escape(const std::string& text) {
    std::string out;
    // The zero-width \& keeps the dot from being the first character: ".PP" becomes "\&.PP".
    if (!text.empty() && (text[0] == '.' || text[0] == '\'')) out += "\\&";
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\e"; break;
            case '-': out += "\\-"; break;
            case '\'': out += "\\(aq"; break;
            case '`': out += "\\(ga"; break;
            default: out += c;
        }
    }
    return out;
}

std::string from_text(const std::string& text) {
    Writer w;
    for (const Para& p : Paragraphs(text)) w.paragraph(p, true);
    return w.finish();
}

}  // namespace roff
