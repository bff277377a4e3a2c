# The window's Qt renderer (src/ui/qt): the only code that includes Qt.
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

file(GLOB CORVANE_UI_QT_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/ui/qt/*.cpp")
list(FILTER CORVANE_UI_QT_SOURCES EXCLUDE REGEX "_main\\.cpp$")
add_library(corvane_ui_qt STATIC ${CORVANE_UI_QT_SOURCES} "${CORVANE_LUCIDE_CPP}")
target_compile_options(corvane_ui_qt PRIVATE ${CORVANE_WARNINGS})
target_include_directories(corvane_ui_qt PUBLIC "${QSCINTILLA_INCLUDE_DIR}")
target_link_libraries(corvane_ui_qt PUBLIC corvane_core Qt6::Widgets "${QSCINTILLA_LIBRARY}")
# Our code names things "emit" (cancellation signals, stream emitters).
target_compile_definitions(corvane_ui_qt PUBLIC QT_NO_EMIT)

# A demo window of the toolkit (QT_QPA_PLATFORM=offscreen works too).
add_executable(corvane_ui_demo "${CMAKE_SOURCE_DIR}/src/ui/qt/demo_main.cpp")
target_compile_options(corvane_ui_demo PRIVATE ${CORVANE_WARNINGS})
target_link_libraries(corvane_ui_demo PRIVATE corvane_ui_qt)
