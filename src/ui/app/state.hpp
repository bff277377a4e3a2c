// The window's one state record, its request tabs and the small types they
// keep. `boot_app` builds it once; dropping it at the end of the run runs
// the shutdown steps (WebSocket, GraphQL subscription, cookies, mock
// servers) before its fields are released.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ai/providers/event_channel.hpp"
#include "ai/providers/provider_http.hpp"
#include "common/labels.hpp"
#include "common/out_of_line.hpp"
#include "cookie/cookie.hpp"
#include "data/oauth2_authorization.hpp"
#include "http_client/client.hpp"
#include "services/secret_store.hpp"
#include "models/auth.hpp"
#include "models/kv_editor.hpp"
#include "models/request.hpp"
#include "models/request_config.hpp"
#include "persistence/database.hpp"
#include "persistence/database_environments.hpp"
#include "persistence/database_sessions.hpp"
#include "protocols/graphql_subscription.hpp"
#include "protocols/mock_server_runs.hpp"
#include "protocols/scripts_output.hpp"
#include "protocols/scripts_records.hpp"
#include "ui/app/websocket_panel.hpp"
#include "services/json_tokens.hpp"
#include "services/request_execution.hpp"
#include "services/saved_request.hpp"
#include "ui/app/ai_panel.hpp"
#include "ui/app/features.hpp"
#include "ui/app/notifications.hpp"
#include "ui/toolkit/editor.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/toolkit/platform.hpp"
#include "ui/toolkit/task.hpp"
#include "ui/views/http_request_view/json_highlighter.hpp"
#include "ui/views/http_request_view/response_search.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

enum class Page : std::uint8_t { Workspace, Environments, CookieManager, Settings };
enum class RequestEditorTab : std::uint8_t { Body, Headers, Params, Auth, Cookies, Scripts, Settings };
enum class ScriptsTab : std::uint8_t { PreRequest, PostResponse, Output };
enum class ResponseTab : std::uint8_t { Body, Headers, Timeline };

// 255: the tab follows the window's light or dark appearance.
inline constexpr std::uint8_t kMatchAppearance = 255;

struct ResponseState {
    struct Idle {};
    struct Sending { std::chrono::steady_clock::time_point started; };
    struct Ready {};
    struct Failed { std::string error; };
    std::variant<Idle, Sending, Ready, Failed> value;
};

// A mutex-guarded optional value shared by reference count: the receiving
// end of a stream, taken out by the subscription that reads it.
template <class T>
struct SharedSlot {
    std::mutex mutex;
    std::optional<T> value;

    std::optional<T> take() {
        std::lock_guard lock(mutex);
        return std::exchange(value, std::nullopt);
    }
    void put(T v) {
        std::lock_guard lock(mutex);
        value = std::move(v);
    }
};

using ResponseStreamSlot = std::shared_ptr<SharedSlot<http_client::ResponseStreamReceiver>>;

struct ResponseStreamEntry {
    std::uint64_t request_id = 0;
    ResponseStreamSlot slot;
};

// The per-tab map after the tab at `closed` was removed: lower indices
// stay, the closed one goes, higher ones move down by one.
template <class V>
void reindex_tab_map(std::map<std::size_t, V>& map, std::size_t closed) {
    std::map<std::size_t, V> out;
    for (auto& [index, value] : map) {
        if (index < closed) out.emplace(index, std::move(value));
        else if (index > closed) out.emplace(index - 1, std::move(value));
    }
    map = std::move(out);
}

// One edit of the auth editor, applied only to the auth kind it belongs to.
struct AuthEdit {
    struct Token { std::string text; };
    struct BasicUser { std::string text; };
    struct BasicPass { std::string text; };
    struct ApiKeyName { std::string text; };
    struct ApiKeyValue { std::string text; };
    struct ApiKeyLocation { models::ApiKeyLocation location; };
    struct DigestUser { std::string text; };
    struct DigestPass { std::string text; };
    struct GrantType { models::OAuth2GrantType grant_type; };
    struct AuthUrl { std::string text; };
    struct TokenUrl { std::string text; };
    struct DeviceAuthUrl { std::string text; };
    struct ClientId { std::string text; };
    struct ClientSecret { std::string text; };
    struct Scopes { std::string text; };
    struct RedirectUri { std::string text; };
    struct PkceEnabled { bool on = false; };
    struct AccessToken { std::string text; };
    struct RefreshToken { std::string text; };
    using Value = std::variant<Token, BasicUser, BasicPass, ApiKeyName, ApiKeyValue, ApiKeyLocation, DigestUser,
                               DigestPass, GrantType, AuthUrl, TokenUrl, DeviceAuthUrl, ClientId, ClientSecret, Scopes,
                               RedirectUri, PkceEnabled, AccessToken, RefreshToken>;
    Value value;

    CORVANE_CONVERTS_FROM_VALUE(AuthEdit);
    CORVANE_DECLARE_VALUE_MEMBERS(AuthEdit);  // defined in state.cpp
};

void apply_auth_edit(models::Auth& auth, AuthEdit edit);

// The OAuth 2.0 settings a request gets when its auth kind becomes OAuth 2.0.
models::OAuth2Config new_oauth2_config();
// "{name}: {value}" per header, in order.
std::vector<std::string> format_header_lines(const std::vector<std::pair<std::string, std::string>>& headers);
// [{"key": ..., "secret": ..., "value": ...}, ...] for a saved session.
std::string header_rows_to_json(const std::vector<models::KeyValueEditorRow>& rows);

// The embedded logo (a PNG of our own) as an image handle; every call
// makes a new handle over the same bytes.
ImageHandle logo_image();

inline constexpr std::string_view kDefaultTabUrl = "https://jsonplaceholder.typicode.com/todos/1";

// Whose a background result of a request tab is: the tab's `tab_key` and,
// for the results of a send, the tab's `result_generation` when the send
// started. A result is applied only while both still match: a tab that was
// closed (another tab has its position now) or a send that a newer one
// superseded never takes it.
struct ResultStamp {
    std::uint64_t tab_key = 0;
    std::uint64_t generation = 0;
    bool operator==(const ResultStamp&) const = default;
};

struct RequestTab {
    // Identity: random, never changed (unlike the index). OAuth 2.0 results
    // and the preview sensor carry `tab_id`; the tab's other background
    // results carry `tab_key`, and those of a send the generation it
    // started with (every send increases it).
    std::uint64_t tab_id = 0;
    std::uint64_t tab_key = 0;
    std::uint64_t result_generation = 0;

    // The send in flight.
    std::optional<std::uint64_t> active_request_id;
    std::optional<AbortHandle> send_task;
    std::optional<AbortHandle> stream_task;
    // Between the pre-request phase and the dispatch it triggers.
    std::optional<services::PreparedRequest> prepared_request;
    // The request as sent (for the history row) and the values to scrub.
    std::optional<std::string> pending_request_json;
    std::vector<std::string> send_secrets;
    bool uses_cookie_jar = false;
    bool preparing_response = false;
    // The OAuth 2.0 authorizations waiting for the browser, each with the
    // number its redirect result carries (cancelled with the tab).
    struct OAuthFlow {
        std::uint64_t flow_id = 0;
        AbortHandle handle;
    };
    std::vector<OAuthFlow> oauth_tasks;

    // The saved request this tab is linked to (opened from it or saved
    // into it); Save updates that row.
    std::optional<std::int32_t> saved_request_id;
    // The credentials the saved request keeps in the credential store that
    // the store did not have when the tab was opened, and the saved
    // request's name: Send refuses while one of them is still unfilled.
    std::vector<services::MissingCredential> missing_credentials;
    std::string saved_request_name;
    // The network settings are the saved request's own, not the global ones.
    bool own_network_settings = false;

    // The request as edited.
    std::string url;
    std::string method = "GET";
    models::KeyValueEditor headers;
    models::KeyValueEditor params;
    BodyEditorMode body_mode = BodyEditorMode::Text;
    RawBodyFormat raw_format = RawBodyFormat::Json;
    EditorContent body;
    models::MultipartRowList multipart;
    models::MultipartRowList form;
    models::Auth auth;
    bool show_auth_secret = false;
    bool show_api_key = false;
    protocols::RequestScripts scripts;
    EditorContent pre_request_script;
    EditorContent post_response_script;
    // The colouring of the script editor shown (kept while its text stays).
    mutable views::http_request_view::HighlighterMemo script_highlight;
    models::RequestConfig config;

    // Saved sessions.
    std::vector<persistence::Session> sessions;
    std::string new_session_name;
    std::string rename_session_text;
    std::optional<std::string> renaming_session;
    std::optional<std::string> pending_session_delete;
    // The session last loaded into this tab; the credentials of its header
    // rows and auth that the store did not have then, which Send refuses
    // while one is still unfilled (named by the session's name).
    std::optional<std::string> current_session;
    std::vector<services::MissingCredential> session_missing_credentials;
    std::string session_name;
    // What a session save or load waiting on the credential store is doing
    // ("Saving session..."); the session controls are off meanwhile.
    std::optional<std::string> session_job;

    // The response.
    ResponseState response_state;
    std::optional<models::HttpResponse> response;
    std::optional<std::string> response_content_type;
    std::optional<std::string> pending_preview;
    // The preview the sensor asks for: it loads only while the generation
    // is the current one (a new send advances it).
    std::uint64_t preview_generation = 0;
    std::shared_ptr<const services::JsonTokens> json_tokens;
    bool preview_is_json = false;
    bool preview_shortened = false;
    // Known while the response streams in.
    std::optional<std::uint16_t> stream_status;
    std::uint64_t received_bytes = 0;
    EditorContent response_viewer;
    std::optional<ImageHandle> response_image;
    bool show_image = false;
    bool wrap_response = true;
    protocols::ScriptOutput script_output;
    ImageHandle logo;

    // Find in the response.
    views::http_request_view::ResponseSearch find;

    // Side panel: the cURL import or the code snippet.
    bool side_panel_open = false;
    bool curl_mode = false;
    std::string curl_text;
    SnippetLanguage snippet_language = SnippetLanguage::Curl;
    EditorContent snippet_viewer;
    mutable views::http_request_view::HighlighterMemo snippet_highlight;

    // Cookies (filled only in the active tab, the counts in all).
    std::vector<std::pair<std::string, std::size_t>> cookie_domains;
    std::vector<CookieRow> cookie_rows;
    std::size_t cookie_count = 0;
    std::size_t cookie_domain_count = 0;
    CookieManagerState cookie_panel;

    // Sub-view selections.
    RequestEditorTab editor_tab = RequestEditorTab::Params;
    ScriptsTab scripts_tab = ScriptsTab::PreRequest;
    ResponseTab response_tab = ResponseTab::Body;
    std::uint8_t highlight_theme = kMatchAppearance;

    // The highlighters the views last gave the body editor and the
    // response preview (kept while the text and theme stay the same).
    mutable views::http_request_view::HighlighterMemo body_highlight;
    mutable views::http_request_view::HighlighterMemo response_highlight;
};

// The stamp of the tab's current send.
inline ResultStamp result_stamp(const RequestTab& tab) { return {tab.tab_key, tab.result_generation}; }
// Whether a send's result is of the tab's current send.
inline bool of_current_send(const RequestTab& tab, const ResultStamp& stamp) { return stamp == result_stamp(tab); }

// A fresh tab: GET of the example endpoint, one blank header and parameter
// row, a raw JSON body, no auth, the built-in network settings.
RequestTab default_request_tab();

// The title in the tab strip: "New Request {n}" for a blank URL, else the
// URL redacted (credentials and sensitive query values, placeholders kept)
// without "https://" or "http://", cut to 18 + "…" + 13 characters when
// longer than 32.
std::string tab_title(const RequestTab& tab, std::size_t index);

// Fires the shutdown when the state it belongs to is dropped; a moved-from
// state does not.
class ShutdownGuard {
public:
    ShutdownGuard() = default;
    ShutdownGuard(ShutdownGuard&& o) noexcept : armed_(std::exchange(o.armed_, false)) {}
    ShutdownGuard& operator=(ShutdownGuard&& o) noexcept {
        armed_ = std::exchange(o.armed_, false);
        return *this;
    }
    bool armed() const { return armed_; }
    void disarm() { armed_ = false; }

private:
    bool armed_ = true;
};

struct AppState {
    AppState() = default;
    AppState(AppState&&) noexcept = default;
    AppState& operator=(AppState&&) = delete;
    ~AppState();

    // Released in this order (after the shutdown steps).
    std::vector<RequestTab> tabs;
    http_client::HttpClient http_client;
    // The client of every AI provider call (chat, models, mock bodies): one
    // per window, built on first use and bound to this window's runtime.
    std::shared_ptr<ai::providers::AiHttpClientSource> ai_http = std::make_shared<ai::providers::AiHttpClientSource>();
    http_client::ClientCache client_cache;
    cookie::SharedJar cookie_jar = cookie::make_shared_jar();
    persistence::Database db;
    std::optional<std::filesystem::path> db_path;
    std::vector<persistence::Environment> environments;
    std::optional<persistence::Environment> selected_environment;
    EnvironmentEditorState environment_editor;
    HistoryPanelState history_panel;
    CollectionTreeState collections_view;
    WebSocketState websocket;
    GraphQLTabState graphql_tab;
    // Running servers, their statuses, the drained request log and the
    // count of reports they could not queue.
    protocols::mock_server::MockServerRuns mock_runs;
    MockServersPage mock_servers;
    WsConnectionSlot ws_connection;
    std::map<std::size_t, ResponseStreamEntry> response_streams;
    NotificationQueue notifications{5};
    models::GlobalConfig global_config;
    // The global settings mark their proxy password as stored and the store
    // had no entry for it at the start: a request that goes with them is
    // not sent until the password is entered again in the settings.
    bool global_proxy_password_lost = false;
    CookieManagerState cookie_manager;
    // The runner panel, whether it is shown and the run it accepts; the
    // run in progress (dropping it stops the run).
    CollectionRunnerSlot runner;
    std::shared_ptr<const CollectionRunJob> runner_job;
    AiAssistantState ai;  // with the running answer stream
    AiPanelWindowState ai_panel;
    SettingsForm settings_form;
    // What a settings write waiting on the credential store is doing
    // ("Saving settings..."); Save and Reset are off meanwhile.
    std::optional<std::string> settings_job;
    // The running GraphQL subscription (abort handle, stop sender and
    // generation) and the receiving end of its events, which the
    // subscription stream takes out.
    protocols::graphql::GraphQLSubscriptionSlot graphql_subscription;
    std::shared_ptr<SharedSlot<protocols::graphql::GraphQLEventReceiver>> graphql_subscription_events;

    std::uint64_t next_request_id = 0;
    std::size_t active_tab = 0;
    std::optional<WindowId> main_window;
    std::uint32_t tick_count = 0;
    bool show_history = false;
    bool show_collections = false;
    bool show_env_popover = false;
    bool dark_mode = true;
    bool show_ai_button = true;
    std::uint8_t highlight_theme = kMatchAppearance;
    Page page = Page::Workspace;
    WorkspaceMode mode = WorkspaceMode::Http;

    // Where the window's background work runs (the runtime's executor).
    boost::asio::any_io_executor executor;
    // The credential store of the session (never null after boot).
    std::shared_ptr<services::SecretStore> secrets;
    // The blocking pool of the window (outlives the state; set at boot).
    BlockingPool* pool = nullptr;
    // Opens OAuth 2.0 pages in the user's browser (never empty after boot).
    data::oauth2::BrowserLauncher browser;

    ShutdownGuard shutdown_guard;
};

// Whether an overlay of the workspace page is open: the environment
// popover or the collection runner's panel.
bool modal_open(const AppState& state);
// Closes both. The runner's panel is hidden, not closed: a run in progress
// goes on and its results are kept.
void close_modals(AppState& state);

// The clean-up of the end of the run: closes the WebSocket connection,
// stops the GraphQL subscription, saves the cookies, stops the running
// mock servers and logs "Corvane cleanup complete". Runs once; the drop of
// the state calls it.
void drop_app_state(AppState& state);

}  // namespace corvane_client::ui::app
