# Tcl 9 (-DTAVEL_TCL9=ON): Debian 13's Tcl 9.0, Tk 9.0 and tcllib 2.0, built
# from their sources once, under tcl9/ in the build tree (scripts/tcl9), and
# tavel's Tcl 9 basekits.  The prefix holds tclsh9.0 and wish9.0 for the
# tests, and the static libraries that the Tcl 9 basekits link.  The sources
# are fetched with apt when the build tree is configured.

set(tcl9 ${CMAKE_BINARY_DIR}/tcl9)
set(tcl9_script ${CMAKE_SOURCE_DIR}/scripts/tcl9)
execute_process(COMMAND ${tcl9_script} fetch ${tcl9} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "The sources of Tcl 9 could not be fetched (see above)")
endif()
include(${tcl9}/src/vars.cmake)
set(TAVEL_TCL9_PREFIX ${tcl9}/prefix)
set(TAVEL_TCLSH9 ${TAVEL_TCL9_PREFIX}/bin/tclsh9.0)
set(TAVEL_WISH9 ${TAVEL_TCL9_PREFIX}/bin/wish9.0)
set(tcl9_outputs ${TAVEL_TCLSH9} ${TAVEL_WISH9} ${TAVEL_TCL9_PREFIX}/lib/libtcl9.0.a
  ${TAVEL_TCL9_PREFIX}/lib/libtk9.0.a ${TAVEL_TCL9_PREFIX}/lib/libtclstub9.0.a)
add_custom_command(
  OUTPUT ${tcl9_outputs}
  COMMAND ${tcl9_script} build ${tcl9}
  DEPENDS ${tcl9_script}
  COMMENT "Building Tcl 9, Tk 9 and tcllib")
add_custom_target(tcl9 ALL DEPENDS ${tcl9_outputs})

# The Tcl 9 basekits, beside the 8.6 ones: the same runtime, built against
# the static Tcl 9 and Tk 9 of the prefix, with their script libraries
# (lib/tcl9 holds Tcl 9's modules).  Tk's objects, made for its shared
# library, call Tcl through the stubs table.
set(p9 ${TAVEL_TCL9_PREFIX})
set(runtime9_tcl_libs ${p9}/lib/libtcl9.0.a ZLIB::ZLIB m ${CMAKE_DL_LIBS} Threads::Threads)
tavel_linux_runtime(tavel_runtime9_tcl INCLUDE ${p9}/include LIBS ${runtime9_tcl_libs})
tavel_linux_runtime(tavel_runtime9_tk TK INCLUDE ${p9}/include
  LIBS ${p9}/lib/libtk9.0.a ${runtime9_tcl_libs} ${p9}/lib/libtclstub9.0.a ${TAVEL_TK_SYSTEM_LIBS})
add_dependencies(tavel_runtime9_tcl tcl9)
add_dependencies(tavel_runtime9_tk tcl9)
set(tcl9_lib lib/tcl9.0=${p9}/lib/tcl9.0 lib/tcl9=${p9}/lib/tcl9)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/basekits9.stamp
  COMMAND tavel_mkkit ${CMAKE_BINARY_DIR} tcl ${TAVEL_TCL9_PATCHLEVEL} $<TARGET_FILE:tavel_runtime9_tcl> ${tcl9_lib}
  COMMAND tavel_mkkit ${CMAKE_BINARY_DIR} tk ${TAVEL_TCL9_PATCHLEVEL} $<TARGET_FILE:tavel_runtime9_tk> ${tcl9_lib}
    lib/tk9.0=${p9}/lib/tk9.0
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/basekits9.stamp
  DEPENDS tavel_mkkit tavel_runtime9_tcl tavel_runtime9_tk
  COMMENT "Writing tavel's Tcl 9 basekits")
add_custom_target(basekits9 ALL DEPENDS ${CMAKE_BINARY_DIR}/basekits9.stamp)
add_dependencies(basekits basekits9)
