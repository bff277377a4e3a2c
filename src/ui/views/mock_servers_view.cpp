/*
 * Draws the page for mock servers: a column listing them on the left and, on the right, the
 * selected one with its endpoints and its request log. view_mock_servers_page joins the two
 * halves, which read the same AppState. The configurations and the open endpoint editor come from
 * state.mock_servers; run status, bound address and log come from state.mock_runs and are matched
 * to a server by its id. Controls send MockServerMessage values and change nothing themselves, so
 * the next view built from the updated state shows the result.
 */
#include "ui/views/mock_servers_view.hpp"

#include <algorithm>
#include <vector>

#include "common/text.hpp"
#include "ui/app/local_time.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/view_pieces.hpp"

namespace corvane_client::ui::views {

namespace {

namespace mock = protocols::mock_server;
using M = MockServerMessage;
using w = Widgets<MockServerMessage>;
using E = MockElement;

// Fixed colours, the same in the light and the dark theme. They mark server status and log
// entries, while texts that must follow the theme take a style function such as muted_text.
constexpr Color kGrey = Color::rgb(0.5f, 0.5f, 0.5f);
constexpr Color kDimGrey = Color::rgb(0.4f, 0.4f, 0.4f);
constexpr Color kGreen = Color::rgb(0.2f, 0.7f, 0.3f);
constexpr Color kBlue = Color::rgb(0.2f, 0.5f, 0.8f);
constexpr Color kAmber = Color::rgb(0.8f, 0.7f, 0.1f);
constexpr Color kRed = Color::rgb(0.8f, 0.2f, 0.2f);
constexpr Color kOrange = Color::rgb(0.95f, 0.65f, 0.15f);

// Handed to style as a function and not called here, so the palette is looked up with the theme
// that the text is drawn in.
TextStyle muted_text(const Theme& t) { return TextStyle{app_palette(t).text_muted}; }

E label(std::string text) { return w::text(std::move(text)).size(12).style(secondary_text_style); }

// Gives the form fields their common look. The field comes back without an input message; each
// caller adds on_input with the message for its own field.
E input(std::string placeholder, std::string value, std::string id) {
    return w::text_input(std::move(placeholder), std::move(value))
        .style(text_input_style)
        .size(13)
        .padding({6, 8})
        .id(std::move(id));
}

// Finds the configuration for the selected id, or gives null when nothing is selected or the id is
// not among the rows. The pointer leads into state.mock_servers.rows and is good only while those
// rows stay unchanged, so use it within the build of one view.
const models::MockServerConfig* selected_server(const AppState& state) {
    const auto& page = state.mock_servers;
    if (!page.selected) return nullptr;
    for (const auto& row : page.rows)
        if (row.config.id == *page.selected) return &row.config;
    return nullptr;
}

// ---- the list column --------------------------------------------------------------------------

E status_icon(const mock::MockServerStatus& status) {
    // The visitor gets the concrete status type, and if constexpr keeps one branch for it.
    // Whatever is not Starting, Running or Error takes the last branch, so a status type added
    // later would look like a stopped server until it has a branch of its own.
    return std::visit(
        [](const auto& s) -> E {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, mock::MockServerStatus::Starting>) return w::icon("loader").size(12).color(kAmber);
            else if constexpr (std::is_same_v<S, mock::MockServerStatus::Running>) return w::icon("play").size(12).color(kGreen);
            else if constexpr (std::is_same_v<S, mock::MockServerStatus::Error>) return w::icon("circle-x").size(12).color(kRed);
            else return w::icon("square").size(12).color(kGrey);
        },
        status.value);
}

E server_row(const AppState& state, const models::MockServerConfig& server) {
    const bool selected = state.mock_servers.selected == server.id;
    // Select and delete are two buttons side by side rather than one inside the other, so a press
    // on the trash icon does not also select the server. The name may be cut on screen, which is
    // why accessible_name gives it in full. The key is the server's id, so a row keeps its widgets
    // when one above it goes away.
    return w::row({
                      w::button(w::row({
                                           status_icon(mock::mock_server_status_of(state.mock_runs, server.id)),
                                           w::column({
                                                         // Cut to the list's width: the delete
                                                         // button beside them stays whole.
                                                         w::text(server.name).size(13).semibold().elide(),
                                                         w::text(mock_server_subtitle(server)).size(11).style(secondary_text_style).elide(),
                                                     })
                                               .spacing(2),
                                       })
                                    .spacing(6)
                                    .align_y(Align::Center))
                          .on_press(M{M::SelectServer{server.id}})
                          .style(chip_button_style(selected))
                          .padding({7, 8})
                          .width(Fill)
                          .accessible_name(server.name),
                      w::tooltip(w::button(w::icon("trash").size(12))
                                     .on_press(M{M::DeleteServer{server.id}})
                                     .style(chip_button_style(false))
                                     .padding(7),
                                 "Delete mock server"),
                  })
        .spacing(4)
        .align_y(Align::Center)
        .key(std::to_string(server.id));
}

E create_form(const MockServersPage& page) {
    // Submitting the field and pressing Create send the same message, with the name the state held
    // when this view was built. That name reaches the state through NewServerNameChanged; without
    // on_input, CreateServer would carry the old text. Cancel reuses the toggle of the plus
    // button, which closes the form because the form is drawn only while open.
    return w::column({
                         w::horizontal_rule(1).style(divider_style),
                         w::text_input("Server name", page.new_server_name)
                             .autofocus()
                             .on_input([](std::string t) { return M{M::NewServerNameChanged{std::move(t)}}; })
                             .on_submit(M{M::CreateServer{page.new_server_name}})
                             .style(text_input_style)
                             .size(13)
                             .padding(6)
                             .id("mock-server-name"),
                         w::row({
                                    w::button(w::text("Create").size(12))
                                        .on_press(M{M::CreateServer{page.new_server_name}})
                                        .style(builtin_primary_button_style)
                                        .padding({5, 10}),
                                    w::button(w::text("Cancel").size(12))
                                        .on_press(M{M::ToggleNewServerForm{}})
                                        .style(builtin_primary_button_style)
                                        .padding({5, 10}),
                                })
                             .spacing(8),
                     })
        .spacing(8);
}

// ---- the selected server: header -----------------------------------------------------------------

E status_line(const AppState& state, const models::MockServerConfig& server) {
    const auto status = mock::mock_server_status_of(state.mock_runs, server.id);
    const auto* bound = mock::mock_bound_address(state.mock_runs, server.id);
    Widgets<MockServerMessage>::Children items;
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, mock::MockServerStatus::Starting>) {
                items.push_back(w::text("Starting...").size(12).color(kAmber));
            } else if constexpr (std::is_same_v<S, mock::MockServerStatus::Running>) {
                const std::string where = bound ? bound->text : mock::mock_address_text("127.0.0.1", s.port);
                items.push_back(w::text("Running on " + where).size(12).color(kGreen).id("mock-server-status"));
                if (bound && bound->reachable_from_network)
                    items.push_back(w::row({w::icon("triangle-alert").size(12).color(kOrange),
                                            w::text("Reachable from the network").size(12).color(kOrange)})
                                        .spacing(4)
                                        .align_y(Align::Center)
                                        .id("mock-server-reachable"));
            } else if constexpr (std::is_same_v<S, mock::MockServerStatus::Error>) {
                items.push_back(w::text("Error: " + s.text).size(12).color(kRed).id("mock-server-status"));
            } else {
                items.push_back(w::text("Stopped").size(12).color(kGrey).id("mock-server-status"));
            }
        },
        status.value);
    return w::row(std::move(items)).spacing(8).align_y(Align::Center);
}

E run_button(const AppState& state, std::int32_t id) {
    // The status decides between two buttons. Running gives Stop. Starting gives a Start button
    // without a message, so a second start cannot be asked for here while the first is under way.
    // The remaining states, Error among them, give a working Start. Both buttons have the same
    // widget id, so the control is found by one name in either form.
    const auto status = mock::mock_server_status_of(state.mock_runs, id);
    if (status.is<mock::MockServerStatus::Running>())
        return w::button(icon_label<M>("square", " Stop"))
            .on_press(M{M::StopServer{id}})
            .style(secondary_button_style)
            .padding({6, 12})
            .id("mock-server-run");
    return w::button(icon_label<M>("play", " Start"))
        .on_press_maybe(status.is<mock::MockServerStatus::Starting>() ? std::nullopt
                                                                       : std::optional<M>(M{M::StartServer{id}}))
        .style(primary_button_style)
        .padding({6, 12})
        .id("mock-server-run");
}

E header(const AppState& state, const models::MockServerConfig& server) {
    // The port shown here is the configured one, ":3000" for 3000; the address a running server
    // listens on comes from status_line. The horizontal space takes up the free width and so keeps
    // the run button at the right edge.
    return w::row({
                      w::row({w::text(server.name).size(16).semibold(), w::text(":" + std::to_string(server.port)).size(14)})
                          .align_y(Align::Center),
                      status_line(state, server),
                      w::horizontal_space(),
                      run_button(state, server.id),
                  })
        .spacing(12)
        .align_y(Align::Center);
}

// ---- endpoints --------------------------------------------------------------------------------------

E endpoint_row(const models::MockEndpoint& endpoint, std::int32_t server_id) {
    // The cut counts code points and not bytes, so a multi-byte UTF-8 character at the limit is
    // not split. An endpoint without a body gives an empty preview. value_or returns a temporary,
    // so the result is copied into a string in this same statement, while the temporary still
    // exists.
    const std::string preview(text::first_code_points(endpoint.body.value_or(""), kMockBodyPreviewChars));
    return w::row({
                      w::text(endpoint.method).size(12).semibold().width(px(56)).style(method_text_style(endpoint.method)),
                      w::column({
                                    w::text(endpoint.path).size(13),
                                    w::text(preview).size(11).style(muted_text),
                                })
                          .spacing(2)
                          .width(Fill),
                      w::text(std::to_string(endpoint.status)).size(12).style(status_text_style(endpoint.status)),
                      w::tooltip(w::button(w::icon("pencil").size(12))
                                     .on_press(M{M::EditEndpoint{endpoint.id}})
                                     .style(transparent_button_style)
                                     .padding({5, 8}),
                                 "Edit endpoint"),
                      w::tooltip(w::button(w::icon("trash").size(12))
                                     .on_press(M{M::DeleteEndpoint{endpoint.id, server_id}})
                                     .style(danger_text_button_style)
                                     .padding({5, 8}),
                                 "Delete endpoint"),
                  })
        .spacing(8)
        .align_y(Align::Center)
        .padding({4, 6})
        .key(std::to_string(endpoint.id));
}

E endpoint_list(const AppState& state, const models::MockServerConfig& server) {
    const auto& search = state.mock_servers.endpoint_search;
    Widgets<MockServerMessage>::Children rows;
    for (const auto& endpoint : server.endpoints)
        if (mock_endpoint_matches(endpoint, search)) rows.push_back(endpoint_row(endpoint, server.id));
    // The two texts tell an empty server from a search without hits. The choice goes by the search
    // text alone: a server with no endpoints and a search for "users" says "No matching
    // endpoints".
    if (rows.empty())
        return w::container(w::text(search.empty() ? "No endpoints configured" : "No matching endpoints")
                                .size(13)
                                .style(secondary_text_style))
            .width(Fill)
            .height(Fill)
            .padding(12)
            .align_x(Align::Center);
    return w::scrollable(w::column(std::move(rows)).spacing(4)).width(Fill).height(Fill).id("mock-endpoints");
}

E header_rows(const models::KeyValueEditor& headers) {
    using KV = models::KeyValueEditorMessage;
    auto wrap = [](KV m) { return M{M::EndpointHeaders{std::move(m)}}; };
    Widgets<MockServerMessage>::Children rows;
    for (const auto& row : headers.rows) {
        // The callbacks capture the row's id and not its position or a reference to it, so after a
        // row above is removed, edits still reach the right one. The id also keeps the widget
        // names apart: row 4 has mock-header-key-4 and mock-header-value-4.
        const auto id = row.id;
        rows.push_back(w::row({
                                  input("Header name", row.key, "mock-header-key-" + std::to_string(id))
                                      .on_input([wrap, id](std::string t) { return wrap(KV{KV::KeyChanged{id, std::move(t)}}); })
                                      .width(Fill),
                                  input("Value", row.value, "mock-header-value-" + std::to_string(id))
                                      .on_input([wrap, id](std::string t) { return wrap(KV{KV::ValueChanged{id, std::move(t)}}); })
                                      .width(Fill),
                                  w::tooltip(w::button(w::icon("x").size(12))
                                                 .on_press(wrap(KV{KV::RemoveRow{id}}))
                                                 .style(danger_text_button_style)
                                                 .padding({5, 8}),
                                             "Remove header"),
                              })
                           .spacing(6)
                           .align_y(Align::Center)
                           .key(std::to_string(id)));
    }
    rows.push_back(w::button(icon_label<M>("plus", " " + headers.add_label, 12))
                       .on_press(wrap(KV{KV::AddRow{}}))
                       .style(secondary_button_style)
                       .padding({5, 10}));
    return w::column(std::move(rows)).spacing(6);
}

E endpoint_editor(const AppState& state, const MockEndpointEditorState& editor) {
    const auto& form = editor.form;
    const auto& page = state.mock_servers;
    std::vector<std::string> methods(std::begin(app::kEditorMethods), std::end(app::kEditorMethods));
    // Stays empty when the form's method is not in kEditorMethods. The picker then shows that
    // method as its placeholder, so an unusual method remains visible, and drawing the form does
    // not replace it.
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < methods.size(); ++i)
        if (methods[i] == form.method) chosen = i;
    auto method_picker = w::pick_list(methods, chosen,
                                      [methods](std::size_t i) { return endpoint_method_message(methods.at(i)); })
                             .placeholder(form.method)
                             .width(px(120))
                             .size(13)
                             .padding({6, 10})
                             .style(pick_list_style)
                             .id("mock-endpoint-method");
    // Three states: while generating, a button with no press message, so a second request cannot
    // be sent from here; with a blank description, the generate button without a message;
    // otherwise the button sends the description held by the state.
    auto ai_button = page.ai_generating
                         ? w::button(icon_label<M>("loader", "Generating...")).style(secondary_button_style).padding({6, 10})
                         : w::button(icon_label<M>("sparkles", "Generate with AI"))
                               .on_press_maybe(text::is_blank(page.ai_description)
                                                   ? std::nullopt
                                                   : std::optional<M>(M{M::GenerateAiMock{page.ai_description}}))
                               .style(secondary_button_style)
                               .padding({6, 10});
    // One layout serves both new and existing endpoints; a set endpoint_id switches icon and
    // heading to editing. Status and delay are kept as text, so a half-typed number can be shown
    // as it is. The body comes from editor.body, apart from the form. Save carries no data, so its
    // handler depends on the state that the field messages have filled.
    auto content = w::column({
        icon_label<M>(form.endpoint_id ? "pencil" : "plus", form.endpoint_id ? "Edit Endpoint" : "New Endpoint", 15),
        label("Method & Path"),
        w::row({std::move(method_picker),
                input("/api/users", form.path, "mock-endpoint-path")
                    .on_input([](std::string t) { return M{M::EndpointPathChanged{std::move(t)}}; })
                    .accessible_name("Path")
                    .width(Fill)})
            .spacing(8)
            .align_y(Align::Center),
        w::row({
                   w::column({label("Status Code"),
                              input("200", form.status, "mock-endpoint-status")
                                  .on_input([](std::string t) { return M{M::EndpointStatusChanged{std::move(t)}}; })
                                  .accessible_name("Status Code")
                                  .width(px(100))})
                       .spacing(4),
                   w::column({label("Delay"),
                              w::row({input("0", form.delay, "mock-endpoint-delay")
                                          .on_input([](std::string t) { return M{M::EndpointDelayChanged{std::move(t)}}; })
                                          .accessible_name("Delay (ms)")
                                          .width(px(100)),
                                      w::text("ms").size(13).style(secondary_text_style)})
                                  .spacing(6)
                                  .align_y(Align::Center)})
                       .spacing(4),
               })
            .spacing(16),
        label("Response Body"),
        w::text_editor(editor.body)
            .on_action([](EditorAction a) { return M{M::EndpointBodyEdited{std::move(a)}}; })
            .monospace()
            .size(13)
            .width(Fill)
            .height(px(120))
            .style(text_editor_style)
            .accessible_name("Response Body")
            .id("mock-endpoint-body"),
        label("AI Mock Data"),
        w::row({input("Describe the response... (e.g. 'user list with id, name, email')", page.ai_description,
                      "mock-ai-description")
                    .on_input([](std::string t) { return M{M::AiDescriptionChanged{std::move(t)}}; })
                    .width(Fill),
                std::move(ai_button)})
            .spacing(8)
            .align_y(Align::Center),
        label("Response Headers"),
        header_rows(form.headers),
        w::row({
                   w::button(icon_label<M>("save", " Save"))
                       .on_press(M{M::SaveEndpoint{}})
                       .style(primary_button_style)
                       .padding({6, 12}),
                   w::button(icon_label<M>("x", " Cancel"))
                       .on_press(M{M::CancelEndpointEdit{}})
                       .style(secondary_button_style)
                       .padding({6, 12}),
               })
            .spacing(8),
    });
    return w::scrollable(w::container(std::move(content).spacing(8)).width(Fill).padding({0, 10, 0, 0}))
        .width(Fill)
        .height(Fill)
        .id("mock-endpoint-editor");
}

E endpoints_section(const AppState& state, const models::MockServerConfig& server) {
    const auto& page = state.mock_servers;
    // The editor takes the list's place instead of opening beside it. The conditional builds just
    // the one needed, so the optional is dereferenced only when it holds an editor. The search
    // field and the Add button stay above either. AddEndpoint carries the id of the server on
    // show, which tells the update where the new endpoint belongs.
    return w::column({
                         w::row({
                                    input("Search endpoints...", page.endpoint_search, "mock-endpoint-search")
                                        .on_input([](std::string t) { return M{M::EndpointSearchChanged{std::move(t)}}; })
                                        .width(Fill),
                                    w::button(icon_label<M>("plus", " Add Endpoint"))
                                        .on_press(M{M::AddEndpoint{server.id}})
                                        .style(secondary_button_style)
                                        .padding({6, 10}),
                                })
                             .spacing(8)
                             .align_y(Align::Center),
                         page.endpoint_editor ? endpoint_editor(state, *page.endpoint_editor) : endpoint_list(state, server),
                     })
        .spacing(8)
        .width(Fill)
        .height(Fill);
}

// ---- request log ------------------------------------------------------------------------------------

Color log_method_color(std::string_view method) {
    // The comparison is exact and case-sensitive: "GET" is green, while "get" and "HEAD" end at
    // grey.
    if (method == "GET") return kGreen;
    if (method == "POST") return kBlue;
    if (method == "PUT" || method == "PATCH") return kAmber;
    if (method == "DELETE") return kRed;
    return kGrey;
}

Color log_status_color(std::uint16_t status) {
    // 204 gives green, 404 and 500 red, and what lies outside both ranges amber, such as 101 and
    // 302. The two ranges do not overlap, so the order of the tests does not matter.
    if (status >= 200 && status <= 299) return kGreen;
    if (status >= 400) return kRed;
    return kAmber;
}

E log_row(const mock::MockRequestLogEntry& entry) {
    // Each row is laid out on its own, so the columns line up because of the fixed widths, with
    // the path taking what is left.
    return w::row({
                      w::text(local_time_text(entry.timestamp, "%Y-%m-%d %H:%M:%S")).size(11).color(kDimGrey).width(px(140)),
                      w::text(entry.method).size(11).color(log_method_color(entry.method)).width(px(50)),
                      w::text(entry.path).size(11).width(Fill),
                      w::text(std::to_string(entry.status)).size(11).color(log_status_color(entry.status)).width(px(35)),
                      w::text(std::to_string(entry.duration_ms) + "ms").size(11).color(kDimGrey).width(px(50)),
                  })
        .spacing(6)
        .align_y(Align::Center);
}

E request_log(const AppState& state, std::int32_t server_id) {
    const auto& runs = state.mock_runs;
    // Pointers spare a copy of the entries. They lead into mock_request_log and are used up before
    // this function returns; a callback must not keep them.
    std::vector<const mock::MockRequestLogEntry*> entries;
    for (const auto& entry : runs.mock_request_log)
        if (entry.server_id == server_id) entries.push_back(&entry);
    // The count covers the server's whole share of the log, including entries beyond the list
    // limit below.
    Widgets<MockServerMessage>::Children head{
        w::text("Request Log").size(14).semibold(),
        w::text("(" + std::to_string(entries.size()) + ")").size(12).style(secondary_text_style).id("mock-log-count"),
    };
    // The dropped count belongs to the run data as a whole and is not split by server, so the same
    // number shows whichever server is selected.
    if (runs.mock_logs_dropped != 0)
        head.push_back(w::text(std::to_string(runs.mock_logs_dropped) + " logs dropped").size(11).color(kOrange));
    head.push_back(w::horizontal_space());
    head.push_back(w::button(icon_label<M>("trash", " Clear", 12))
                       .on_press_maybe(entries.empty() ? std::nullopt : std::optional<M>(M{M::ClearRequestLog{}}))
                       .style(secondary_button_style)
                       .padding({5, 10}));
    Widgets<MockServerMessage>::Children rows;
    // Walks from the back, so the entries at the end of the log come first, and stops at
    // kMockLogListLimit. Were the limit 100, a server with 130 entries would show its last 100
    // under a count of 130.
    for (auto it = entries.rbegin(); it != entries.rend() && rows.size() < kMockLogListLimit; ++it)
        rows.push_back(log_row(**it));
    // The condition is evaluated before either branch, so rows is tested before it is moved from.
    E body = rows.empty() ? w::container(w::text("No requests logged yet").size(12).style(secondary_text_style))
                                .width(Fill)
                                .padding(8)
                          : w::scrollable(w::column(std::move(rows)).spacing(3)).width(Fill).height(Fill);
    // The log keeps a height of 200 whether empty or full, so the endpoint area above does not
    // jump when the first request comes in.
    return w::column({
                         w::row(std::move(head)).spacing(8).align_y(Align::Center),
                         w::container(std::move(body)).width(Fill).height(px(200)).id("mock-request-log"),
                     })
        .spacing(8);
}

}  // namespace

MockServerMessage endpoint_method_message(std::string method) { return M{M::EndpointMethodChanged{std::move(method)}}; }

std::string mock_server_subtitle(const models::MockServerConfig& server) {
    const auto n = server.endpoints.size();
    // One endpoint takes the singular and other numbers, zero included, the plural: port 3000
    // gives ":3000 · 1 endpoint" or ":3000 · 0 endpoints".
    return ":" + std::to_string(server.port) + " \u00b7 " + std::to_string(n) + (n == 1 ? " endpoint" : " endpoints");
}

bool mock_endpoint_matches(const models::MockEndpoint& endpoint, std::string_view search) {
    if (search.empty()) return true;
    // Both sides are lowered, so case does not matter. Method and path are searched apart: "post"
    // finds a POST endpoint as well as one at /posts, but "get /users" does not find GET at
    // /users, because neither field holds the whole text.
    const auto needle = text::to_lower(search);
    return text::to_lower(endpoint.method).find(needle) != std::string::npos ||
           text::to_lower(endpoint.path).find(needle) != std::string::npos;
}

MockElement view_mock_servers_list(const AppState& state) {
    const auto& page = state.mock_servers;
    Widgets<MockServerMessage>::Children rows;
    for (const auto& row : page.rows) rows.push_back(server_row(state, row.config));
    Widgets<MockServerMessage>::Children column{
        w::row({
                   w::text("Mock Servers").size(15).semibold(),
                   w::horizontal_space(),
                   w::tooltip(w::button(w::icon("plus").size(14))
                                  .on_press(M{M::ToggleNewServerForm{}})
                                  .style(secondary_button_style)
                                  .padding({5, 10})
                                  .id("mock-server-new"),
                              "New mock server"),
               })
            .spacing(8)
            .align_y(Align::Center),
        w::scrollable(w::column(std::move(rows)).spacing(4)).scrollbar_width(10).width(Fill).height(Fill).id("mock-servers"),
    };
    // Placed after the scrolling list and not inside it, the form stays at the foot of the column
    // and does not scroll away with the servers.
    if (page.show_new_server_form) column.push_back(create_form(page));
    return w::column(std::move(column)).padding(10).spacing(8).width(Fill).height(Fill);
}

MockElement view_mock_servers(const AppState& state) {
    const auto* server = selected_server(state);
    // Without a server there is no header, endpoint or log to build. Returning here is also what
    // allows the code below to dereference the pointer.
    if (!server)
        return w::container(w::text("Select a mock server").size(14).color(kGrey)).width(Fill).height(Fill).center();
    return w::column({
                         header(state, *server),
                         w::horizontal_rule(1).style(divider_style),
                         endpoints_section(state, *server),
                         w::horizontal_rule(1).style(divider_style),
                         request_log(state, server->id),
                     })
        .spacing(10)
        .padding({12, 16})
        .width(Fill)
        .height(Fill);
}

MockElement view_mock_servers_page(const AppState& state) {
    // The widths are shared 1 to 3, with the list held at 252. At 800 the list gets about 200; at
    // 1200 its quarter would be about 300, and the limit cuts it to 252.
    return w::row({
                      w::container(view_mock_servers_list(state))
                          .width(Length::portion(1))
                          .max_width(252)
                          .height(Fill)
                          .style(header_bar_style),
                      w::vertical_rule(1).style(divider_style),
                      w::container(view_mock_servers(state)).width(Length::portion(3)).height(Fill),
                  })
        .width(Fill)
        .height(Fill);
}

}  // namespace corvane_client::ui::views
