# What the window's Qt renderer (src/ui/qt, the only code that includes Qt)
# needs: Qt, QScintilla and the icon font. Its library is a layer of
# cmake/layers.cmake; the demo window is built here after it.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
find_path(QSCINTILLA_INCLUDE_DIR Qsci/qsciscintilla.h PATH_SUFFIXES qt6 x86_64-linux-gnu/qt6 REQUIRED)
find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6 REQUIRED)

# The icon font, embedded as a generated source (written again only when
# the font file is newer).
set(CORVANE_LUCIDE_TTF "${CORVANE_DEPS_DIR}/lucide/lucide.ttf")
set(CORVANE_LUCIDE_CPP "${CMAKE_BINARY_DIR}/generated/lucide_font.cpp")
if(NOT EXISTS "${CORVANE_LUCIDE_TTF}")
  message(FATAL_ERROR "The icon font ${CORVANE_LUCIDE_TTF} is missing: run scripts/bootstrap")
endif()
corvane_embed_bytes("${CORVANE_LUCIDE_TTF}" "${CORVANE_LUCIDE_CPP}" "ui/qt/icon_font.hpp"
  "corvane_client::ui::qt::lucide_font_bytes")

# A demo window of the toolkit (QT_QPA_PLATFORM=offscreen works too).
add_executable(corvane_ui_demo "${CMAKE_SOURCE_DIR}/src/ui/qt/demo_main.cpp")
target_compile_options(corvane_ui_demo PRIVATE ${CORVANE_WARNINGS})
target_link_libraries(corvane_ui_demo PRIVATE corvane_ui_qt)
