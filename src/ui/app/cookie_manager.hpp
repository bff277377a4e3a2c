// The cookie manager page's view state: the jar's domains with a search,
// the cookies of the selected domain, editing one cookie's value and the
// delete confirmation; how the page's messages change it and which action
// each hands back for the caller to carry out on the jar and the database.
//
// The state is refilled from a locked jar by `refresh_cookie_manager`;
// `update_cookie_manager` never touches the jar. The request tab's Cookies
// panel speaks the same message type. A cookie is identified everywhere by
// (domain, name, path).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/out_of_line.hpp"
#include "cookie/cookie.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

struct CookieKey {
    std::string domain;
    std::string name;
    std::string path;
    bool operator==(const CookieKey&) const = default;
};

struct CookieDomainRow {
    std::string domain;
    std::uint64_t count = 0;
    bool operator==(const CookieDomainRow&) const = default;
};

struct CookieRow {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    std::string same_site;  // "Strict", "Lax" or "None"
    std::optional<std::string> expires;
    bool secure = false;
    bool http_only = false;
    bool operator==(const CookieRow&) const = default;
};

struct CookieManagerState {
    std::string cookie_search_text;
    std::string edit_value;
    std::vector<CookieDomainRow> domains;  // the jar's order
    std::vector<CookieRow> cookies;        // the selected domain's, in the jar's order
    std::optional<std::string> selected_domain;
    std::optional<CookieKey> edit_key;
    std::optional<CookieKey> pending_delete;
    std::uint64_t total_cookies = 0;
    // Why the last save of the value editor was refused (shown under the
    // field); cleared by the next edit, cancel or domain change.
    std::optional<std::string> edit_error;
};

struct CookieManagerMessage {
    struct SelectDomain { std::string domain; };
    struct CookieSearchChanged { std::string text; };
    struct DeleteCookie { CookieKey key; };
    struct ClearDomainCookies { std::string domain; };
    struct ClearCookies {};
    struct StartCookieEdit { CookieKey key; };
    struct CookieValueChanged { std::string text; };
    struct SaveCookieEdit {};
    struct CancelCookieEdit {};
    struct ImportCookies {};
    struct ExportCookies {};
    struct AskDeleteCookie { CookieKey key; };
    struct CancelDeleteCookie {};
    struct CloseCookieManager {};
    using Value = std::variant<SelectDomain, CookieSearchChanged, DeleteCookie, ClearDomainCookies, ClearCookies,
                               StartCookieEdit, CookieValueChanged, SaveCookieEdit, CancelCookieEdit, ImportCookies,
                               ExportCookies, AskDeleteCookie, CancelDeleteCookie, CloseCookieManager>;
    Value value;

    CORVANE_CONVERTS_FROM_VALUE(CookieManagerMessage);
    CORVANE_DECLARE_VALUE_MEMBERS(CookieManagerMessage);  // defined in cookie_manager.cpp
};

// What the caller carries out after a message.
struct CookieManagerAction {
    struct DeleteCookie { CookieKey key; bool operator==(const DeleteCookie&) const = default; };
    struct ClearDomainCookies { std::string domain; bool operator==(const ClearDomainCookies&) const = default; };
    struct ClearCookies { bool operator==(const ClearCookies&) const = default; };
    struct SaveCookieEdit { CookieKey key; std::string value; bool operator==(const SaveCookieEdit&) const = default; };
    struct ImportCookies { bool operator==(const ImportCookies&) const = default; };
    struct ExportCookies { bool operator==(const ExportCookies&) const = default; };
    std::variant<DeleteCookie, ClearDomainCookies, ClearCookies, SaveCookieEdit, ImportCookies, ExportCookies> value;
    bool operator==(const CookieManagerAction&) const = default;
};

inline constexpr std::string_view kCookieValueRefused =
    "Cookie value cannot contain line breaks or other control characters";

// Refills `domains`, `total_cookies` and, for the selected domain, `cookies`
// from the jar (the caller holds its lock). A selected domain the jar no
// longer holds shows no cookies and stays selected; the editor and the
// delete confirmation are kept.
void refresh_cookie_manager(CookieManagerState& state, const cookie::CookieJar& jar);

// Applies one message to the view state and returns the action it asks for,
// if any. Saving a value with a control character is refused: the editor
// stays open with `edit_error` set and no action is returned.
std::optional<CookieManagerAction> update_cookie_manager(CookieManagerState& state,
                                                         const CookieManagerMessage& message);

// The same for a request tab's Cookies panel, whose cookies are `rows` (the
// whole jar as last synchronised): starting an edit copies the cookie's
// current value into the field (empty when no row matches), so saving at
// once keeps it; choosing a domain keeps an edit in progress.
std::optional<CookieManagerAction> update_tab_cookie_panel(CookieManagerState& panel, const std::vector<CookieRow>& rows,
                                                           const CookieManagerMessage& message);

// The jar step of an action (the caller holds the lock): delete the cookie,
// clear the domain, clear the jar, or give the first cookie of the domain
// with the same name and path the new value. Import and export change
// nothing here.
void apply_cookie_action_to_jar(cookie::CookieJar& jar, const CookieManagerAction& action);
// The success notification of an action ("Cookie deleted", "Cookies for {}
// cleared", "All cookies cleared", "Cookie updated"); none for import and
// export.
std::optional<std::string> cookie_action_notification(const CookieManagerAction& action);
// Whether the state is refilled after the action (all but import and
// export).
bool cookie_action_refreshes(const CookieManagerAction& action);

// ---- what the page lists --------------------------------------------------------

CookieRow cookie_row(const cookie::Cookie& cookie);
CookieKey cookie_row_key(const CookieRow& row);

// The domains the search lets through (every one with an empty search;
// otherwise those whose lower-cased domain contains the lower-cased text).
std::vector<CookieDomainRow> visible_cookie_domains(const CookieManagerState& state);

// Iterator step of the cookie filter: the next row from `position` on
// whose lower-cased name, value or path contains the lower-cased search
// text (every row with an empty text); `position` moves past it. Null at
// the end.
struct CookieFilterCursor {
    const std::vector<CookieRow>& rows;
    std::string needle;  // lower-cased search text
    std::size_t position = 0;
};
CookieFilterCursor cookie_filter(const CookieManagerState& state);
const CookieRow* next_matching_cookie(CookieFilterCursor& cursor);
std::vector<CookieRow> visible_cookie_rows(const CookieManagerState& state);

// How a listed cookie is drawn: its value editor, the delete confirmation,
// or its normal line (tested in this order).
enum class CookieRowForm : std::uint8_t { Editing, ConfirmDelete, Normal };
CookieRowForm cookie_row_form(const CookieManagerState& state, const CookieRow& row);

}  // namespace corvane_client::ui::app
