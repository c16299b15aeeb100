// The per-user data directory: tavel.config, the version query, the basekit
// cache and the local teapot live there.  Both the configuration and the
// environment find it here.
#pragma once

#include <functional>
#include <string>

#include "support/text.hpp"

namespace appdata {

// $HOME, else the password database's entry for this user (a service or a
// cron job may run without HOME); never "", which would put files in /.
// FATAL when there is none.
std::string home();

// $TAVEL_APP_DATA as written when it is set and not empty, else the normal
// form of .tavel in the user's home directory ($HOME, else the password
// database's); joined with the components.  FATAL when TAVEL_APP_DATA names
// something that is not a directory, or when there is no home directory.
std::string path(const StringList& parts = {});

// Runs `work`, which writes in the per-user data directory.  A system call
// that fails there (a home that cannot be written) comes out as FATAL: what
// could not be done (`what`, as "save the configuration"), why, and how to
// give tavel a directory that it can write.
void writing(const std::string& what, const std::function<void()>& work);

// Makes the directory `dir` of the per-user data (the data directory itself
// or one inside it) with its missing ancestors, so that tavel can write
// there.  When `dir` cannot be made, or exists but cannot be written, FATAL:
// `doing` (what could not be done), a colon, and why, naming the directory
// that stands in the way, then how to give tavel one that it can write, as
// `writing` says it:
//   Cannot install package "snit 2.0": the directory "/h/.tavel/teapot"
//   cannot be created, as "/h" is not writable.
void make_writable(const std::string& dir, const std::string& doing);
// Why make_writable would refuse `dir`, as far as can be told without making
// it ("the directory "/h/.tavel" cannot be created, as "/h" is not
// writable."), or "" when nothing stands in the way.
std::string unwritable(const std::string& dir);
// How to give tavel a data directory that it can write, in two lines.
std::string writable_help();

}  // namespace appdata
