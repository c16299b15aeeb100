// Gathering the regular files of a directory tree that may be someone else's:
// a link counts only when it leads to something inside a fence directory, and
// no directory is entered twice, so the tree's links can neither pull in files
// from elsewhere nor loop.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

class TreeWalk {
public:
    // Why something found below a walked path was left out.
    enum class Skip {
        Outside,     // a link whose target lies outside the fence
        Broken,      // a link that leads nowhere
        Special,     // neither a regular file nor a directory (a pipe, a device)
        Unreadable,  // a directory whose entries cannot be read
    };
    using Report = std::function<void(const std::string& rel, Skip why)>;

    // Names are relative to `base`; nothing whose real path (every link
    // resolved) lies outside `fence` is taken.  With `skip_dot_names` names
    // beginning with "." are left out, unreported, at every level below a
    // walked path.
    TreeWalk(std::string base, const std::string& fence, bool skip_dot_names = false);

    // Adds every regular file at or below `rel` (relative to the base), the
    // entries of each directory in dictionary order, each file once.  What is
    // left out is told to `report` when one is given.
    void add(const std::string& rel, const Report& report = {});

    // The files taken so far, relative to the base, in the order found.
    const std::vector<std::string>& files() const { return files_; }

private:
    std::string base_;
    std::string fence_;
    bool skip_dot_names_;
    std::vector<std::string> files_;
    std::set<std::string> seen_, dirs_done_;
};
