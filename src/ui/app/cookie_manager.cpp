/*
 * Turns messages from the cookie views into changes of their view state and into actions for the
 * caller. A message goes through update_cookie_manager, which visits ManagerUpdate; a returned
 * action can then be applied to the jar with apply_cookie_action_to_jar, which visits JarStep. The
 * state holds copies of the jar's data, so a jar change shows up only once refresh_cookie_manager
 * has run again, and cookie_action_refreshes tells when that is due. The filter functions only
 * read those copies.
 */
#include "ui/app/cookie_manager.hpp"

#include <algorithm>
#include <utility>

#include "common/text.hpp"

namespace corvane_client::ui::app {

CORVANE_DEFINE_VALUE_MEMBERS(CookieManagerMessage);

namespace {

using Msg = CookieManagerMessage;
using Action = CookieManagerAction;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
// compare below 0x20 and make "é" count as a control character. Tab (0x09) and DEL (0x7F) are
// refused as well; an empty text passes.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

// Compares bytes as they are, so both arguments must already be lower-cased. An empty needle is
// found at position 0 and matches everything.
bool contains(std::string_view haystack_lower, std::string_view needle_lower) {
    return haystack_lower.find(needle_lower) != std::string_view::npos;
}

// Visitor for std::visit, which needs an overload for each alternative of the message. The
// operators are const yet still change the state, because `s` is a reference.
struct ManagerUpdate {
    CookieManagerState& s;

    std::optional<Action> operator()(const Msg::SelectDomain& m) const {
        // Only the selection changes here; `cookies` keeps the former domain's rows until the
        // state is refilled. The open editor is closed because its cookie belongs to the list
        // being left.
        s.selected_domain = m.domain;
        s.edit_key.reset();
        s.edit_error.reset();
        return std::nullopt;
    }
    std::optional<Action> operator()(const Msg::CookieSearchChanged& m) const {
        s.cookie_search_text = m.text;
        return std::nullopt;
    }
    std::optional<Action> operator()(const Msg::DeleteCookie& m) const { return Action{Action::DeleteCookie{m.key}}; }
    std::optional<Action> operator()(const Msg::ClearDomainCookies& m) const {
        return Action{Action::ClearDomainCookies{m.domain}};
    }
    std::optional<Action> operator()(const Msg::ClearCookies&) const { return Action{Action::ClearCookies{}}; }
    std::optional<Action> operator()(const Msg::StartCookieEdit& m) const {
        s.edit_key = m.key;
        s.edit_error.reset();
        return std::nullopt;
    }
    std::optional<Action> operator()(const Msg::CookieValueChanged& m) const {
        s.edit_value = m.text;
        s.edit_error.reset();
        return std::nullopt;
    }
    std::optional<Action> operator()(const Msg::SaveCookieEdit&) const {
        // Without an open editor there is nothing to save, so a second save straight after a
        // successful one returns no action.
        if (!s.edit_key) return std::nullopt;
        // Such a value would never be sent and would break the cookie file.
        if (has_control_character(s.edit_value)) {
            s.edit_error = std::string(kCookieValueRefused);
            return std::nullopt;
        }
        // The key is moved out but the value is copied. A moved-from optional still counts as set,
        // so the reset below is what really closes the editor.
        Action action{Action::SaveCookieEdit{std::move(*s.edit_key), s.edit_value}};
        s.edit_key.reset();
        s.edit_value.clear();
        return action;
    }
    std::optional<Action> operator()(const Msg::CancelCookieEdit&) const {
        s.edit_key.reset();
        s.edit_value.clear();
        s.edit_error.reset();
        return std::nullopt;
    }
    std::optional<Action> operator()(const Msg::ImportCookies&) const { return Action{Action::ImportCookies{}}; }
    std::optional<Action> operator()(const Msg::ExportCookies&) const { return Action{Action::ExportCookies{}}; }
    std::optional<Action> operator()(const Msg::AskDeleteCookie& m) const {
        // Only marks the cookie as awaiting confirmation; the deletion itself is asked for by a
        // separate DeleteCookie message.
        s.pending_delete = m.key;
        return std::nullopt;
    }
    std::optional<Action> operator()(const Msg::CancelDeleteCookie&) const {
        s.pending_delete.reset();
        return std::nullopt;
    }
    std::optional<Action> operator()(const Msg::CloseCookieManager&) const { return std::nullopt; }
};

struct JarStep {
    cookie::CookieJar& jar;

    void operator()(const Action::DeleteCookie& a) const {
        cookie::cookie_jar_delete_cookie(jar, a.key.domain, a.key.name, a.key.path);
    }
    void operator()(const Action::ClearDomainCookies& a) const { cookie::cookie_jar_clear_domain(jar, a.domain); }
    void operator()(const Action::ClearCookies&) const { cookie::cookie_jar_clear(jar); }
    void operator()(const Action::SaveCookieEdit& a) const {
        auto* list = cookie::cookie_jar_domain_cookies_mut(jar, a.key.domain);
        if (!list) return;
        // The domain is settled by the list, so name and path complete the key: "sid" at "/" and
        // "sid" at "/app" are different cookies. Only the value is assigned, which leaves expiry
        // and flags as they were.
        auto it = std::find_if(list->begin(), list->end(),
                               [&](const cookie::Cookie& c) { return c.name == a.key.name && c.path == a.key.path; });
        if (it != list->end()) it->value = a.value;
    }
    void operator()(const Action::ImportCookies&) const {}
    void operator()(const Action::ExportCookies&) const {}
};

}  // namespace

void refresh_cookie_manager(CookieManagerState& state, const cookie::CookieJar& jar) {
    // Emptying the lists and the total first lets the refill be repeated without doubling
    // anything. Domains with 3 and 2 cookies give a total of 5 each time.
    state.domains.clear();
    state.total_cookies = 0;
    for (auto& [domain, count] : cookie::cookie_jar_domains(jar)) {
        state.total_cookies += count;
        state.domains.push_back(CookieDomainRow{std::move(domain), count});
    }
    state.cookies.clear();
    // Comes after the clear, so with no domain selected the cookie list ends up empty while
    // domains and total are still filled.
    if (!state.selected_domain) return;
    for (const auto& c : cookie::cookie_jar_domain_cookies(jar, *state.selected_domain))
        state.cookies.push_back(cookie_row(c));
}

std::optional<CookieManagerAction> update_cookie_manager(CookieManagerState& state,
                                                         const CookieManagerMessage& message) {
    return std::visit(ManagerUpdate{state}, message.value);
}

std::optional<CookieManagerAction> update_tab_cookie_panel(CookieManagerState& panel, const std::vector<CookieRow>& rows,
                                                           const CookieManagerMessage& message) {
    if (const auto* start = std::get_if<Msg::StartCookieEdit>(&message.value)) {
        // Matches on the full key, since `rows` spans several domains and the same cookie name can
        // occur in more than one.
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const CookieRow& r) { return cookie_row_key(r) == start->key; });
        panel.edit_value = row == rows.end() ? std::string() : row->value;
        panel.edit_key = start->key;
        panel.edit_error.reset();
        return std::nullopt;
    }
    // Handled here because ManagerUpdate would reset `edit_key` and `edit_error` along with the
    // selection.
    if (const auto* select = std::get_if<Msg::SelectDomain>(&message.value)) {
        panel.selected_domain = select->domain;
        return std::nullopt;
    }
    return update_cookie_manager(panel, message);
}

void apply_cookie_action_to_jar(cookie::CookieJar& jar, const CookieManagerAction& action) {
    std::visit(JarStep{jar}, action.value);
}

std::optional<std::string> cookie_action_notification(const CookieManagerAction& action) {
    if (std::holds_alternative<Action::DeleteCookie>(action.value)) return "Cookie deleted";
    if (const auto* a = std::get_if<Action::ClearDomainCookies>(&action.value))
        return "Cookies for " + a->domain + " cleared";
    if (std::holds_alternative<Action::ClearCookies>(action.value)) return "All cookies cleared";
    if (std::holds_alternative<Action::SaveCookieEdit>(action.value)) return "Cookie updated";
    return std::nullopt;
}

// JarStep does nothing for import and export, so after them the state has no jar change to pick
// up.
bool cookie_action_refreshes(const CookieManagerAction& action) {
    return !std::holds_alternative<Action::ImportCookies>(action.value) &&
           !std::holds_alternative<Action::ExportCookies>(action.value);
}

// Copies everything out of the cookie, so the row stays usable after the jar changes or its lock
// is released. The order must follow CookieRow's fields: the leading ones are all strings, and
// swapping two would still compile.
CookieRow cookie_row(const cookie::Cookie& c) {
    return CookieRow{c.name,
                     c.value,
                     c.domain,
                     c.path,
                     std::string(cookie::same_site_name(c.same_site)),
                     c.expires,
                     c.secure,
                     c.http_only};
}

CookieKey cookie_row_key(const CookieRow& row) { return CookieKey{row.domain, row.name, row.path}; }

std::vector<CookieDomainRow> visible_cookie_domains(const CookieManagerState& state) {
    if (state.cookie_search_text.empty()) return state.domains;
    const std::string needle = text::to_lower(state.cookie_search_text);
    std::vector<CookieDomainRow> out;
    for (const auto& row : state.domains)
        if (contains(text::to_lower(row.domain), needle)) out.push_back(row);
    return out;
}

// The cursor refers to `state.cookies` without copying it, so the state must outlive the cursor
// and must not be refilled while rows are being stepped through. The needle is the cursor's own
// copy.
CookieFilterCursor cookie_filter(const CookieManagerState& state) {
    return CookieFilterCursor{state.cookies, text::to_lower(state.cookie_search_text), 0};
}

const CookieRow* next_matching_cookie(CookieFilterCursor& cursor) {
    while (cursor.position < cursor.rows.size()) {
        // Moves on before testing, so the next call starts behind the returned row. With three
        // rows of which only the second matches, the first call returns it with `position` 2, the
        // next returns null with `position` 3, and further calls stay null.
        const CookieRow& row = cursor.rows[cursor.position++];
        if (cursor.needle.empty() || contains(text::to_lower(row.name), cursor.needle) ||
            contains(text::to_lower(row.value), cursor.needle) || contains(text::to_lower(row.path), cursor.needle))
            return &row;
    }
    return nullptr;
}

std::vector<CookieRow> visible_cookie_rows(const CookieManagerState& state) {
    std::vector<CookieRow> out;
    auto cursor = cookie_filter(state);
    while (const CookieRow* row = next_matching_cookie(cursor)) out.push_back(*row);
    return out;
}

CookieRowForm cookie_row_form(const CookieManagerState& state, const CookieRow& row) {
    const CookieKey key = cookie_row_key(row);
    // An empty optional never equals a key, so without an open editor or a pending deletion the
    // row falls through to Normal.
    if (state.edit_key == key) return CookieRowForm::Editing;
    if (state.pending_delete == key) return CookieRowForm::ConfirmDelete;
    return CookieRowForm::Normal;
}

}  // namespace corvane_client::ui::app
