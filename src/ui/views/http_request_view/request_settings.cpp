/*
 * Builds the settings form from a const RequestTab, afresh on each call, and keeps no state of its
 * own. Each control shows a value read from the tab and carries a TabMessage, so an edit becomes
 * visible only once the tab has been updated and the view is built again. The helpers make single
 * fields and rows, session_list turns the saved sessions into rows, and view_request_settings
 * stacks everything in one scrolling column. Text fields send what was typed as a plain string, so
 * parsing and range checks belong to whoever handles the message.
 */
#include "ui/views/http_request_view/request_settings.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/http_request_view/view_parts.hpp"

namespace corvane_client::ui::views::http_request_view {


namespace {

// A field as wide as its container. `on_input` wraps the typed text in the message for that one
// setting, and `secure` is passed on to the widget; the proxy password is the one caller that sets
// it. The strings come in by value and are moved into the widget, so no reference to the tab's own
// text is kept.
E settings_input(std::string placeholder, std::string value, std::function<TabMessage(std::string)> on_input,
                 std::string id, bool secure = false) {
    return w::text_input(std::move(placeholder), std::move(value))
        .on_input(std::move(on_input))
        .secure(secure)
        .style(text_input_style)
        .size(13)
        .padding(10)
        .width(Fill)
        .id(std::move(id));
}

// Label, fixed-width field and optional unit on one line. Nothing here restricts the input to
// digits: an empty or non-numeric text is sent on as it is, and the caller converts the number to
// text for display.
E number_row(std::string label_text, std::string placeholder, std::string value,
             std::function<TabMessage(std::string)> on_input, std::string id, std::optional<std::string> unit = {}) {
    std::vector<E> cells{w::text(std::move(label_text)).size(13),
                         w::text_input(std::move(placeholder), std::move(value))
                             .on_input(std::move(on_input))
                             .style(text_input_style)
                             .size(13)
                             .padding(10)
                             .width(px(200))
                             .id(std::move(id))};
    // Backoff passes "ms" and gets three cells; the redirect and retry rows pass no unit and get
    // two.
    if (unit) cells.push_back(w::text(std::move(*unit)).size(13));
    return w::row(std::move(cells)).spacing(10).align_y(Align::Center);
}

E divider() { return w::horizontal_rule(1).style(divider_style); }

// Each session row takes one of three forms, chosen by comparing its id with the tab's state:
// rename field, delete prompt, or the normal buttons. Rename is tested first, so a session that
// matches both states shows the rename field.
E session_list(const RequestTab& tab) {
    std::vector<E> rows;
    // The placeholder goes into the same list as the sessions, so the job line inserted further
    // down still lands above it.
    if (tab.sessions.empty()) {
        rows.push_back(w::text("No sessions saved yet").size(13).style(TextStyleFn([](const Theme&) {
            // The lambda ignores the theme it is given, so this grey stays the same under every
            // theme.
            return TextStyle{Color::rgb(0.5f, 0.5f, 0.5f)};
        })));
    }
    for (const auto& session : tab.sessions) {
        // Messages and the row key use the id, while the name is only displayed, so two sessions
        // with equal names stay distinct.
        const std::string id = session.id;
        std::vector<E> cells;
        if (tab.renaming_session == id) {
            // Submitting the field and pressing the check mark send the same message. It carries
            // neither id nor text, so its handler depends on renaming_session and
            // rename_session_text, and the latter must follow each RenameSessionTextChanged.
            cells = {w::text_input("Rename...", tab.rename_session_text)
                         .on_input([](std::string t) { return T{T::RenameSessionTextChanged{std::move(t)}}; })
                         .on_submit(T{T::ConfirmRenameSession{}})
                         .style(text_input_style)
                         .size(13)
                         .padding(4)
                         .width(Fill)
                         .id("session-rename"),
                     w::button(w::text("\u2713").size(12)).on_press(T{T::ConfirmRenameSession{}}).padding({5, 10}),
                     w::button(w::text("\u2717").size(12)).on_press(T{T::CancelRenameSession{}}).padding({5, 10})};
        } else if (tab.pending_session_delete == id) {
            // Deleting takes two presses: the trash button below sends ConfirmDeleteSession, and
            // DeleteSession goes out only from the Yes here, which is shown while
            // pending_session_delete holds this id.
            cells = {w::text("Delete \"" + session.name + "\"?").size(13),
                     w::button(w::text("Yes").size(12).style(TextStyleFn([](const Theme&) {
                                   return TextStyle{Color::rgb(0.9f, 0.3f, 0.3f)};
                               })))
                         .on_press(T{T::DeleteSession{id}})
                         .padding({5, 10}),
                     w::button(w::text("No").size(12)).on_press(T{T::CancelDeleteSession{}}).padding({5, 10})};
        } else {
            // While a session job is set, `load` stays empty and the button has no message to
            // send, so a second load can't be started from here. Rename and delete don't depend on
            // the job.
            std::optional<TabMessage> load;
            if (!tab.session_job) load = T{T::LoadSession{id}};
            // Only the tooltip tells the loaded session apart. Its button still sends LoadSession,
            // so pressing it asks for the same session again.
            cells = {w::tooltip(w::button(w::text(session.name).size(13)).on_press_maybe(std::move(load)).padding({5, 10}),
                                tab.current_session == id ? "Loaded in this tab" : "Load session"),
                     w::tooltip(w::button(w::icon("pencil").size(11)).on_press(T{T::StartRenameSession{id}}).padding({5, 10}),
                                "Rename session"),
                     w::tooltip(w::button(w::icon("trash").size(11)).on_press(T{T::ConfirmDeleteSession{id}}).padding({5, 10}),
                                "Delete session")};
        }
        // The key ties a row to its session rather than to its position, which shifts when a
        // session goes away or the job line is put on top.
        rows.push_back(w::row(std::move(cells)).spacing(4).align_y(Align::Center).key(id));
    }
    // Saving needs a name that isn't blank and no running job; otherwise the button gets no
    // message. With the name "login" and no job it sends SaveSession{"login"}; with a job set, the
    // same name sends nothing. The name goes out as typed, without trimming.
    std::optional<TabMessage> save;
    if (!text::is_blank(tab.new_session_name) && !tab.session_job) save = T{T::SaveSession{tab.new_session_name}};
    // Inserted after the loop so that it comes first, and before `rows` is moved into the column
    // below.
    if (tab.session_job) rows.insert(rows.begin(), w::text(*tab.session_job).size(12));
    return w::column({
                         w::row({w::text_input("New session name...", tab.new_session_name)
                                     .on_input([](std::string t) { return T{T::SessionNameChanged{std::move(t)}}; })
                                     .style(text_input_style)
                                     .size(13)
                                     .padding(8)
                                     .width(Fill)
                                     .id("session-name"),
                                 w::button(w::row({w::icon("save").size(12), w::text(" Save").size(12)}).spacing(4))
                                     .on_press_maybe(std::move(save))
                                     .padding({5, 10})
                                     .id("session-save")})
                             .spacing(8)
                             .align_y(Align::Center),
                         w::column(std::move(rows)).spacing(4),
                     })
        .spacing(8);
}

}  // namespace

// The toggles send the value wanted next, not a request to flip: with redirects on, the button
// carries FollowRedirectsToggled{false}. Optional settings such as the proxy URL and certificate
// paths show an empty field when unset, which leaves their placeholder to explain them.
Element<TabMessage> view_request_settings(const RequestTab& tab) {
    const auto& c = tab.config;
    using K = models::RedirectPolicy::Kind;
    // Every kind other than NoFollow counts as on. The limit field shows the stored number only
    // for Limited: a limit of 5 shows "5", while the other kinds show a fixed "10" that isn't read
    // from the config.
    const bool follow = c.redirect_policy.kind != K::NoFollow;
    const bool verify = c.tls.verify_ssl;
    // Null unless there is a proxy and it has credentials; the proxy must be tested first because
    // its `auth` is read through it. The pointer refers into the tab's config and is used only
    // during this call, as the fields below receive copies of the strings.
    const models::ProxyAuth* proxy_auth = c.proxy && c.proxy->auth ? &*c.proxy->auth : nullptr;
    auto heading = [](std::string t) { return w::text(std::move(t)).size(16); };
    // An empty element stands in when verification is on, so the column has the same number of
    // children either way and the fields after the banner keep their positions.
    E banner = w::none();
    if (!verify) {
        banner = w::container(w::row({w::glyph(0xE193).size(14),
                                      w::text(" SSL verification disabled. Requests may be intercepted.").size(12)})
                                  .spacing(6)
                                  .align_y(Align::Center))
                     .padding(8)
                     .width(Fill)
                     .style(danger_banner_style);
    }
    // The whole form scrolls as one. The session list has no scroll area of its own, so many
    // sessions make the form longer and push the reset button down.
    return w::scrollable(
               w::column({
                             w::text("Request settings").size(16).semibold(),
                             w::text("Per-request overrides for network behavior.").size(12).style(TextStyleFn([](const Theme&) {
                                 return TextStyle{Color::rgb(0.5f, 0.5f, 0.5f)};
                             })),
                             divider(),
                             heading("Timeout & Redirects"),
                             w::row({w::text("Timeout (s)").size(13),
                                     w::text_input("Timeout (secs)", std::to_string(c.timeout.secs))
                                         .on_input([](std::string t) { return T{T::TimeoutChanged{std::move(t)}}; })
                                         .style(text_input_style)
                                         .size(13)
                                         .padding(10)
                                         .width(px(200))
                                         .id("timeout")})
                                 .spacing(10)
                                 .align_y(Align::Center),
                             w::row({w::button(w::text(follow ? "Follow Redirects: ON" : "Follow Redirects: OFF").size(13))
                                         .on_press(T{T::FollowRedirectsToggled{!follow}})
                                         .style(chip_button_style(follow))
                                         .padding({5, 10})}),
                             number_row("Max Redirects:", "Max Redirects",
                                        c.redirect_policy.kind == K::Limited ? std::to_string(c.redirect_policy.limit) : "10",
                                        [](std::string t) { return T{T::MaxRedirectsChanged{std::move(t)}}; },
                                        "max-redirects"),
                             divider(),
                             heading("Retry"),
                             number_row("Retries:", "Retries", std::to_string(c.retry.max_retries),
                                        [](std::string t) { return T{T::RetriesChanged{std::move(t)}}; }, "retries"),
                             number_row("Backoff:", "Backoff (ms)", std::to_string(c.retry.backoff_ms),
                                        [](std::string t) { return T{T::BackoffChanged{std::move(t)}}; }, "backoff", "ms"),
                             w::checkbox("Allow retries for non-idempotent methods (POST, PATCH)", c.retry.allow_non_idempotent)
                                 .on_toggle([](bool on) { return T{T::RetryNonIdempotentToggled{on}}; }),
                             w::text("A retry can repeat a write the server already processed.").size(12),
                             divider(),
                             heading("Network"),
                             settings_input("Proxy URL (e.g. http://proxy:8080)", c.proxy_url.value_or(""),
                                            [](std::string t) { return T{T::ProxyUrlChanged{std::move(t)}}; }, "proxy-url"),
                             w::row({settings_input("Proxy Username", proxy_auth ? proxy_auth->username : "",
                                                    [](std::string t) { return T{T::ProxyUsernameChanged{std::move(t)}}; },
                                                    "proxy-username"),
                                     settings_input("Proxy Password", proxy_auth ? proxy_auth->password : "",
                                                    [](std::string t) { return T{T::ProxyPasswordChanged{std::move(t)}}; },
                                                    "proxy-password", true)})
                                 .spacing(10),
                             divider(),
                             heading("TLS / mTLS"),
                             w::row({w::button(w::text(verify ? "Verify SSL: ON" : "Verify SSL: OFF (insecure)").size(13))
                                         .on_press(T{T::VerifySslToggled{!verify}})
                                         .style(chip_button_style(verify))
                                         .padding({5, 10})}),
                             std::move(banner),
                             settings_input("CA Certificate Path (optional)", c.tls.ca_cert_path.value_or(""),
                                            [](std::string t) { return T{T::CaCertPathChanged{std::move(t)}}; }, "ca-cert"),
                             settings_input("Client Certificate Path (mTLS)", c.tls.client_cert_path.value_or(""),
                                            [](std::string t) { return T{T::ClientCertPathChanged{std::move(t)}}; },
                                            "client-cert"),
                             settings_input("Client Key Path (mTLS)", c.tls.client_key_path.value_or(""),
                                            [](std::string t) { return T{T::ClientKeyPathChanged{std::move(t)}}; },
                                            "client-key"),
                             divider(),
                             heading("Sessions"),
                             session_list(tab),
                             divider(),
                             w::button(w::row({w::glyph(0xE14C).size(14), w::text(" Reset to Defaults")}).spacing(4))
                                 .on_press(T{T::ResetSettings{}})
                                 .padding({5, 10}),
                         })
                   .spacing(15)
                   .padding(20))
        .width(Fill)
        .height(Fill);
}

}  // namespace corvane_client::ui::views::http_request_view
