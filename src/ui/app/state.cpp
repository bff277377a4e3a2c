/*
 * Builds request tabs, edits and formats what they hold, and tears down the window's state at the
 * end. A new tab gets random identities, one starting row in its multipart and form lists, and a
 * handle over logo bytes kept once for the process. An auth edit takes effect only when the auth
 * still holds the kind it was made for. The destructor runs the shutdown steps while the database
 * and cookie jar are still there to use, and only then releases fields.
 */
#include "ui/app/state.hpp"

#include "common/overloaded.hpp"

#include <random>

#include "common/json.hpp"
#include "common/redact.hpp"
#include "common/text.hpp"
#include "ui/app/logo.hpp"

namespace corvane_client::ui::app {

CORVANE_DEFINE_VALUE_MEMBERS(AuthEdit);

namespace {

// The generator is seeded once per thread and then kept, so calls need no lock and threads do not
// share a sequence.
std::uint64_t random_u64() {
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        // The first draw is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined; the second draw fills the low half.
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }()};
    return generator();
}

}  // namespace

// ---- auth edits ---------------------------------------------------------------------------

void apply_auth_edit(models::Auth& auth, AuthEdit edit) {
    using A = models::Auth;
    // A lookup gives null for a kind the auth does not hold, so an edit arriving after the kind
    // was switched changes nothing.
    auto* bearer = auth.get<A::BearerToken>();
    auto* basic = auth.get<A::Basic>();
    auto* api_key = auth.get<A::ApiKey>();
    auto* digest = auth.get<A::Digest>();
    auto* oauth = auth.get<A::OAuth2>();
    // The config is dereferenced unchecked: an OAuth2 auth must always hold one.
    models::OAuth2Config* o = oauth ? &*oauth->config : nullptr;
    // The edit was taken by value, so the handlers can move its text out instead of copying it.
    std::visit(Overloaded{
                   [&](AuthEdit::Token& e) { if (bearer) bearer->token = std::move(e.text); },
                   [&](AuthEdit::BasicUser& e) { if (basic) basic->user = std::move(e.text); },
                   [&](AuthEdit::BasicPass& e) { if (basic) basic->pass = std::move(e.text); },
                   [&](AuthEdit::ApiKeyName& e) { if (api_key) api_key->key = std::move(e.text); },
                   [&](AuthEdit::ApiKeyValue& e) { if (api_key) api_key->value = std::move(e.text); },
                   [&](AuthEdit::ApiKeyLocation& e) { if (api_key) api_key->location = e.location; },
                   [&](AuthEdit::DigestUser& e) { if (digest) digest->user = std::move(e.text); },
                   [&](AuthEdit::DigestPass& e) { if (digest) digest->pass = std::move(e.text); },
                   [&](AuthEdit::GrantType& e) { if (o) o->grant_type = e.grant_type; },
                   [&](AuthEdit::AuthUrl& e) { if (o) o->auth_url = std::move(e.text); },
                   [&](AuthEdit::TokenUrl& e) { if (o) o->token_url = std::move(e.text); },
                   [&](AuthEdit::DeviceAuthUrl& e) { if (o) o->device_auth_url = std::move(e.text); },
                   [&](AuthEdit::ClientId& e) { if (o) o->client_id = std::move(e.text); },
                   [&](AuthEdit::ClientSecret& e) { if (o) o->client_secret = std::move(e.text); },
                   [&](AuthEdit::Scopes& e) { if (o) o->scopes = std::move(e.text); },
                   [&](AuthEdit::RedirectUri& e) { if (o) o->redirect_uri = std::move(e.text); },
                   [&](AuthEdit::PkceEnabled& e) { if (o) o->pkce_enabled = e.on; },
                   [&](AuthEdit::AccessToken& e) { if (o) o->access_token = std::move(e.text); },
                   [&](AuthEdit::RefreshToken& e) { if (o) o->refresh_token = std::move(e.text); },
               },
               edit.value);
}

// ---- helpers of the request and GraphQL tabs -------------------------------------------------

models::OAuth2Config new_oauth2_config() { return models::OAuth2Config{}; }

std::vector<std::string> format_header_lines(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::vector<std::string> lines;
    lines.reserve(headers.size());
    for (const auto& [name, value] : headers) lines.push_back(name + ": " + value);
    return lines;
}

// Rows are written in order, blank ones included; an empty list gives [].
std::string header_rows_to_json(const std::vector<models::KeyValueEditorRow>& rows) {
    json::Writer w;
    w.begin_array();
    for (const auto& row : rows) {
        w.begin_object();
        w.key("key").string(row.key);
        w.key("secret").boolean(row.secret);
        w.key("value").string(row.value);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

// ---- request tabs -------------------------------------------------------------------------------

ImageHandle logo_image() {
    // Filled on the first call only; later handles share this one copy, which the shared pointer
    // keeps alive.
    static const auto bytes = [] {
        const auto png = logo_png_bytes();
        return std::make_shared<const std::vector<std::uint8_t>>(png.begin(), png.end());
    }();
    return ImageHandle::sharing(bytes);
}

// The multipart and form lists get their first row pushed directly, so their id counters are set
// to 1 by hand.
RequestTab default_request_tab() {
    RequestTab tab;
    tab.tab_id = random_u64();
    tab.tab_key = random_u64();
    tab.url = std::string(kDefaultTabUrl);
    tab.headers = models::new_kv_editor("Add Header");
    tab.params = models::new_kv_editor("Add Param");
    tab.multipart.rows.push_back(models::MultipartRow{});
    tab.multipart.next_id = 1;
    tab.form.rows.push_back(models::MultipartRow{});
    tab.form.next_id = 1;
    tab.config = models::default_request_config();
    tab.logo = logo_image();
    return tab;
}

// The index counts from zero: a blank URL at index 0 gives "New Request 1".
std::string tab_title(const RequestTab& tab, std::size_t index) {
    if (text::trim(tab.url).empty()) return "New Request " + std::to_string(index + 1);
    // The URL may hold secrets restored from the credential store (a saved
    // request's query values, credentials in its authority): the title keeps
    // them out as history does, placeholders kept, and the values of the
    // parameters marked secret too.
    std::vector<std::string> secrets;
    for (const auto& row : tab.params.rows)
        if (row.secret && !redact::is_preserved_secret_value(row.value)) secrets.push_back(row.value);
    // Redaction comes before the cut, since a secret split by the ellipsis would no longer match
    // as a whole.
    const std::string redacted = redact::scrub_secret_values(redact::redact_url(tab.url, true), secrets);
    std::string_view shown = redacted;
    if (shown.starts_with("https://")) shown.remove_prefix(8);
    else if (shown.starts_with("http://")) shown.remove_prefix(7);
    // Cut at character boundaries (UTF-8 lead bytes).
    std::vector<std::size_t> starts;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é" (C3 A9) records only
    // the offset of C3.
    for (std::size_t i = 0; i < shown.size(); ++i)
        if ((static_cast<unsigned char>(shown[i]) & 0xC0) != 0x80) starts.push_back(i);
    const std::size_t count = starts.size();
    // This return also guarantees that the two offsets read below exist.
    if (count <= 32) return std::string(shown);
    // With 40 characters, 0 to 17 stay, then the ellipsis, then 27 to 39, so a cut title is 32
    // characters long.
    std::string out(shown.substr(0, starts[18]));
    out += "\u2026";
    out += shown.substr(starts[count - 13]);
    return out;
}

// Reads the same two flags that close_modals clears; a new overlay belongs in both.
bool modal_open(const AppState& state) { return state.show_env_popover || state.runner.visible; }

void close_modals(AppState& state) {
    state.show_env_popover = false;
    state.runner.visible = false;
}

// A moved-from state, or one already shut down by a direct call, returns here and leaves its
// fields to normal destruction.
AppState::~AppState() {
    if (!shutdown_guard.armed()) return;
    drop_app_state(*this);
    // Then the first fields in their order: the tabs, the HTTP client and
    // its cache, this state's reference to the cookie jar (a running send
    // may still hold it), the database connection; the rest follows.
    tabs.clear();
    // Released by hand because C++ destroys members in reverse order of declaration, which would
    // leave the tabs until last.
    http_client = {};
    client_cache.clear();
    cookie_jar.reset();
    db.close();
}

}  // namespace corvane_client::ui::app
