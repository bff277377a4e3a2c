# The source folders as layers, one static library each (corvane_<layer>).
#
# CORVANE_LAYERS lists them bottom first. A layer's code may include and
# link only layers before it in that list; DEPS names the layers it uses
# directly (the rest come through them). scripts/check-layers reads this
# file and checks every `#include "folder/..."` under src/ against it; the
# build runs that check (target corvane_layer_check) and CTest its
# self-test.
set(CORVANE_LAYERS
  common cookie models persistence http_client protocols import openapi export
  services data ai ui ui_qt cli)

# The folders of src/ui that the rest of the window stands on, bottom
# first: the look (colours, styles, icons) and the toolkit (element tree,
# editor contents, tasks, subscriptions, platform records). A file in one
# of them includes of src/ui only these folders, up to its own; the
# window's state, views and handlers (app, views, handlers, update,
# recipes, menu) may include them all. scripts/check-layers checks that
# too.
set(CORVANE_UI_FOUNDATION theme toolkit)

# Unity builds: each library and test binary compiles its .cpp files in
# batches, one translation unit per batch, so the headers they share (the
# standard library, JSON, Asio, fmt) are parsed and instantiated once per
# batch instead of once per file. The files of a batch share one anonymous
# namespace: file-local names must differ between the files of a library.
# The one they all repeat, the log target (common/log.hpp), gets a name of
# its own per file. With the option off every file compiles alone, which is
# how to check that each includes what it uses.
option(CORVANE_UNITY_BUILD "Compile each library and test binary in batches of source files" ON)

# corvane_unity(TARGET BATCH): batches of BATCH files for TARGET.
function(corvane_unity target batch)
  if(NOT CORVANE_UNITY_BUILD)
    return()
  endif()
  # CORVANE_UNITY_ID is defined to a value unique to each file before it is
  # included (CMake does that); kLogTarget expands to a name built from it.
  set(before [=[
#define CORVANE_UNITY_PASTE2(a, b) a##b
#define CORVANE_UNITY_PASTE(a, b) CORVANE_UNITY_PASTE2(a, b)
#define kLogTarget CORVANE_UNITY_PASTE(kLogTarget_, CORVANE_UNITY_ID)]=])
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${batch}
    UNITY_BUILD_UNIQUE_ID CORVANE_UNITY_ID
    UNITY_BUILD_CODE_BEFORE_INCLUDE "${before}"
    UNITY_BUILD_CODE_AFTER_INCLUDE "#undef kLogTarget")
  # The compiler takes the included .cpp files for headers and warns of
  # every struct that holds a type of their anonymous namespace, a warning
  # that means something for headers only.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# corvane_layer(NAME DEPS layer... [LIBS target...] [EXCLUDE regex] [SOURCES file...])
# Sources: every .cpp below src/<folder> (ui_qt is src/ui/qt, which ui
# leaves out), without those matching EXCLUDE, plus SOURCES.
function(corvane_layer name)
  cmake_parse_arguments(L "" "EXCLUDE" "DEPS;LIBS;SOURCES" ${ARGN})
  list(FIND CORVANE_LAYERS ${name} rank)
  if(rank LESS 0)
    message(FATAL_ERROR "corvane_layer: ${name} is not in CORVANE_LAYERS")
  endif()
  foreach(dep ${L_DEPS})
    list(FIND CORVANE_LAYERS ${dep} dep_rank)
    if(dep_rank LESS 0 OR NOT dep_rank LESS rank)
      message(FATAL_ERROR "corvane_layer: ${name} may not use ${dep}, which is not below it")
    endif()
  endforeach()

  if(name STREQUAL "ui_qt")
    set(folder "${CMAKE_SOURCE_DIR}/src/ui/qt")
  else()
    set(folder "${CMAKE_SOURCE_DIR}/src/${name}")
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp")
  if(name STREQUAL "ui")
    list(FILTER sources EXCLUDE REGEX "/src/ui/qt/")
  endif()
  if(L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${L_EXCLUDE}")
  endif()

  set(target corvane_${name})
  add_library(${target} STATIC ${sources} ${L_SOURCES})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(${target} PRIVATE ${CORVANE_WARNINGS})
  list(TRANSFORM L_DEPS PREPEND corvane_ OUTPUT_VARIABLE dep_targets)
  target_link_libraries(${target} PUBLIC ${dep_targets} ${L_LIBS})
  # Every library waits for the include check.
  add_dependencies(${target} corvane_layer_check)
  # The window's libraries keep one file per translation unit: their files
  # are heavy already and share a precompiled header instead.
  if(NOT name STREQUAL "ui" AND NOT name STREQUAL "ui_qt")
    corvane_unity(${target} 8)
  endif()
endfunction()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB_RECURSE CORVANE_ALL_SOURCES CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/src/*.cpp" "${CMAKE_SOURCE_DIR}/src/*.hpp")
set(CORVANE_LAYER_STAMP "${CMAKE_BINARY_DIR}/layer_check.stamp")
add_custom_command(
  OUTPUT "${CORVANE_LAYER_STAMP}"
  COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/scripts/check-layers" "${CMAKE_SOURCE_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E touch "${CORVANE_LAYER_STAMP}"
  DEPENDS ${CORVANE_ALL_SOURCES} "${CMAKE_SOURCE_DIR}/scripts/check-layers" "${CMAKE_SOURCE_DIR}/cmake/layers.cmake"
  COMMENT "Checking the includes of src/ against the layer order"
  VERBATIM)
add_custom_target(corvane_layer_check DEPENDS "${CORVANE_LAYER_STAMP}")

# ---- the layers -------------------------------------------------------------

corvane_layer(common
  LIBS nlohmann_json::nlohmann_json corvane_spdlog Boost::headers corvane_icu_uc ICU::i18n PkgConfig::IDN2
       Threads::Threads
  EXCLUDE "/src/common/log_library\\.cpp$")
# The one version text of the program.
target_compile_definitions(corvane_common PUBLIC
  CORVANE_VERSION="${PROJECT_VERSION}"
  SPDLOG_FMT_EXTERNAL
  BOOST_ASIO_NO_DEPRECATED)
corvane_layer(cookie DEPS common LIBS PkgConfig::PSL)
corvane_layer(models DEPS common)
corvane_layer(persistence DEPS models cookie LIBS corvane_sqlite)
corvane_layer(http_client DEPS models cookie LIBS CURL::libcurl OpenSSL::SSL OpenSSL::Crypto)
corvane_layer(protocols DEPS http_client models LIBS corvane_re2 OpenSSL::Crypto)
if(TARGET corvane_quickjs)
  target_link_libraries(corvane_protocols PUBLIC corvane_quickjs)
endif()
corvane_layer(import DEPS protocols models)
corvane_layer(openapi DEPS models LIBS corvane_yaml_cpp)
corvane_layer(export DEPS import openapi models)
corvane_layer(services DEPS persistence protocols http_client import export LIBS OpenSSL::Crypto)
# libsecret (and GLib below it) is loaded when the credential store is first
# used (services/secret_service_store.cpp): only its headers here.
target_include_directories(corvane_services PRIVATE ${LIBSECRET_INCLUDE_DIRS})
target_compile_options(corvane_services PRIVATE ${LIBSECRET_CFLAGS_OTHER})
target_link_libraries(corvane_services PRIVATE ${CMAKE_DL_LIBS})
corvane_layer(data DEPS services http_client)
corvane_layer(ai DEPS services protocols persistence http_client)
# mock_data checks XML with expat and CSV with libcsv.
target_link_libraries(corvane_ai PRIVATE PkgConfig::EXPAT ${CSV_LIBRARY})
target_include_directories(corvane_ai PRIVATE "${CSV_INCLUDE_DIR}")
corvane_layer(ui DEPS services data ai SOURCES "${CORVANE_LOGO_CPP}")
# message.cpp holds only the message types' defaulted special members:
# copies and moves of variants of many alternatives, whose full debug
# information (every local of every inlined alternative) cost half of the
# file's compile time and memory. Line tables keep their frames readable,
# even with CORVANE_FULL_DEBUG_INFO.
set_source_files_properties("${CMAKE_SOURCE_DIR}/src/ui/update/message.cpp" PROPERTIES COMPILE_OPTIONS "-g1")
# The window's message and state headers (with the JSON library, Asio's
# coroutines and the standard headers below them) take about a quarter of
# each ui file's compile time to parse: they are parsed once, into a
# precompiled header. The compiler cache keeps it and the objects built with
# it (CCACHE_SLOPPINESS in the Makefile).
option(CORVANE_UI_PCH "Precompile the headers most ui files include" ON)
if(CORVANE_UI_PCH)
  target_precompile_headers(corvane_ui PRIVATE
    <algorithm> <chrono> <functional> <memory> <optional> <string> <string_view> <utility> <variant> <vector>
    <fmt/format.h> <nlohmann/json.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
    <boost/asio/use_awaitable.hpp>
    "${CMAKE_SOURCE_DIR}/src/ui/update/message.hpp" "${CMAKE_SOURCE_DIR}/src/ui/handlers/handlers.hpp"
    "${CMAKE_SOURCE_DIR}/src/ui/toolkit/element.hpp")
  # A precompiled header records the paths and times of the headers it holds:
  # one built in another checkout (a worktree sharing the compiler cache, whose
  # paths it hashes relative to the checkout) would not stand for this
  # checkout's headers, and every header it holds would be defined twice. The
  # checkout's own path keeps each checkout's header apart in the cache.
  target_compile_definitions(corvane_ui PRIVATE CORVANE_PCH_CHECKOUT="${CMAKE_SOURCE_DIR}")
endif()
# Qt, QScintilla and the embedded icon font (CORVANE_LUCIDE_CPP).
include(cmake/ui_qt.cmake)
corvane_layer(ui_qt DEPS ui LIBS Qt6::Widgets "${QSCINTILLA_LIBRARY}" SOURCES "${CORVANE_LUCIDE_CPP}" EXCLUDE "_main\\.cpp$")
target_include_directories(corvane_ui_qt PUBLIC "${QSCINTILLA_INCLUDE_DIR}")
# Our code names things "emit" (cancellation signals, stream emitters).
target_compile_definitions(corvane_ui_qt PUBLIC QT_NO_EMIT)
corvane_layer(cli DEPS services export LIBS CLI11::CLI11)
