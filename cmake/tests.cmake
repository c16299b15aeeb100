# The tests (-DTAVEL_TESTS=ON, the default): GoogleTest unit tests of the
# libraries, the end-to-end tests that run the built tavel (on Tcl 8.6 and, when
# the build knows a Tcl 9 shell, once more on Tcl 9), the Windows applications
# under Wine, and the stand-in program they use.  The fuzzers are in
# tests/fuzz/CMakeLists.txt.

find_package(GTest REQUIRED)
include(GoogleTest)
# Tests that wait for each other's processes (barriers, FIFOs) wait as long as
# it takes on a loaded machine; only a hang, which is a fault, meets this.
set(TAVEL_TEST_HANG_SECONDS 1200)

# A stand-in for programs that must not be scripts (tests/tools/stand_in.cpp).
add_executable(tavel_stand_in tests/tools/stand_in.cpp)

# The helpers that the test programs share (tests/common), included as
# "common/<name>.hpp".
file(GLOB TEST_COMMON_SOURCES CONFIGURE_DEPENDS tests/common/*.cpp)
add_library(tavel_test_common STATIC ${TEST_COMMON_SOURCES})
target_include_directories(tavel_test_common PUBLIC tests)
target_link_libraries(tavel_test_common PUBLIC tavel_docs)
target_compile_definitions(tavel_test_common PRIVATE TAVEL_BINARY="$<TARGET_FILE:tavel>")

file(GLOB UNIT_SOURCES CONFIGURE_DEPENDS tests/unit/*.cpp)
# The runtime's archive index needs no Tcl: its tests run with the others.
add_executable(unit_tests ${UNIT_SOURCES} runtime/archive.cpp)
target_include_directories(unit_tests PRIVATE runtime)
target_link_libraries(unit_tests PRIVATE tavel_app tavel_test_common GTest::gtest GTest::gtest_main)
target_compile_definitions(unit_tests PRIVATE
  TAVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  TAVEL_STAND_IN="$<TARGET_FILE:tavel_stand_in>")
add_dependencies(unit_tests tavel_stand_in)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT ${TAVEL_TEST_HANG_SECONDS})

set(TAVEL_TEST_TCLSH9 "" CACHE FILEPATH "A tclsh9.0 that the end-to-end tests run on as well (default: the built one, with TAVEL_TCL9)")
file(GLOB CLI_SOURCES CONFIGURE_DEPENDS tests/cli/*.cpp)
add_executable(cli_tests ${CLI_SOURCES})
target_link_libraries(cli_tests PRIVATE tavel_docs tavel_test_common GTest::gtest GTest::gtest_main)
target_compile_definitions(cli_tests PRIVATE
  TAVEL_BINARY="$<TARGET_FILE:tavel>"
  TAVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  TAVEL_TCL_PATCHLEVEL="${TAVEL_TCL_PATCHLEVEL}"
  TAVEL_STAND_IN="$<TARGET_FILE:tavel_stand_in>")
add_dependencies(cli_tests tavel basekits tavel_stand_in completions)
if(TAVEL_TCL9)
  # The built Tcl 9 shells, for the tests that run on Tcl 9.
  foreach(tests unit_tests cli_tests)
    target_compile_definitions(${tests} PRIVATE TAVEL_TCLSH9="${TAVEL_TCLSH9}" TAVEL_WISH9="${TAVEL_WISH9}"
      TAVEL_TCL9_PATCHLEVEL="${TAVEL_TCL9_PATCHLEVEL}" TAVEL_TK9_PATCHLEVEL="${TAVEL_TK9_PATCHLEVEL}"
      TAVEL_TCLLIB9_VERSION="${TAVEL_TCLLIB9_VERSION}")
    add_dependencies(${tests} tcl9)
  endforeach()
endif()
# The end-to-end tests run on the machine's Tcl shell (label tcl86) and, when
# the build knows a Tcl 9 shell, once more with that shell as the only Tcl on
# the search path (label tcl90, names prefixed "tcl90.").  The labels are set
# after discovery: a list in the discovery's PROPERTIES would be split.
gtest_discover_tests(cli_tests DISCOVERY_TIMEOUT 60 TEST_LIST cli_tests_tcl86
  PROPERTIES TIMEOUT ${TAVEL_TEST_HANG_SECONDS})
set(cli_labels "set_tests_properties(\${cli_tests_tcl86} PROPERTIES LABELS \"cli;tcl86\")\n")
# With -DTAVEL_TCL9=ON the second run is on the built tclsh9.0.
set(tcl90_shell ${TAVEL_TEST_TCLSH9})
if(NOT tcl90_shell AND TAVEL_TCL9)
  set(tcl90_shell ${TAVEL_TCLSH9})
endif()
if(tcl90_shell)
  gtest_discover_tests(cli_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX "tcl90." TEST_LIST cli_tests_tcl90
    PROPERTIES TIMEOUT ${TAVEL_TEST_HANG_SECONDS} ENVIRONMENT "TAVEL_TEST_TCLSH=${tcl90_shell}")
  string(APPEND cli_labels "set_tests_properties(\${cli_tests_tcl90} PROPERTIES LABELS \"cli;tcl90\")\n")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/cli_labels.cmake "${cli_labels}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/cli_labels.cmake)

# The Windows applications under Wine: built always, and skipped (saying why)
# without the Windows basekits or Wine.  One Wine prefix serves the whole run.
file(GLOB WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS tests/cli/windows/*.cpp)
add_executable(windows_tests ${WINDOWS_TEST_SOURCES} tests/cli/harness.cpp)
target_include_directories(windows_tests PRIVATE tests/cli)
target_link_libraries(windows_tests PRIVATE tavel_docs tavel_test_common GTest::gtest GTest::gtest_main)
set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
target_compile_definitions(windows_tests PRIVATE
  TAVEL_BINARY="$<TARGET_FILE:tavel>"
  TAVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  TAVEL_TCL_PATCHLEVEL="${TAVEL_TCL_PATCHLEVEL}"
  TAVEL_WINE_PREFIX="${wine_prefix}")
add_dependencies(windows_tests tavel basekits)
if(TAVEL_WINDOWS_BASEKITS)
  target_compile_definitions(cli_tests PRIVATE TAVEL_WIN_TCL_PATCHLEVEL="${TAVEL_WIN_TCL_PATCHLEVEL}")
  target_compile_definitions(windows_tests PRIVATE TAVEL_WIN_TCL_PATCHLEVEL="${TAVEL_WIN_TCL_PATCHLEVEL}")
  if(TAVEL_TCL9)
    foreach(tests cli_tests windows_tests)
      target_compile_definitions(${tests} PRIVATE TAVEL_WIN_TCL9_PATCHLEVEL="${TAVEL_TCL9_PATCHLEVEL}")
    endforeach()
    target_compile_definitions(windows_tests PRIVATE TAVEL_TCLSH9="${TAVEL_TCLSH9}")
  endif()
  add_test(NAME wine_prefix_start COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/wine-prefix start ${wine_prefix})
  add_test(NAME wine_prefix_stop COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/wine-prefix stop ${wine_prefix})
  set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine LABELS windows)
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine LABELS windows)
  set(wine_fixture FIXTURES_REQUIRED wine)
endif()
gtest_discover_tests(windows_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS windows ${wine_fixture}
  TIMEOUT ${TAVEL_TEST_HANG_SECONDS})
