# QuickJS 2021-03-27, from the sources that scripts/bootstrap fetched into
# ${CORVANE_DEPS_DIR}/quickjs. Built as a static library; our own wrapper in
# src/protocols/script_engine is the only code that includes its headers.
set(QUICKJS_DIR "${CORVANE_DEPS_DIR}/quickjs")
if(EXISTS "${QUICKJS_DIR}/quickjs.c")
  file(GLOB QUICKJS_PATCHES "${CMAKE_SOURCE_DIR}/cmake/patches/quickjs-*.patch")
  add_library(corvane_quickjs STATIC
    "${QUICKJS_DIR}/quickjs.c"
    "${QUICKJS_DIR}/libregexp.c"
    "${QUICKJS_DIR}/libunicode.c"
    "${QUICKJS_DIR}/cutils.c"
    "${QUICKJS_DIR}/libbf.c")
  file(READ "${QUICKJS_DIR}/VERSION" QUICKJS_VERSION)
  string(STRIP "${QUICKJS_VERSION}" QUICKJS_VERSION)
  target_compile_definitions(corvane_quickjs PRIVATE
    _GNU_SOURCE CONFIG_VERSION="${QUICKJS_VERSION}" CONFIG_BIGNUM)
  target_compile_options(corvane_quickjs PRIVATE -w -fwrapv -funsigned-char)
  target_include_directories(corvane_quickjs SYSTEM INTERFACE "${QUICKJS_DIR}")
  target_link_libraries(corvane_quickjs PUBLIC m Threads::Threads ${CMAKE_DL_LIBS})
  set_target_properties(corvane_quickjs PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 11)
else()
  message(FATAL_ERROR "QuickJS sources missing in ${QUICKJS_DIR}: run scripts/bootstrap")
endif()
