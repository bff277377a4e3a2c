// The collection runner panel: header, progress, one line per request
// (status icon, method, name, status code, time, error, label), the delay
// and stop-on-failure settings, Stop, the summary and Close.
#include "ui/theme/palette.hpp"
#include "ui/theme/status_colors.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/workspace_pages.hpp"

namespace corvane_client::ui::views {

namespace {

using services::CollectionRunState;
using services::RunLineStatus;
using M = services::CollectionRunnerMessage;
using w = Widgets<M>;
using E = Element<M>;

// Skipped and pending requests share the muted colour. They leave the switch by break and have no
// default case beside them, so a compiler that checks enum switches can report a status added
// later.
Color status_color(const AppPalette& p, RunLineStatus s) {
    switch (s) {
        case RunLineStatus::Passed: return p.success;
        case RunLineStatus::Failed: return p.danger;
        case RunLineStatus::Running: return p.accent;
        case RunLineStatus::Skipped:
        case RunLineStatus::Pending: break;
    }
    return p.text_muted;
}

// Index i ties three things together: the request, its status and its result. Results have to be
// in request order for a line to show its own outcome. The caller keeps i below the number of
// requests, which is not checked here.
E request_line(const CollectionRunState& run, std::size_t i, const AppPalette& p) {
    const auto& request = run.requests[i];
    const auto status = services::run_line_status(run, i);
    const Color color = status_color(p, status);
    w::Children details;
    if (i < run.results.size()) {
        const auto& r = run.results[i];
        details.push_back(w::text(services::run_result_status_text(r)).size(10).color(color));
        details.push_back(w::text(std::to_string(r.duration_ms) + "ms").size(10).color(p.text_muted));
        details.push_back(w::text(r.error.value_or("")).size(9).color(p.danger));
    }
    // The details row fills the free width even when it is empty, which pushes the status label to
    // the right end of the line. The key is the request index, so a line keeps its identity while
    // its result arrives.
    return w::row({
                      w::icon(services::run_line_icon(status)).size(10).color(color),
                      w::text(request.method).size(10).color(method_badge_color(p.is_dark, request.method)),
                      w::text(request.name).size(11).color(p.text),
                      w::row(std::move(details)).spacing(6).align_y(Align::Center).width(Fill),
                      w::text(std::string(services::run_line_label(status))).size(10).color(color),
                  })
        .spacing(6)
        .align_y(Align::Center)
        .key(std::to_string(i));
}

}  // namespace

// Draws the whole panel from the run state. The palette is looked up once per call and handed to
// the lines, so they all follow the same dark or light choice.
Element<services::CollectionRunnerMessage> view_runner_panel(const CollectionRunState& run, bool dark) {
    const AppPalette p = app_palette(dark);
    w::Children lines;
    // This line comes in addition to the request lines and stands above them. Twelve requests give
    // "Preparing 12 requests..." followed by their twelve lines.
    if (run.preparing)
        lines.push_back(w::text("Preparing " + std::to_string(run.requests.size()) + " requests...")
                            .size(11)
                            .color(p.text_secondary)
                            .id("runner-preparing"));
    for (std::size_t i = 0; i < run.requests.size(); ++i) lines.push_back(request_line(run, i, p));
    const std::string summary = services::run_summary_text(run);
    // Builds the Stop and Close buttons. The label must begin with a space, which separates it
    // from the icon; substr(1) drops that space, so " Stop" is announced as "Stop". Without the
    // space the first letter would be lost, and an empty label would throw. An empty message
    // leaves the button disabled.
    auto action = [](std::string_view glyph, std::string label, std::optional<M> message) {
        return w::button(w::row({w::icon(glyph).size(11), w::text(label).size(11)}).spacing(2).align_y(Align::Center))
            .on_press_maybe(std::move(message))
            .padding({4, 8})
            .style(builtin_primary_button_style)
            .accessible_name(label.substr(1));
    };
    // The request list has a fixed height of 300 pixels and scrolls inside it, so a long
    // collection does not push the settings and buttons down. The progress bar runs from 0 to 1
    // and expects a fraction, not a percentage. The delay is kept as typed text and passed on
    // unparsed. Stop has a message only while the run is active, Close always has one. The summary
    // turns to the danger colour with the first failure and has the success colour until then.
    auto column = w::column({
                                w::row({w::icon("play").size(14).color(p.accent),
                                        w::text("Collection Runner: " + run.collection_name).size(13).color(p.text)})
                                    .spacing(6)
                                    .align_y(Align::Center),
                                w::row({w::progress_bar(0, 1, static_cast<float>(services::run_progress(run))).width(Fill).height(px(8)),
                                        w::text(services::run_progress_text(run)).size(11).color(p.text_secondary)})
                                    .spacing(8)
                                    .align_y(Align::Center),
                                w::scrollable(w::column(std::move(lines)).spacing(2))
                                    .scrollbar_width(10)
                                    .width(Fill)
                                    .height(px(300))
                                    .id("runner-lines"),
                                w::row({w::text("Delay (ms):").size(11).color(p.text_secondary),
                                        w::text_input("0", run.delay_text)
                                            .on_input([](std::string t) { return M{M::SetDelay{std::move(t)}}; })
                                            .size(11)
                                            .padding({3, 6})
                                            .width(px(60))
                                            .style(text_input_style)
                                            .accessible_name("Delay (ms)")
                                            .id("runner-delay"),
                                        w::checkbox("Stop on failure", run.stop_on_failure)
                                            .on_toggle([](bool on) { return M{M::SetStopOnFailure{on}}; })
                                            .size(11)})
                                    .spacing(8)
                                    .align_y(Align::Center),
                                w::row({action("square", " Stop", run.running ? std::optional<M>(M{M::Stop{}}) : std::nullopt),
                                        w::text(summary).size(11).color(run.failed > 0 ? p.danger : p.success).id("runner-summary"),
                                        w::horizontal_space(),
                                        action("x", " Close", M{M::Close{}})})
                                    .spacing(8)
                                    .align_y(Align::Center),
                            })
                      .padding(12)
                      .spacing(8);
    // Two containers are nested because they do different jobs: the inner one draws the background
    // and border and carries the id, the outer one keeps 20 pixels free around it.
    return w::container(w::container(std::move(column))
                            .width(Fill)
                            .height(Fill)
                            .style(runner_panel_style(p.background, p.border))
                            .id("runner-panel"))
        .width(Fill)
        .height(Fill)
        .padding(20);
}

}  // namespace corvane_client::ui::views
