// The Qt renderer: turns element trees into Qt Widgets and keeps them.
//
// Each render compares the new tree with the previous one. A node of the
// same kind at the same place (or with the same key among its siblings)
// keeps its widget, so focus, text cursor, selection and scroll positions
// survive a redraw; a property is set only when it differs from what the
// widget was last given; style records are resolved for every status and
// re-applied only when a record changed. Every control is a standard Qt
// widget whose accessible name is its visible text without icon glyphs
// (an input's placeholder, an icon-only control's tooltip).
//
// Messages of user actions go to the message sink, in the message type of
// the root (mapped on the way up). Every change of a control's value that
// the renderer did not make is the user's, whoever made it (typing,
// assistive technology, input methods, undo). Actions that happen while a
// render is running are handed over after it. A widget that a render
// removes is deleted at once, so that it leaves the accessibility tree.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "ui/toolkit/element.hpp"
#include "ui/theme/theme.hpp"
#include "ui/qt/namespaces.hpp"

class QWidget;

namespace corvane_client::ui::qt {

// How many times the renderer touched the widgets (tests and benchmarks).
struct RenderStats {
    std::size_t renders = 0;
    std::size_t widgets_created = 0;
    std::size_t widgets_removed = 0;
    std::size_t text_sets = 0;         // texts, labels, input values, options
    std::size_t style_sets = 0;        // looks re-applied
    std::size_t property_sets = 0;     // every other property
    std::size_t editor_text_sets = 0;  // whole editor texts
};

class Renderer {
public:
    // The tree is shown inside `host` (which gets a layout of its own).
    explicit Renderer(QWidget* host, float default_text_size = 16);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void render(const NodePtr& root, const Theme& theme);
    void set_message_sink(std::function<void(AnyMsg)> sink);

    const RenderStats& stats() const;
    void reset_stats();
    bool rendering() const;
    QWidget* root_widget() const;
    // The widget of the node with this id (its object name), or null.
    QWidget* widget_by_id(std::string_view id) const;
    const Theme& theme() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane_client::ui::qt
