// The window's one message type: every widget event, finished task,
// subscription item, shortcut and menu command arrives as a `Message`, 76
// variants in a fixed order, and `update` dispatches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/app_error.hpp"
#include "common/labels.hpp"
#include "common/result.hpp"
#include "data/oauth2_flow.hpp"
#include "data/oauth2_tokens.hpp"
#include "http_client/client.hpp"
#include "import/curl.hpp"
#include "models/assembly.hpp"
#include "models/request.hpp"
#include "persistence/database_history.hpp"
#include "protocols/mock_server.hpp"
#include "ui/app/websocket_panel.hpp"
#include "services/response_preparation.hpp"
#include "ui/app/features.hpp"
#include "ui/app/state.hpp"
#include "ui/toolkit/editor.hpp"
#include "ui/update/namespaces.hpp"
#include "common/out_of_line.hpp"

namespace corvane_client::ui::update {

// ---- the messages of one HTTP request tab ------------------------------------------------------

// A send's request as the tab's editors held it when Send was pressed.
struct SendStart {
    models::RequestDraft draft;
    protocols::RequestScripts scripts;
};

struct TabMessage {
    // The address bar, the editor tabs and the request fields.
    struct UrlChanged { std::string text; };
    struct MethodSelected { std::string method; };
    struct EditorTabSelected { RequestEditorTab tab; };
    struct ResponseTabSelected { ResponseTab tab; };
    struct AuthTypeSelected { AuthKind kind; };
    struct AuthEdited { AuthEdit edit; };
    struct ToggleAuthSecretVisible {};
    struct ToggleApiKeyVisible {};
    struct HeadersEdited { models::KeyValueEditorMessage message; };
    struct ParamsEdited { models::KeyValueEditorMessage message; };
    struct BodyEditorAction { EditorAction action; };
    struct BodyModeSelected { BodyEditorMode mode; };
    struct RawContentTypeSelected { RawBodyFormat format; };
    struct FormKeyChanged { std::string text; std::uint64_t id = 0; };
    struct FormValueChanged { std::string text; std::uint64_t id = 0; };
    struct AddFormField {};
    struct RemoveFormField { std::uint64_t id = 0; };
    struct MultipartNameChanged { std::string text; std::uint64_t id = 0; };
    struct MultipartValueChanged { std::string text; std::uint64_t id = 0; };
    struct MultipartFileToggled { std::uint64_t id = 0; bool is_file = false; };
    struct AddMultipartField {};
    struct RemoveMultipartField { std::uint64_t id = 0; };
    struct BrowseMultipartFile { std::uint64_t id = 0; };
    // The open-file dialog's answer; none when it was cancelled.
    struct MultipartFileChosen { std::optional<std::string> path; std::uint64_t id = 0; std::uint64_t tab_key = 0; };

    // The send road.
    struct Send {};
    // The collection whose variables a send uses, read off the window's
    // thread for a tab linked to a saved request; the request waits in
    // `start` as the editors held it at Send.
    struct SendCollectionFound {
        std::shared_ptr<const SendStart> start;
        std::optional<std::int32_t> collection_id;
        ResultStamp stamp = {};
    };
    // The results of a send's steps come back by its request id, and each
    // carries the stamp of the send it belongs to (see `ResultStamp`).
    struct PreRequestFinished {
        std::shared_ptr<const services::PreparedRequest> prepared;
        ResultStamp stamp = {};
    };
    // The result of a send: the secret values to scrub, the post-response
    // script lines and the response.
    struct SendFinished {
        std::vector<std::string> secret_values;
        std::shared_ptr<const AppResult<models::HttpResponse>> result;
        std::vector<std::string> script_lines = {};
        ResultStamp stamp = {};
    };
    // The shown form of a response; its history texts are made from the
    // secret values and the request JSON after it is shown.
    struct ResponsePrepared {
        std::vector<std::string> secret_values;
        std::shared_ptr<const AppResult<std::shared_ptr<const services::PreparedResponse>>> result;
        std::vector<std::string> script_lines = {};
        std::optional<std::string> request_json = {};
        ResultStamp stamp = {};
    };
    struct ResponseStream { http_client::ResponseStreamEvent event; };
    struct PreviewChunkReady { std::uint64_t tab_key = 0; std::uint64_t generation = 0; };
    struct Cancel {};

    // The response area.
    struct CopyResponse {};
    struct CopyResponseHeaders {};
    struct CopyResponseBody {};
    struct CopyText { std::string text; };
    struct CopyPreviewSelection {};
    struct PreviewEditorAction { EditorAction action; };
    struct ToggleWrap {};
    struct ToggleFind {};
    struct SearchTextChanged { std::string text; };
    struct NextMatch {};
    struct PreviousMatch {};
    // A search skipped while the user typed in the find bar of this tab.
    struct SearchDue { std::uint64_t tab_key = 0; };
    struct SaveResponseBody {};
    struct ResponseBodySaved { bool failed = false; std::string text; };
    struct ToggleImagePreview {};

    // The code and cURL side panel.
    struct ShowCode {};
    struct ClosePanel {};
    struct SnippetLanguageSelected { SnippetLanguage language; };
    struct CopyCode {};
    // The snippet viewer's own cursor, selection and scrolling.
    struct SnippetEditorAction { EditorAction action; };
    struct ToggleCurlImport {};
    struct CurlTextChanged { std::string text; };
    struct ImportCurl {};
    struct ImportCurlConfirmFiles {};
    struct CurlImportParsed {
        std::string text;
        std::shared_ptr<const AppResult<import_::CurlCommand>> result;
        std::uint64_t tab_key = 0;  // the tab that asked
    };

    // Scripts.
    struct ScriptsTabSelected { ScriptsTab tab; };
    struct PreRequestScriptAction { EditorAction action; };
    struct PostResponseScriptAction { EditorAction action; };
    struct ScriptOutputUpdated { protocols::ScriptOutput output; };
    struct SaveScripts {};
    struct CopyScripts {};
    struct PasteScripts {};
    // The clipboard's text read for `PasteScripts`.
    struct ScriptsPasted { std::optional<std::string> text; std::uint64_t tab_key = 0; };

    // The request's own network settings.
    struct TimeoutChanged { std::string text; };
    struct FollowRedirectsToggled { bool on = false; };
    struct MaxRedirectsChanged { std::string text; };
    struct RetriesChanged { std::string text; };
    struct VerifySslToggled { bool on = false; };
    struct BackoffChanged { std::string text; };
    struct RetryNonIdempotentToggled { bool on = false; };
    struct ProxyUrlChanged { std::string text; };
    struct ProxyUsernameChanged { std::string text; };
    struct ProxyPasswordChanged { std::string text; };
    struct CaCertPathChanged { std::string text; };
    struct ClientCertPathChanged { std::string text; };
    struct ClientKeyPathChanged { std::string text; };
    struct ResetSettings {};

    // Saved sessions.
    struct SessionNameChanged { std::string text; };
    struct SaveSession { std::string name; };
    struct LoadSession { std::string id; };
    struct ConfirmDeleteSession { std::string id; };
    struct DeleteSession { std::string id; };
    struct CancelDeleteSession {};
    struct StartRenameSession { std::string id; };
    struct RenameSessionTextChanged { std::string text; };
    struct ConfirmRenameSession {};
    struct CancelRenameSession {};
    // A session written off the window's thread (its row, then its secrets)
    // for the tab `tab_key`: the session listed now, or the text of why its
    // row could not be written.
    struct SessionSaved {
        std::uint64_t tab_key = 0;
        std::shared_ptr<const persistence::Session> session;
        std::optional<std::string> error;
    };
    // A session's header rows and auth with their secrets read back off the
    // window's thread (none: its JSON did not parse), to be loaded into the
    // tab `tab_key` with the session's cookies.
    struct SessionLoaded {
        std::uint64_t tab_key = 0;
        std::shared_ptr<const persistence::Session> session;
        std::optional<std::vector<models::KeyValueEditorRow>> headers;
        std::optional<models::Auth> auth;
        // The credentials among them whose entries the store does not have.
        std::vector<services::MissingCredential> missing_credentials = {};
    };

    struct Cookies { CookieManagerMessage message; };
    // The response's "Explain with AI": the assistant's chat on this tab.
    struct ExplainWithAi {};

    // OAuth 2.0 of the Auth tab (the copy buttons send CopyText).
    struct OAuthGetAuthorization {};
    struct OAuthGetToken {};
    struct OAuthStartDeviceAuthorization {};
    struct OAuthAutoPollingToggled { bool on = false; };
    struct OAuthCancelAuthorization {};

    using Value = std::variant<UrlChanged, MethodSelected, EditorTabSelected, ResponseTabSelected, AuthTypeSelected, AuthEdited,
                 ToggleAuthSecretVisible, ToggleApiKeyVisible, HeadersEdited, ParamsEdited, BodyEditorAction,
                 BodyModeSelected, RawContentTypeSelected, FormKeyChanged, FormValueChanged, AddFormField,
                 RemoveFormField, MultipartNameChanged, MultipartValueChanged, MultipartFileToggled,
                 AddMultipartField, RemoveMultipartField, Send, SendCollectionFound, PreRequestFinished, SendFinished, ResponsePrepared,
                 ResponseStream, PreviewChunkReady, Cancel, CopyResponse, CopyResponseHeaders, CopyResponseBody,
                 CopyText, CopyPreviewSelection, PreviewEditorAction, ToggleWrap, ToggleFind, SearchTextChanged,
                 NextMatch, PreviousMatch, SaveResponseBody, ResponseBodySaved, ToggleImagePreview, ShowCode,
                 ClosePanel, SnippetLanguageSelected, CopyCode, SnippetEditorAction, ToggleCurlImport, CurlTextChanged, ImportCurl,
                 ImportCurlConfirmFiles, CurlImportParsed, ScriptsTabSelected, PreRequestScriptAction,
                 PostResponseScriptAction, ScriptOutputUpdated, TimeoutChanged, FollowRedirectsToggled,
                 MaxRedirectsChanged, RetriesChanged, VerifySslToggled, ResetSettings, Cookies, BrowseMultipartFile,
                 MultipartFileChosen, SaveScripts, CopyScripts, PasteScripts, ScriptsPasted, BackoffChanged,
                 RetryNonIdempotentToggled, ProxyUrlChanged, ProxyUsernameChanged, ProxyPasswordChanged,
                 CaCertPathChanged, ClientCertPathChanged, ClientKeyPathChanged, SessionNameChanged, SaveSession,
                 LoadSession, ConfirmDeleteSession, DeleteSession, CancelDeleteSession, StartRenameSession,
                 RenameSessionTextChanged, ConfirmRenameSession, CancelRenameSession, SessionSaved, SessionLoaded,
                 ExplainWithAi,
                 OAuthGetAuthorization, OAuthGetToken, OAuthStartDeviceAuthorization, OAuthAutoPollingToggled,
                 OAuthCancelAuthorization, SearchDue>;
    Value value;

    CORVANE_CONVERTS_FROM_VALUE(TabMessage);
    CORVANE_DECLARE_VALUE_MEMBERS(TabMessage);  // defined in message.cpp
};

// ---- payloads of the OAuth 2.0 results -------------------------------------------------------------

using OAuth2RedirectResult = Result<data::oauth2::AuthorizationGrant, std::string>;
using OAuth2TokenResult = Result<data::oauth2::OAuth2TokenResponse, std::string>;
using DeviceAuthorizationResult = Result<data::oauth2::DeviceAuthorizationResponse, std::string>;
using DeviceTokenPollResult = Result<data::oauth2::DeviceTokenResponse, std::string>;

// ---- the 77 variants, in order --------------------------------------------------------------------

struct Tab { std::size_t index = 0; TabMessage message; };                                   // 0
struct TabById { std::uint64_t request_id = 0; TabMessage message; };                       // 1
struct NewTab {};                                                                            // 2
struct CloseTab { std::size_t index = 0; };                                                  // 3
struct CloseActiveTab {};                                                                    // 4
struct SelectTab { std::size_t index = 0; };                                                 // 5
struct PreviousTab {};                                                                       // 6
struct NextTab {};                                                                           // 7
struct SubmitActive {};                                                                      // 8
struct ImportCurl {};                                                                        // 9
struct Find {};                                                                              // 10
struct Environment { EnvironmentMessage message; };                                          // 11
struct EnvFileLoaded { std::optional<std::vector<std::pair<std::string, std::string>>> pairs; };  // 12
struct EnvFileExported { std::optional<std::string> content; };                              // 13
struct SelectEnvironment { std::int32_t id = 0; };                                           // 14
struct ShowPage { Page page = Page::Workspace; };                                            // 15
struct ToggleEnvironments {};                                                                // 16
struct ToggleEnvPopover {};                                                                  // 17
struct History { HistoryMessage message; };                                                  // 18
struct HistoryExported { std::optional<std::string> text; };                                 // 19
struct HistorySaved { Result<persistence::HistoryEntry, std::string> result; };              // 20
struct HistorySearchDue {};                                                                  // 21
struct ToggleHistory {};                                                                     // 22
struct HideSidebars {};                                                                      // 23
struct Collection { CollectionMessage message; };                                            // 24
struct ToggleCollections {};                                                                 // 25
struct WebSocket { app::WebSocketMessage message; };                        // 26
// The events that came together, and the number of their session.
struct WebSocketEvent { std::uint64_t connection_number = 0; app::WsEventBatch events; };  // 27
struct WebSocketConnected { app::WsConnectionParts parts; };                // 28
struct GraphQL { GraphQLMessage message; };                                                  // 29
struct GraphQLOAuth2Authorize {};                                                            // 30
// The verifier is the copy made when the flow started (none without PKCE).
struct GraphQLOAuth2Redirect { OAuth2RedirectResult result; std::optional<std::string> verifier; };  // 31
struct GraphQLOAuth2Token { OAuth2TokenResult result; };                                     // 32
struct GraphQLOAuth2Refresh {};                                                              // 33
struct GraphQLDeviceAuthorize {};                                                            // 34
struct GraphQLDeviceAuthorization { DeviceAuthorizationResult result; };                     // 35
struct GraphQLDeviceTokenPoll { DeviceTokenPollResult result; };                             // 36
struct GraphQLDeviceAutoPolling { bool on = false; };                                        // 37
struct OAuth2Authorize { std::size_t index = 0; };                                           // 38
// `flow_id` names the authorization of the tab that ended.
struct OAuth2Redirect {                                                                      // 39
    std::uint64_t tab_id = 0;
    OAuth2RedirectResult result;
    std::optional<std::string> verifier;
    std::uint64_t flow_id = 0;
};
struct OAuth2Token { std::uint64_t tab_id = 0; OAuth2TokenResult result; };                  // 40
struct OAuth2Refresh { std::size_t index = 0; };                                             // 41
struct DeviceAuthorize { std::size_t index = 0; };                                           // 42
struct DeviceAuthorization { std::uint64_t tab_id = 0; DeviceAuthorizationResult result; };  // 43
struct DeviceTokenPoll { std::uint64_t tab_id = 0; DeviceTokenPollResult result; };          // 44
struct DeviceAutoPolling { std::size_t index = 0; bool on = false; };                        // 45
struct MockServer { MockServerMessage message; };                                            // 46
struct MockServerStarted { protocols::mock_server::MockServerStarted started; };             // 47
struct MockServerFailed { protocols::mock_server::MockServerStartFailed failed; };           // 48
struct Tick {};                                                                              // 49
struct Ai { AiMessage message; AiPanelAction panel = {}; };                                 // 50
struct AiStreamStarted { ai::AiStreamStarted started; };                                     // 51
struct AiStreamEvent { std::uint64_t generation = 0; AiMessage message; };                   // 52
struct CookieManager { CookieManagerMessage message; };                                      // 53
struct ToggleCookieManager {};                                                               // 54
struct ClearCookies {};                                                                      // 55
struct ClearDomainCookies { std::string domain; };                                           // 56
struct DeleteCookie { std::string domain, name, path; };                                     // 57
struct SaveCookieEdit { std::string domain, name, path, value; };                            // 58
struct ImportCookies {};                                                                     // 59
// The file's text, or why it was refused (neither: cancelled or unreadable).
struct CookieFileLoaded { std::optional<std::string> text; std::optional<std::string> error; };  // 60
struct ExportCookies {};                                                                     // 61
struct CookiesExported { std::optional<std::string> text; };                                 // 62
struct Settings { SettingsMessage message; };                                                // 63
struct Runner { CollectionRunnerMessage message; };                                          // 64
struct ResponseStream { std::uint64_t request_id = 0; http_client::ResponseStreamEvent event; };  // 65
struct SetMode { WorkspaceMode mode = WorkspaceMode::Http; };                                // 66
struct ToggleTheme {};                                                                       // 67
struct ClearKeychainSecrets {};                                                              // 68
struct KeychainCleared { Result<std::uint32_t, AppError> result; };                          // 69
struct Escape {};                                                                            // 70
struct ToggleSidebar {};                                                                     // 71
struct About {};                                                                             // 72
struct Quit {};                                                                              // 73
struct WindowOpened { WindowId window = 0; };                                                // 74
struct Noop {};                                                                              // 75
// A file dialog's choice that nothing may be written to (a file of the
// window's database): why, for an error toast.
struct FileWriteRefused { std::string text; };                                               // 76

using MessageVariant = std::variant<
    Tab, TabById, NewTab, CloseTab, CloseActiveTab, SelectTab, PreviousTab, NextTab, SubmitActive, ImportCurl, Find,
    Environment, EnvFileLoaded, EnvFileExported, SelectEnvironment, ShowPage, ToggleEnvironments, ToggleEnvPopover,
    History, HistoryExported, HistorySaved, HistorySearchDue, ToggleHistory, HideSidebars, Collection,
    ToggleCollections, WebSocket, WebSocketEvent, WebSocketConnected, GraphQL, GraphQLOAuth2Authorize,
    GraphQLOAuth2Redirect, GraphQLOAuth2Token, GraphQLOAuth2Refresh, GraphQLDeviceAuthorize, GraphQLDeviceAuthorization,
    GraphQLDeviceTokenPoll, GraphQLDeviceAutoPolling, OAuth2Authorize, OAuth2Redirect, OAuth2Token, OAuth2Refresh,
    DeviceAuthorize, DeviceAuthorization, DeviceTokenPoll, DeviceAutoPolling, MockServer, MockServerStarted,
    MockServerFailed, Tick, Ai, AiStreamStarted, AiStreamEvent, CookieManager, ToggleCookieManager, ClearCookies,
    ClearDomainCookies, DeleteCookie, SaveCookieEdit, ImportCookies, CookieFileLoaded, ExportCookies, CookiesExported,
    Settings, Runner, ResponseStream, SetMode, ToggleTheme, ClearKeychainSecrets, KeychainCleared, Escape,
    ToggleSidebar, About, Quit, WindowOpened, Noop, FileWriteRefused>;

struct Message : MessageVariant {
    CORVANE_CONVERTS_FROM_VARIANT(Message, MessageVariant);  // defined in message.cpp
    CORVANE_DECLARE_VALUE_MEMBERS(Message);                  // defined in message.cpp
};

static_assert(std::variant_size_v<MessageVariant> == 77);

using AppTask = Task<Message>;

}  // namespace corvane_client::ui::update
