# tavel_scripts(): the Tcl scripts that tavel carries, compiled into its
# libraries.
#
# The scripts are .tcl files beside the code that uses them, so that they read,
# and are checked, as Tcl.  The build writes each into a C++ source that holds
# its bytes (cmake/embed_script.cmake), as the string view embedded::k_<name>;
# "embedded/<group>.hpp" declares them, and k_<group> lists them all with their
# files.
#     tavel_scripts(<target> <group> <name>=<file>...)
function(tavel_scripts target group)
  set(dir ${CMAKE_BINARY_DIR}/generated/embedded)
  set(decls "")
  set(rows "")
  foreach(script ${ARGN})
    string(REPLACE "=" ";" pair ${script})
    list(GET pair 0 name)
    list(GET pair 1 file)
    set(out ${dir}/${name}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${file} -DOUT=${out} -DNAME=${name} -DSHOWN=${file}
        -P ${CMAKE_SOURCE_DIR}/cmake/embed_script.cmake
      DEPENDS ${file} cmake/embed_script.cmake
      COMMENT "Embedding ${file}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out})
    string(APPEND decls "extern const std::string_view k_${name};  // ${file}\n")
    string(APPEND rows "    {\"${file}\", &k_${name}},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/${group}.hpp @ONLY CONTENT
"// Written by the build: the Tcl scripts of tavel_${group}, each the bytes of its file.
#pragma once

#include <string_view>
#include <utility>

namespace embedded {

@decls@
// Each of them with its file.
inline constexpr std::pair<std::string_view, const std::string_view*> k_${group}[] = {
@rows@};

}  // namespace embedded
")
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
endfunction()
