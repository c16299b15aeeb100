# Installing and packaging: the stripped program, its basekits, its manual pages
# tavel(1) and tavel(5), and its bash, zsh and fish completions; the Debian
# package of them that CPack makes (`scripts/package`).

# tavel(1) is written by a small program that links the application, so that
# the page shows the tool registry's own usage lines and help texts.
add_executable(tavel_man man/tavel_man.cpp)
target_link_libraries(tavel_man PRIVATE tavel_app)

# The home page is the one that `tavel version` prints.
file(STRINGS src/app/cli/self_info.hpp TAVEL_HOMEPAGE REGEX "k_homepage = ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" TAVEL_HOMEPAGE "${TAVEL_HOMEPAGE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS src/app/cli/self_info.hpp)
set(TAVEL_MAINTAINER "tavel developers <tavel@tavel.example.org>"
  CACHE STRING "The Maintainer field of the Debian package")
# Dates of the pages and the changelog; both honour SOURCE_DATE_EPOCH.
string(TIMESTAMP TAVEL_MAN_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TAVEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(TAVEL_MAN_DIR ${CMAKE_BINARY_DIR}/man)
add_custom_command(
  OUTPUT ${TAVEL_MAN_DIR}/tavel.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVEL_MAN_DIR}
  COMMAND tavel_man ${TAVEL_MAN_DIR}/tavel.1 ${TAVEL_MAN_DATE}
  DEPENDS tavel_man
  COMMENT "Writing tavel.1")
configure_file(man/tavel.5.in ${TAVEL_MAN_DIR}/tavel.5 @ONLY)

# The zsh and fish completions are written the same way, from their templates
# and the tool registry.
add_executable(tavel_completion completion/tavel_completion.cpp)
target_link_libraries(tavel_completion PRIVATE tavel_app)
set(TAVEL_COMPLETION_DIR ${CMAKE_BINARY_DIR}/completion)
add_custom_command(
  OUTPUT ${TAVEL_COMPLETION_DIR}/_tavel ${TAVEL_COMPLETION_DIR}/tavel.fish
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVEL_COMPLETION_DIR}
  COMMAND tavel_completion zsh ${CMAKE_SOURCE_DIR}/completion/_tavel.in ${TAVEL_COMPLETION_DIR}/_tavel
  COMMAND tavel_completion fish ${CMAKE_SOURCE_DIR}/completion/tavel.fish.in ${TAVEL_COMPLETION_DIR}/tavel.fish
  DEPENDS tavel_completion completion/_tavel.in completion/tavel.fish.in
  COMMENT "Writing the zsh and fish completions")
add_custom_target(completions ALL DEPENDS ${TAVEL_COMPLETION_DIR}/_tavel ${TAVEL_COMPLETION_DIR}/tavel.fish)
configure_file(man/changelog.in ${TAVEL_MAN_DIR}/changelog @ONLY)
configure_file(man/copyright.in ${TAVEL_MAN_DIR}/copyright @ONLY)

# Debian keeps manual pages and changelogs gzip-compressed, without a time stamp.
set(TAVEL_GZ_FILES)
foreach(page tavel.1 tavel.5 changelog)
  add_custom_command(
    OUTPUT ${TAVEL_MAN_DIR}/${page}.gz
    COMMAND gzip -9nc ${TAVEL_MAN_DIR}/${page} > ${TAVEL_MAN_DIR}/${page}.gz
    DEPENDS ${TAVEL_MAN_DIR}/${page}
    VERBATIM)
  list(APPEND TAVEL_GZ_FILES ${TAVEL_MAN_DIR}/${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${TAVEL_GZ_FILES})

include(GNUInstallDirs)
install(TARGETS tavel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The installed program is always stripped; the build tree keeps whatever
# debug information its build type gives (RelWithDebInfo, Debug).
install(CODE "
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tavel\"
    COMMAND_ERROR_IS_FATAL ANY)")
install(CODE "
  file(GLOB kits \"${CMAKE_BINARY_DIR}/application-base-*\")
  if(NOT kits)
    message(FATAL_ERROR \"tavel's basekits are not built: build the basekits target first\")
  endif()
  file(INSTALL \${kits} DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/tavel/basekits\"
    USE_SOURCE_PERMISSIONS)")
install(FILES ${TAVEL_MAN_DIR}/tavel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TAVEL_MAN_DIR}/tavel.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES completion/tavel DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# Where Debian's zsh and fish look for the completions that packages bring.
install(FILES ${TAVEL_COMPLETION_DIR}/_tavel DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${TAVEL_COMPLETION_DIR}/tavel.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${TAVEL_MAN_DIR}/copyright ${TAVEL_MAN_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TAVEL_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "project automation for Tcl and Tcl/Tk projects")
# The summary is the Description's first line; this text follows it.
set(CPACK_PACKAGE_DESCRIPTION "tavel works inside a project tree whose root holds the project file
project.tavel. It keeps the package loader files and a generated
project-information package in step with the project's metadata, and
offers tools to create, inspect, test, document, build, install and run
Tcl and Tcl/Tk projects and to write their distribution archives.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TAVEL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What tavel runs on a user's machine, beside the shared libraries of tavel and
# of its basekits (dpkg-shlibdeps adds those to Depends):
# - Depends: tcl, for `tclsh`, the name under which tavel finds the Tcl shell
#   (tcl8.6 alone has only tclsh8.6); it runs the projects' tests,
#   applications and user scripts, the console's code and the package search.
# - Recommends: tcllib, the packages that most projects require and that the
#   built-in package manager installs from the shell's package path; libtk8.6,
#   the Tk package that GUI projects load under tclsh (their tests, `tavel
#   run`); tkcon, the console that `tavel shell` opens; xvfb, the virtual
#   display on which tavel learns what a Tk package needs where there is no
#   display (every CI job: without it, installing or packing a Tk package
#   there fails), and `xvfb-run -a tavel shell`.
# - Suggests: tklib, Tk packages that GUI projects may require.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tcl")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tcllib, libtk8.6, tkcon, xvfb")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tklib")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
