# tavel's Windows basekits, for win32-x86_64 (-DTAVEL_WINDOWS_BASEKITS=ON): the
# same runtime, cross-built with MinGW-w64 against static Tcl, Tk and zlib
# made from Debian's sources, so that they need no DLL beyond Windows' own.
# The sources are fetched with apt when the build tree is configured, and
# built once, under windows/ in the build tree (scripts/windows-tcl).  With
# -DTAVEL_TCL9=ON too, the Tcl 9 basekits for Windows as well.

set(win ${CMAKE_BINARY_DIR}/windows)
set(win_script ${CMAKE_SOURCE_DIR}/scripts/windows-tcl)
execute_process(COMMAND ${win_script} fetch ${win} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "The sources of the Windows basekits could not be fetched (see above)")
endif()
include(${win}/src/vars.cmake)
find_program(TAVEL_WIN_CXX x86_64-w64-mingw32-g++ REQUIRED)
set(win_out ${win}/out)
set(win_libs ${win_out}/lib/libtcl86.a ${win_out}/lib/libtk86.a ${win_out}/lib/tk.res.o
  ${win_out}/lib/libz.a ${win_out}/lib/libtclstub86.a)
add_custom_command(
  OUTPUT ${win_libs}
  COMMAND ${win_script} build ${win}
  DEPENDS ${win_script}
  COMMENT "Cross-building Tcl, Tk and zlib for Windows")

# Cross-builds the Tcl and the Tk runtime into DIR and writes their basekits
# for one Tcl: its static libraries (TCL_LIBS: Tcl, its stubs, zlib; TK_LIBS:
# Tk and its resources, linked before them; TK_SYSTEM: system libraries that
# this Tk needs beyond the common ones), its headers (INCLUDES), the versions
# of its registry and dde packages, and the script libraries that go into the
# archive (TCL_LIBRARY entries, and the TK_LIBRARY entry for the Tk kit).
function(tavel_windows_basekits)
  cmake_parse_arguments(W "" "DIR;NAME;PATCHLEVEL;REGISTRY;DDE;TK_LIBRARY;SUFFIX"
    "TCL_LIBS;TK_LIBS;TK_SYSTEM;INCLUDES;TCL_LIBRARY;DEPENDS" ${ARGN})
  set(flags -std=c++20 -O2 -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
    -municode -DUNICODE -D_UNICODE -DSTATIC_BUILD
    -DTAVEL_RUNTIME_REGISTRY_VERSION="${W_REGISTRY}"
    -DTAVEL_RUNTIME_DDE_VERSION="${W_DDE}")
  foreach(dir IN LISTS W_INCLUDES)
    list(APPEND flags -I${dir})
  endforeach()
  list(APPEND flags -I${CMAKE_SOURCE_DIR}/src)
  set(tcl_libs ${W_TCL_LIBS} -static -s -lnetapi32 -lkernel32 -luser32 -ladvapi32 -luserenv -lws2_32)
  add_custom_command(
    OUTPUT ${W_DIR}/runtime_tcl.exe
    COMMAND ${TAVEL_WIN_CXX} ${flags} ${TAVEL_RUNTIME_SOURCES} -o ${W_DIR}/runtime_tcl.exe ${tcl_libs}
    DEPENDS ${TAVEL_RUNTIME_SOURCES} ${TAVEL_RUNTIME_HEADERS} ${W_DEPENDS}
    COMMENT "Building the Windows ${W_NAME} runtime"
    VERBATIM)
  # The Tk runtime is a GUI program; Tk's resources (cursors, the manifest)
  # are linked in.
  add_custom_command(
    OUTPUT ${W_DIR}/runtime_tk.exe
    COMMAND ${TAVEL_WIN_CXX} ${flags} -DTAVEL_RUNTIME_TK ${TAVEL_RUNTIME_SOURCES}
      -o ${W_DIR}/runtime_tk.exe ${W_TK_LIBS} ${tcl_libs} -mwindows
      -lgdi32 -lcomdlg32 -limm32 -lcomctl32 -lshell32 -luuid -lole32 -loleaut32 -luxtheme ${W_TK_SYSTEM}
    DEPENDS ${TAVEL_RUNTIME_SOURCES} ${TAVEL_RUNTIME_HEADERS} ${W_DEPENDS}
    COMMENT "Building the Windows ${W_NAME} runtime (Tk)"
    VERBATIM)
  set(stamp ${CMAKE_BINARY_DIR}/windows-basekits${W_SUFFIX}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND tavel_mkkit -platform win32-x86_64 ${CMAKE_BINARY_DIR} tcl ${W_PATCHLEVEL}
      ${W_DIR}/runtime_tcl.exe ${W_TCL_LIBRARY}
    COMMAND tavel_mkkit -platform win32-x86_64 ${CMAKE_BINARY_DIR} tk ${W_PATCHLEVEL}
      ${W_DIR}/runtime_tk.exe ${W_TCL_LIBRARY} ${W_TK_LIBRARY}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS tavel_mkkit ${W_DIR}/runtime_tcl.exe ${W_DIR}/runtime_tk.exe
    COMMENT "Writing tavel's Windows ${W_NAME} basekits")
  add_custom_target(windows_basekits${W_SUFFIX} ALL DEPENDS ${stamp})
  add_dependencies(basekits windows_basekits${W_SUFFIX})
endfunction()

tavel_windows_basekits(DIR ${win} NAME "Tcl 8.6" PATCHLEVEL ${TAVEL_WIN_TCL_PATCHLEVEL}
  REGISTRY ${TAVEL_WIN_REGISTRY_VERSION} DDE ${TAVEL_WIN_DDE_VERSION}
  TCL_LIBS ${win_out}/lib/libtcl86.a ${win_out}/lib/libtclstub86.a ${win_out}/lib/libz.a
  TK_LIBS ${win_out}/lib/libtk86.a ${win_out}/lib/tk.res.o
  INCLUDES ${win_out}/install/include ${win_out}/include
  TCL_LIBRARY lib/tcl8.6=${win_out}/install/lib/tcl8.6 lib/tcl8=${win_out}/install/lib/tcl8
  TK_LIBRARY lib/tk8.6=${win_out}/install/lib/tk8.6
  DEPENDS ${win_libs})

# With Tcl 9 as well, the Tcl 9 basekits for Windows: the runtime cross-built
# against Tcl 9 and Tk 9 from the same sources as the Linux ones
# (scripts/tcl9 windows), under tcl9/windows in the build tree.
if(TAVEL_TCL9)
  set(win9 ${tcl9}/windows)
  set(win9_out ${win9}/out)
  set(win9_libs ${win9_out}/lib/libtcl90.a ${win9_out}/lib/libtclstub90.a ${win9_out}/lib/libtk90.a
    ${win9_out}/lib/tk.res.o)
  add_custom_command(
    OUTPUT ${win9_libs}
    COMMAND ${tcl9_script} windows ${tcl9}
    DEPENDS ${tcl9_script} ${tcl9_outputs}
    COMMENT "Cross-building Tcl 9 and Tk 9 for Windows")
  # zlib is the one built for the 8.6 basekits.
  tavel_windows_basekits(DIR ${win9} NAME "Tcl 9" SUFFIX 9 PATCHLEVEL ${TAVEL_TCL9_PATCHLEVEL}
    REGISTRY ${TAVEL_WIN9_REGISTRY_VERSION} DDE ${TAVEL_WIN9_DDE_VERSION}
    TCL_LIBS ${win9_out}/lib/libtcl90.a ${win9_out}/lib/libtclstub90.a ${win_out}/lib/libz.a
    TK_LIBS ${win9_out}/lib/libtk90.a ${win9_out}/lib/tk.res.o
    TK_SYSTEM -lwinspool
    INCLUDES ${win9_out}/install/include ${win_out}/include
    TCL_LIBRARY lib/tcl9.0=${win9_out}/install/lib/tcl9.0 lib/tcl9=${win9_out}/install/lib/tcl9
    TK_LIBRARY lib/tk9.0=${win9_out}/install/lib/tk9.0
    DEPENDS ${win9_libs} ${win_libs})
endif()
