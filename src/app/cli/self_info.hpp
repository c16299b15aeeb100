// tavel's own project information (what its project-information package holds).
#pragma once

namespace self_info {
inline constexpr const char* k_project = "tavel";
// From project() in CMakeLists.txt.
inline constexpr const char* k_version = TAVEL_VERSION;
inline constexpr const char* k_description = "Tavel Project Automation System for Tcl/Tk";
inline constexpr const char* k_homepage = "https://tavel.example.org";
}  // namespace self_info
