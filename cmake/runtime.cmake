# The runtime of tavel's basekits, and the basekits of the machine's Tcl 8.6:
# a runtime with Tcl only and one with Tcl and Tk, each followed by a ZIP
# archive of its script libraries (written by tavel_mkkit).  Tcl, Tk and the
# C++ runtime are linked in; zlib, X11 and the C library stay shared, as
# Debian wants of zlib.

# The runtime's sources, the same for every platform and every Tcl: it reads
# its archive with the same checked reader as tavel (src/support/zipindex.cpp,
# which needs nothing but the standard library).  The headers are listed for
# the builds that CMake does not scan (the Windows cross-builds).
set(TAVEL_RUNTIME_SOURCES
  ${CMAKE_SOURCE_DIR}/runtime/runtime.cpp
  ${CMAKE_SOURCE_DIR}/runtime/zipfs.cpp
  ${CMAKE_SOURCE_DIR}/runtime/archive.cpp
  ${CMAKE_SOURCE_DIR}/src/support/zipindex.cpp)
set(TAVEL_RUNTIME_HEADERS
  ${CMAKE_SOURCE_DIR}/runtime/archive.hpp
  ${CMAKE_SOURCE_DIR}/runtime/zipfs.hpp
  ${CMAKE_SOURCE_DIR}/src/support/stamp.hpp
  ${CMAKE_SOURCE_DIR}/src/support/zipindex.hpp)

find_library(TK_STATIC_LIBRARY NAMES libtk8.6.a)
find_package(X11 REQUIRED)
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
set(TAVEL_TCL_LIBRARY_DIR /usr/share/tcltk/tcl8.6 CACHE PATH "Tcl's script library, packed into the basekits")
set(TAVEL_TK_LIBRARY_DIR /usr/share/tcltk/tk8.6 CACHE PATH "Tk's script library, packed into the Tk basekit")
if(NOT TCL_STATIC_LIBRARY OR NOT TK_STATIC_LIBRARY)
  message(FATAL_ERROR "tavel's basekits need libtcl8.6.a and libtk8.6.a (tcl8.6-dev, tk8.6-dev)")
endif()
file(STRINGS ${TCL_INCLUDE_PATH}/tcl.h TAVEL_TCL_PATCHLEVEL REGEX "define TCL_PATCH_LEVEL")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" TAVEL_TCL_PATCHLEVEL "${TAVEL_TCL_PATCHLEVEL}")

# Builds the Linux runtime TARGET against the Tcl whose headers are in INCLUDE
# (ahead of any other), linked with LIBS; with TK it is the Tk runtime.
function(tavel_linux_runtime target)
  cmake_parse_arguments(R "TK" "INCLUDE" "LIBS" ${ARGN})
  add_executable(${target} ${TAVEL_RUNTIME_SOURCES})
  target_include_directories(${target} BEFORE PRIVATE ${R_INCLUDE} src)
  if(R_TK)
    target_compile_definitions(${target} PRIVATE TAVEL_RUNTIME_TK)
  endif()
  target_link_libraries(${target} PRIVATE ${R_LIBS})
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -no-pie -s)
endfunction()

# What a Tk runtime links beyond Tk and Tcl.
set(TAVEL_TK_SYSTEM_LIBS ${X11_X11_LIB} ${X11_Xss_LIB} ${X11_Xext_LIB} ${X11_Xft_LIB}
  Fontconfig::Fontconfig Freetype::Freetype)
set(runtime_tcl_libs ${TCL_STATIC_LIBRARY} ZLIB::ZLIB m ${CMAKE_DL_LIBS} Threads::Threads)
tavel_linux_runtime(tavel_runtime_tcl INCLUDE ${TCL_INCLUDE_PATH} LIBS ${runtime_tcl_libs})
tavel_linux_runtime(tavel_runtime_tk TK INCLUDE ${TCL_INCLUDE_PATH}
  LIBS ${TK_STATIC_LIBRARY} ${runtime_tcl_libs} ${TAVEL_TK_SYSTEM_LIBS})

add_executable(tavel_mkkit runtime/mkkit.cpp)
target_link_libraries(tavel_mkkit PRIVATE tavel_support)

# The basekits lie beside the built tavel, named for the platform that tavel
# reports; installed, they go to <prefix>/lib/tavel/basekits.  The other
# basekits (Tcl 9, Windows) are dependencies of this target too.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/basekits.stamp
  COMMAND tavel_mkkit ${CMAKE_BINARY_DIR} tcl ${TAVEL_TCL_PATCHLEVEL} $<TARGET_FILE:tavel_runtime_tcl>
    lib/tcl8.6=${TAVEL_TCL_LIBRARY_DIR}
  COMMAND tavel_mkkit ${CMAKE_BINARY_DIR} tk ${TAVEL_TCL_PATCHLEVEL} $<TARGET_FILE:tavel_runtime_tk>
    lib/tcl8.6=${TAVEL_TCL_LIBRARY_DIR} lib/tk8.6=${TAVEL_TK_LIBRARY_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/basekits.stamp
  DEPENDS tavel_mkkit tavel_runtime_tcl tavel_runtime_tk
  COMMENT "Writing tavel's basekits")
add_custom_target(basekits ALL DEPENDS ${CMAKE_BINARY_DIR}/basekits.stamp)
