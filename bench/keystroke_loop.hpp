// The measuring loop of the keystroke benchmarks: typed keys sent to an
// input of a running program, timed up to the reconciled tree and up to the
// painted frame, with the renderer's counts.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include "ui/qt/host.hpp"
#include "ui/qt/renderer.hpp"

namespace corvane_bench {

inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

struct KeystrokeFigures {
    std::vector<double> reconcile, frame, view_only;
    corvane_client::ui::qt::RenderStats before, after;
    int keys = 0;
};

// `render` draws the next frame's tree now; `view` builds the tree only.
template <class Render, class View>
KeystrokeFigures measure_keystrokes(corvane_client::ui::qt::ProgramHost& host, QWidget* input, int keys, Render render,
                                    View view) {
    using Clock = std::chrono::steady_clock;
    KeystrokeFigures f;
    f.keys = keys;
    input->setFocus();
    f.before = host.renderer().stats();
    for (int i = 0; i < keys; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
        const auto start = Clock::now();
        // The key goes into the input, whose edit goes to update; then the
        // view is built and reconciled.
        QCoreApplication::sendEvent(input, &press);
        QCoreApplication::sendEvent(input, &release);
        render();
        const auto reconciled = Clock::now();
        host.process_events();  // layout and paint
        const auto painted = Clock::now();
        f.reconcile.push_back(std::chrono::duration<double, std::milli>(reconciled - start).count());
        f.frame.push_back(std::chrono::duration<double, std::milli>(painted - start).count());
    }
    f.after = host.renderer().stats();
    for (int i = 0; i < 100; ++i) {
        const auto start = Clock::now();
        auto tree = view();
        f.view_only.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return f;
}

inline void print_keystrokes(const char* what, const KeystrokeFigures& f) {
    std::printf("%s, %d keys:\n", what, f.keys);
    std::printf("  update + view + reconcile: median %.3f ms, p95 %.3f ms, max %.3f ms\n", percentile(f.reconcile, 0.5),
                percentile(f.reconcile, 0.95), percentile(f.reconcile, 1.0));
    std::printf("  with Qt's layout and paint: median %.3f ms, p95 %.3f ms\n", percentile(f.frame, 0.5),
                percentile(f.frame, 0.95));
    std::printf("  of which building the view: median %.3f ms\n", percentile(f.view_only, 0.5));
    std::printf("  widgets created %zu, editor texts set %zu, texts set %zu per key\n",
                f.after.widgets_created - f.before.widgets_created, f.after.editor_text_sets - f.before.editor_text_sets,
                (f.after.text_sets - f.before.text_sets) / static_cast<std::size_t>(f.keys));
}

}  // namespace corvane_bench
