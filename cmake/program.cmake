# The tavel program: its three libraries (support, docs, app), the Tcl scripts
# each one carries, and the tavel executable linked from them.

find_package(TCL REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

# tavel is one self-contained executable, and linking Tcl statically also saves
# the dynamic loader's work at every start.  zlib and the math library are
# opened on first use (src/support/lazy_libs.cpp), so neither is linked.
find_library(TCL_STATIC_LIBRARY NAMES libtcl8.6.a)
if(TCL_STATIC_LIBRARY)
  set(TAVEL_TCL_LIBS ${TCL_STATIC_LIBRARY} ${CMAKE_DL_LIBS} Threads::Threads)
else()
  set(TAVEL_TCL_LIBS ${TCL_LIBRARY})
endif()

# Sources are picked up by folder, so adding a module or a tool needs no edit here.
file(GLOB_RECURSE SUPPORT_SOURCES CONFIGURE_DEPENDS src/support/*.cpp)
file(GLOB_RECURSE DOCS_SOURCES CONFIGURE_DEPENDS src/docs/*.cpp)
file(GLOB_RECURSE APP_SOURCES CONFIGURE_DEPENDS src/app/*.cpp)

# ZIP archives: tavel writes and reads the records itself (ZIP64 included),
# libdeflate compresses the entries and zlib inflates them.  The static
# archive keeps tavel one self-contained executable.
find_library(DEFLATE_LIBRARY NAMES libdeflate.a deflate REQUIRED)

# JSON output (header-only) and the JUnit XML test report (the static archive):
# the installed program needs neither at run time.
find_package(nlohmann_json 3 REQUIRED)
find_package(pugixml REQUIRED)

add_library(tavel_support STATIC ${SUPPORT_SOURCES})
target_include_directories(tavel_support PUBLIC src ${TCL_INCLUDE_PATH})
target_link_libraries(tavel_support PUBLIC ${TAVEL_TCL_LIBS} ${DEFLATE_LIBRARY} Threads::Threads)
# Every program that links the library takes its definitions of zlib and the
# math library, whether or not its own code calls them first.
target_link_options(tavel_support INTERFACE LINKER:--undefined=zlibVersion)

# The document engine: the macro processor and the page formats.
add_library(tavel_docs STATIC ${DOCS_SOURCES})
target_link_libraries(tavel_docs PUBLIC tavel_support)

add_library(tavel_app STATIC ${APP_SOURCES})
target_link_libraries(tavel_app PUBLIC tavel_docs nlohmann_json::nlohmann_json pugixml::static)
# The version is written once, in project() in CMakeLists.txt.
target_compile_definitions(tavel_app PUBLIC TAVEL_VERSION="${PROJECT_VERSION}")

# The Tcl scripts of each library (cmake/embedded_scripts.cmake).
tavel_scripts(tavel_support support template=src/support/template.tcl)
tavel_scripts(tavel_docs docs html_macros=src/docs/macroset_html.tcl manpage_macros=src/docs/manpage_macros.tcl)
tavel_scripts(tavel_app app
  kit_header=src/app/building/kit_header.tcl
  starkit_main=src/app/building/starkit_main.tcl
  app_interp=src/app/building/app_interp.tcl
  package_search=src/app/packages/package_search.tcl
  package_declares=src/app/packages/package_declares.tcl
  package_copy=src/app/packages/package_copy.tcl
  tavelinfo=src/app/project/tavelinfo.tcl
  test_hook=src/app/running/test_hook.tcl
  app_loader=src/app/trees/app_loader.tcl)

add_executable(tavel src/main.cpp)
target_link_libraries(tavel PRIVATE tavel_app)
# The C++ runtime goes in too, and the program is not position-independent:
# resolving symbols and relocating the static Tcl tables dominated start-up.
target_link_options(tavel PRIVATE -static-libstdc++ -static-libgcc -no-pie)
