// The settings page: appearance, the AI button, the global network
// defaults, proxy, TLS, security and about, in one or two columns.
#include "common/labels.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/notice_blocks.hpp"
#include "ui/views/workspace_pages.hpp"

namespace corvane_client::ui::views {

namespace {

using M = SettingsMessage;
using w = Widgets<M>;
using E = Element<M>;

// The shared card of the page: a title above its content. The spacing argument separates only the
// content elements; the gap between title and content stays 10.
E settings_section(std::string title, w::Children content, float spacing = 8) {
    return w::container(w::column({w::text(std::move(title)).size(15).semibold(),
                                   w::column(std::move(content)).spacing(spacing)})
                            .spacing(10))
        .width(Fill)
        .padding(14)
        .style(panel_style);
}

// Make turns the typed text into a SettingsMessage, so one helper serves fields with different
// messages. Values are passed on as text; nothing is parsed or checked here.
template <class Make>
E settings_text_field(std::string label, std::string placeholder, const std::string& value, Make make,
                      std::string id, bool secure = false) {
    // The label is used twice, as visible text and as accessible name, so it is copied and not
    // moved. The handler captures make by value because it runs after this function has returned.
    return w::column({
                         w::text(label).size(12),
                         w::text_input(std::move(placeholder), value)
                             .on_input([make](std::string t) { return make(std::move(t)); })
                             .secure(secure)
                             .size(13)
                             .padding({6, 8})
                             .style(text_input_style)
                             .width(Fill)
                             .accessible_name(label)
                             .id(std::move(id)),
                     })
        .spacing(4)
        .width(Fill);
}

// As with the text field, make is copied into the handler. It receives the new state, so the
// message can carry the value wanted and not just a request to flip it.
template <class Make>
E toggle(std::string label, bool on, Make make) {
    return w::toggler(std::move(label), on).on_toggle([make](bool v) { return make(v); }).size(13).style(toggle_style);
}

// Gives a field a set width. The field itself fills its container, so without this wrapper it
// would take whatever its row allows.
E fixed(E field, float width) { return w::container(std::move(field)).width(px(width)); }

// The dark flag comes from the caller and not from the form, unlike the code theme.
E appearance(const SettingsForm& form, bool dark) {
    std::optional<std::size_t> selected;
    std::vector<std::string> labels;
    // Labels are added in the order of kCodeThemeOptions, so a pick list index is also an index
    // into that array. If the form's theme is not among the options, nothing is selected.
    for (std::size_t i = 0; i < kCodeThemeOptions.size(); ++i) {
        labels.push_back(label(kCodeThemeOptions[i]));
        if (kCodeThemeOptions[i] == form.code_theme) selected = i;
    }
    // The dark mode switch ignores the new value and sends a plain toggle, so its receiver has to
    // flip the current state. The theme choice does carry its value, looked up with at().
    return settings_section("Appearance", {
        w::toggler("Dark mode", dark).on_toggle([](bool) { return M{M::ToggleDarkMode{}}; }).size(13).style(toggle_style),
        w::text("Code highlighting").size(12),
        w::pick_list(std::move(labels), selected,
                     [](std::size_t i) { return M{M::CodeThemeSelected{kCodeThemeOptions.at(i)}}; })
            .size(13)
            .padding({6, 10})
            .style(pick_list_style)
            .id("code-theme"),
    });
}

// The button's visible text starts with a space to set it off from the icon; the accessible name
// is given separately without it.
E ai_section(const SettingsForm& form) {
    return settings_section("AI", {
        toggle("Show AI in the toolbar", form.show_ai_button, [](bool on) { return M{M::ShowAiButtonToggled{on}}; }),
        w::button(w::row({w::icon("sparkles").size(13), w::text(" Configure AI providers").size(13)}).spacing(2))
            .on_press(M{M::ConfigureAiProviders{}})
            .padding({6, 12})
            .style(secondary_button_style)
            .accessible_name("Configure AI providers"),
    });
}

// The number fields hold the text as typed, so a half-written or invalid entry survives a redraw.
// Units are part of the labels: the timeout is in seconds, the backoff in milliseconds, the body
// size in megabytes. The second argument of each field is only a placeholder, not a value that is
// applied.
E network(const SettingsForm& f, const AppPalette& p) {
    // The fields sit in wrapping rows of 130 pixels each. The first row needs 3 * 130 + 2 * 10 =
    // 410 pixels to stay on one line and breaks when it has less. The final 10 replaces the
    // default section spacing of 8.
    return settings_section(
        "Network defaults",
        {
            w::wrap_row({
                            fixed(settings_text_field("Timeout (s)", "30", f.timeout_text,
                                                      [](std::string t) { return M{M::TimeoutChanged{std::move(t)}}; },
                                                      "settings-timeout"),
                                  130),
                            fixed(settings_text_field("Max redirects", "10", f.max_redirects_text,
                                                      [](std::string t) { return M{M::MaxRedirectsChanged{std::move(t)}}; },
                                                      "settings-max-redirects"),
                                  130),
                            fixed(settings_text_field("Max body size (MB)", "10", f.max_body_size_text,
                                                      [](std::string t) { return M{M::MaxBodySizeChanged{std::move(t)}}; },
                                                      "settings-max-body"),
                                  130),
                        })
                .spacing(10),
            toggle("Follow redirects", f.follow_redirects, [](bool on) { return M{M::FollowRedirectsToggled{on}}; }),
            toggle("Enable cookie store", f.cookie_store, [](bool on) { return M{M::CookieStoreToggled{on}}; }),
            settings_text_field("User-Agent", "User-Agent", f.user_agent_text,
                                [](std::string t) { return M{M::UserAgentChanged{std::move(t)}}; }, "settings-user-agent"),
            w::horizontal_rule(1).style(divider_style),
            w::text("Retries").size(12),
            w::wrap_row({
                            fixed(settings_text_field("Retry count", "0", f.retry_count_text,
                                                      [](std::string t) { return M{M::RetryCountChanged{std::move(t)}}; },
                                                      "settings-retry-count"),
                                  130),
                            fixed(settings_text_field("Backoff (ms)", "1000", f.backoff_text,
                                                      [](std::string t) { return M{M::BackoffChanged{std::move(t)}}; },
                                                      "settings-backoff"),
                                  130),
                        })
                .spacing(10),
            w::text("Enable retries for POST and PATCH in the request settings.").size(12).color(p.text_muted).width(Fill),
        },
        10);
}

// User name and password share one row in equal halves, since both containers fill. The last
// argument of the password field marks it as secure; the URL and user name are shown in plain
// text.
E proxy(const SettingsForm& f) {
    return settings_section("Proxy", {
        settings_text_field("URL", "http://proxy.example.com:8080", f.proxy_url_text,
                            [](std::string t) { return M{M::ProxyUrlChanged{std::move(t)}}; }, "settings-proxy-url"),
        w::row({
                   w::container(settings_text_field("Username", "Optional", f.proxy_username_text,
                                                    [](std::string t) { return M{M::ProxyUsernameChanged{std::move(t)}}; },
                                                    "settings-proxy-user"))
                       .width(Fill),
                   w::container(settings_text_field("Password", "Optional", f.proxy_password_text,
                                                    [](std::string t) { return M{M::ProxyPasswordChanged{std::move(t)}}; },
                                                    "settings-proxy-password", true))
                       .width(Fill),
               })
            .spacing(10),
    });
}

E tls(const SettingsForm& f) {
    // The list is built step by step because one element is conditional; an initializer list could
    // not leave it out.
    w::Children items{toggle("Verify TLS certificates", f.verify_tls, [](bool on) { return M{M::VerifyTlsToggled{on}}; })};
    // The warning follows the form, so it appears directly below the switch as soon as
    // verification is off. The section then has five elements instead of four.
    if (!f.verify_tls)
        items.push_back(warning_banner<M>("Certificate verification is disabled. Connections may be intercepted.")
                            .id("tls-warning"));
    // The three paths are plain text fields. This page neither opens the files nor checks that a
    // client certificate comes with its key.
    items.push_back(settings_text_field("CA certificate path", "Optional", f.ca_cert_path_text,
                                        [](std::string t) { return M{M::CaCertPathChanged{std::move(t)}}; }, "settings-ca"));
    items.push_back(settings_text_field("Client certificate path", "Optional", f.client_cert_path_text,
                                        [](std::string t) { return M{M::ClientCertPathChanged{std::move(t)}}; },
                                        "settings-client-cert"));
    items.push_back(settings_text_field("Client key path", "Optional", f.client_key_path_text,
                                        [](std::string t) { return M{M::ClientKeyPathChanged{std::move(t)}}; },
                                        "settings-client-key"));
    return settings_section("TLS / mTLS", std::move(items));
}

// The button only sends ClearKeychainSecrets; nothing is deleted while the view is built, and any
// work on the keychain belongs to the receiver.
E security(const AppPalette& p) {
    return settings_section("Security", {
        // Muted texts fill the card so that they wrap in the narrow column.
        w::text("OAuth tokens, passwords, and API keys are stored in the system keychain.")
            .size(12)
            .color(p.text_muted)
            .width(Fill),
        w::button(w::row({w::icon("trash").size(13), w::text(" Clear keychain secrets").size(13)}).spacing(2))
            .on_press(M{M::ClearKeychainSecrets{}})
            .padding({6, 12})
            .style(danger_text_button_style)
            .accessible_name("Clear keychain secrets"),
    });
}

E about(const AppPalette& p) {
    // The version is joined to the text by the compiler, so CORVANE_VERSION has to be a macro that
    // expands to a string literal. A variable or a number would not compile here.
    return settings_section("About", {
        w::text("Corvane Client v" CORVANE_VERSION).size(13),
        w::text("HTTP and API requests, collections, history and automation.").size(12).color(p.text_muted).width(Fill),
    });
}

}  // namespace

// The width decides the layout, and only the chosen one is built. Both use the same seven
// sections, so a new section has to be added to both branches.
Element<SettingsMessage> view_settings(const SettingsForm& form, bool dark, float width) {
    const AppPalette p = app_palette(dark);
    // The limit is inclusive: 1060 gives two columns, 1059 gives one. The left column is fixed at
    // 304 and the right takes the rest, at the 1180 cap 1180 - 304 - 12 = 864 pixels. In one
    // column, security and about move to the end, behind the connection settings.
    E content = width >= 1060
                    ? w::row({w::column({appearance(form, dark), ai_section(form), security(p), about(p)})
                                  .spacing(12)
                                  .width(px(304)),
                              w::column({network(form, p), proxy(form), tls(form)}).spacing(12).width(Fill)})
                          .spacing(12)
                          .max_width(1180)
                    : w::column({appearance(form, dark), ai_section(form), network(form, p), proxy(form), tls(form),
                                 security(p), about(p)})
                          .spacing(12)
                          .max_width(780);
    // The outer container fills the width so that it can centre the content once the window is
    // wider than the content's maximum.
    return w::scrollable(w::container(std::move(content)).width(Fill).padding(16).align_x(Align::Center))
        .width(Fill)
        .height(Fill)
        .id("settings-page");
}

}  // namespace corvane_client::ui::views
