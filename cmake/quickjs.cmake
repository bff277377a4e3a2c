# QuickJS 2021-03-27, from the sources that scripts/bootstrap fetched into
# ${CORVANE_DEPS_DIR}/quickjs. Built as a static library; our own wrapper in
# src/protocols/script_engine is the only code that includes its headers.
#
# Our patches (cmake/patches/quickjs-*.patch, applied in name order) are
# applied at configure time to a copy of the sources in the build folder, so
# the fetched tree stays as the bootstrap checked it. Files are only replaced
# when their patched content changed, so configuring again rebuilds nothing.
#   quickjs-error-without-memory  an error thrown while the heap is exhausted
#                                 no longer recurses until the stack overflows,
#                                 and its backtrace text finding no memory no
#                                 longer frees the error it is completing
#   quickjs-lazy-builtins         JS_NewContextLazy: Date, RegExp, Map/Set,
#                                 the typed arrays and buffers made when a
#                                 script first uses them (their globals wait
#                                 as autoinit properties in their places;
#                                 a group is made only where the memory limit
#                                 leaves room for all of it), a function
#                                 list's properties given their room in one
#                                 step, and a list entry whose name finds no
#                                 memory skipped instead of aborting
#   quickjs-startup-atoms         the atoms a runtime starts with (the
#                                 predefined ones and the names of a lazily
#                                 made context's built-ins, taken once for
#                                 the process from a runtime that runs
#                                 nothing) copied in as one block
#   quickjs-type-tests            class tests for Promise and Proxy objects
#   quickjs-watchdog              long built-in loops (regular expressions,
#                                 joins, searches, array-likes, string
#                                 building) poll the interrupt handler, work
#                                 is charged to the poll counter, and a flag
#                                 settable from any thread makes every poll ask
set(QUICKJS_DIR "${CORVANE_DEPS_DIR}/quickjs")
if(NOT EXISTS "${QUICKJS_DIR}/quickjs.c")
  message(FATAL_ERROR "QuickJS sources missing in ${QUICKJS_DIR}: run scripts/bootstrap")
endif()

set(QUICKJS_FILES
  quickjs.c quickjs.h quickjs-atom.h quickjs-opcode.h
  libregexp.c libregexp.h libregexp-opcode.h
  libunicode.c libunicode.h libunicode-table.h
  cutils.c cutils.h libbf.c libbf.h list.h VERSION)
file(GLOB QUICKJS_PATCHES "${CMAKE_SOURCE_DIR}/cmake/patches/quickjs-*.patch")
list(SORT QUICKJS_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUICKJS_PATCHES})
foreach(f ${QUICKJS_FILES})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUICKJS_DIR}/${f}")
endforeach()

find_program(PATCH_PROGRAM patch REQUIRED)
set(QUICKJS_STAGE "${CMAKE_BINARY_DIR}/quickjs-stage")
set(QUICKJS_SRC "${CMAKE_BINARY_DIR}/quickjs-src")
file(REMOVE_RECURSE "${QUICKJS_STAGE}")
file(MAKE_DIRECTORY "${QUICKJS_STAGE}" "${QUICKJS_SRC}")
foreach(f ${QUICKJS_FILES})
  file(COPY_FILE "${QUICKJS_DIR}/${f}" "${QUICKJS_STAGE}/${f}")
endforeach()
foreach(p ${QUICKJS_PATCHES})
  execute_process(
    COMMAND "${PATCH_PROGRAM}" -p1 --forward --batch --silent -d "${QUICKJS_STAGE}" -i "${p}"
    RESULT_VARIABLE patch_rc OUTPUT_VARIABLE patch_out ERROR_VARIABLE patch_out)
  if(NOT patch_rc EQUAL 0)
    message(FATAL_ERROR "Applying ${p} to QuickJS failed: ${patch_out}")
  endif()
endforeach()
foreach(f ${QUICKJS_FILES})
  file(COPY_FILE "${QUICKJS_STAGE}/${f}" "${QUICKJS_SRC}/${f}" ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE "${QUICKJS_STAGE}")

add_library(corvane_quickjs STATIC
  "${QUICKJS_SRC}/quickjs.c"
  "${QUICKJS_SRC}/libregexp.c"
  "${QUICKJS_SRC}/libunicode.c"
  "${QUICKJS_SRC}/cutils.c"
  "${QUICKJS_SRC}/libbf.c")
file(READ "${QUICKJS_SRC}/VERSION" QUICKJS_VERSION)
string(STRIP "${QUICKJS_VERSION}" QUICKJS_VERSION)
target_compile_definitions(corvane_quickjs PRIVATE
  _GNU_SOURCE CONFIG_VERSION="${QUICKJS_VERSION}" CONFIG_BIGNUM)
target_compile_options(corvane_quickjs PRIVATE -w -fwrapv -funsigned-char)
target_include_directories(corvane_quickjs SYSTEM INTERFACE "${QUICKJS_SRC}")
target_link_libraries(corvane_quickjs PUBLIC m Threads::Threads ${CMAKE_DL_LIBS})
set_target_properties(corvane_quickjs PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 11)
if(CORVANE_SANITIZE)
  # AddressSanitizer checks the engine's memory as ours; UBSan is left to our
  # own code, since the engine's C relies on benign undefined forms (such as
  # memcpy from a null pointer with length 0) that UBSan would stop on.
  target_compile_options(corvane_quickjs PRIVATE -fno-sanitize=undefined)
endif()
