// The GraphQL tab's handler: sends and introspections over HTTP, the
// subscription over graphql-transport-ws, the saves to the history and into
// a collection, and the hand-off of the OAuth 2.0 buttons. Every other
// message changes only the tab (`update_graphql_view`).
#include <algorithm>
#include <chrono>
#include <limits>

#include <boost/asio/awaitable.hpp>

#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "common/redact.hpp"
#include "common/text.hpp"
#include "models/variables.hpp"
#include "protocols/graphql_http.hpp"
#include "protocols/graphql_introspection.hpp"
#include "protocols/graphql_subscription.hpp"
#include "services/collection_ops.hpp"
#include "services/global_proxy_secrets.hpp"
#include "services/history_service.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"
#include "ui/app/cookies.hpp"
#include "ui/toolkit/platform.hpp"
#include "ui/handlers/collection/collection_handler.hpp"
#include "ui/handlers/database_job.hpp"
#include "ui/handlers/handlers.hpp"

namespace corvane_client::ui::handlers {

// Turns a tab message into a state change plus an AppTask, and slow work returns later as another
// message: Execute starts graphql_request_task, whose QueryCompleted re-enters
// handle_graphql_message and ends in completed. The sending paths mark the start in the view, then
// use lost_credential to refuse a tab whose secrets are gone, and send a snapshot with the
// environment's values filled in. Subscriptions are tied to a generation number in
// state.graphql_subscription, so late events of an earlier one are dropped. The two saves start
// from the snapshot without substitution, which keeps placeholders as typed.
static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers";

namespace asio = boost::asio;
namespace gql = protocols::graphql;
using GM = GraphQLMessage;

namespace {

// Handlers have no Platform at hand, so the write is wrapped in a window task that receives one.
// The closure owns the text because it runs after the caller has returned, and the empty optional
// means no message follows.
AppTask clipboard_task(std::string text) {
    return AppTask::window([text = std::move(text)](Platform& platform) {
        platform.write_clipboard(text);
        return std::optional<Message>{};
    });
}

// The view-state update, and the clipboard write it asks for.
AppTask apply_to_view(AppState& state, GraphQLMessage message) {
    auto fx = update_graphql_view(state.graphql_tab, std::move(message));
    if (fx.clipboard) return clipboard_task(std::move(*fx.clipboard));
    return AppTask::none();
}

// The active environment's variables, as (name, value) pairs; a secret one
// whose entry the store lost has no value.
std::vector<std::pair<std::string, std::string>> environment_pairs(const AppState& state) {
    // Without an active environment the list is empty. Otherwise the variables are copied, so
    // emptying a lost value below changes the copy and not the environment itself.
    if (!state.selected_environment) return {};
    auto pairs = state.selected_environment->variables;
    for (auto& [name, value] : pairs)
        if (models::is_lost_secret(state.selected_environment->secret_keys, name, value)) value.clear();
    return pairs;
}

// The non-empty values of the active environment's secret variables.
std::vector<std::string> environment_secret_values(const AppState& state) {
    // Used by save_to_history to scrub what it records. With variables host=api and token=t1, and
    // secret_keys holding just token, the result is {t1}. Empty values are left out because there
    // is no text to search for, and lost ones because the real value is not known here.
    std::vector<std::string> out;
    if (!state.selected_environment) return out;
    const auto& env = *state.selected_environment;
    for (const auto& [name, value] : env.variables)
        if (!value.empty() && std::find(env.secret_keys.begin(), env.secret_keys.end(), name) != env.secret_keys.end() &&
            !models::is_lost_secret_value(value))
            out.push_back(value);
    return out;
}

// The draft for sending: placeholders are replaced in a copy, so the tab goes on showing what was
// typed. The saves must not use this one, or environment values would end up in the stored
// request.
gql::GraphQLDraft resolved_snapshot(const AppState& state) {
    auto draft = snapshot_graphql_tab(state.graphql_tab);
    if (state.selected_environment) gql::substitute_graphql_placeholders(draft, environment_pairs(state));
    return draft;
}

// Runs a query or an introspection in one coroutine and picks the message from the kind of outcome
// that comes back. Everything it needs is passed in and captured by value, so the coroutine holds
// no reference to AppState.
AppTask graphql_request_task(models::HttpRequest request, http_client::HttpClient client, cookie::SharedJar jar,
                             std::uint64_t max_body_size, bool introspection) {
    // Read before the capture list moves the request away; reading it from the moved-from request
    // in a later capture would not be reliable.
    const bool cookie_store = request.config.cookie_store;
    return AppTask::perform([request = std::move(request), client = std::move(client), jar = std::move(jar),
                             max_body_size, introspection, cookie_store]() mutable -> asio::awaitable<Message> {
        // The captures are moved out here, which is why the lambda is mutable, and it means the
        // closure is good for a single run.
        gql::GraphQLRunOutcome outcome = co_await gql::run_graphql_request(
            std::move(request), std::move(client), std::move(jar), max_body_size, introspection, cookie_store);
        if (auto* query = std::get_if<gql::GraphQLQueryOutcome>(&outcome)) {
            // The answer's texts are made here, off the main thread.
            std::shared_ptr<const app::GraphQLAnswerTexts> texts;
            // A failed query has no response to format, so texts stays null and whoever receives
            // the message must allow for that.
            if (query->result)
                texts = std::make_shared<const app::GraphQLAnswerTexts>(
                    app::graphql_answer_texts(query->result->response, false));
            Message m{GraphQL{GM{GM::QueryCompleted{std::move(*query), std::move(texts)}}}};
            co_return m;
        }
        // What is not a query outcome must be an introspection outcome; std::get would throw
        // otherwise. It travels in a shared pointer, so the message carries a handle and not the
        // schema itself.
        auto schema = std::make_shared<gql::GraphQLIntrospectionOutcome>(
            std::get<gql::GraphQLIntrospectionOutcome>(std::move(outcome)));
        Message m{GraphQL{GM{GM::IntrospectionCompleted{std::move(schema)}}}};
        co_return m;
    });
}

// ---- sends ---------------------------------------------------------------------------------------

// Why the tab cannot send: a credential of the saved request it was opened
// from that the store lost and that is not typed again, (the tab goes with
// the global settings) their proxy password, lost the same way, or a secret
// variable of the environment the store lost that the tab uses.
std::optional<AppError> lost_credential(const AppState& state, bool introspection = false) {
    // The checks run in the order saved credential, proxy password, environment variable, and the
    // first hit is returned, so the user hears of one problem at a time. An empty result means the
    // send may go on.
    const auto& tab = state.graphql_tab;
    for (const auto& missing : tab.missing_credentials)
        if (services::auth_credential_unfilled(tab.auth, missing))
            return services::missing_credential_error(missing.label, tab.saved_request_name);
    if (services::proxy_password_lost(tab.config, state.global_proxy_password_lost))
        return services::global_proxy_password_missing_error();
    // Without an environment no variable can be lost, so the two checks above were the whole test.
    if (!state.selected_environment) return std::nullopt;
    const auto& env = *state.selected_environment;
    // Names of the lost secrets, whether or not the tab uses them. Being on this list does not
    // block a send; the draft must also refer to the name.
    std::vector<std::string> lost;
    for (const auto& [name, value] : env.variables)
        if (models::is_lost_secret(env.secret_keys, name, value)) lost.push_back(name);
    if (lost.empty()) return std::nullopt;
    // Taken without substitution on purpose: once placeholders are replaced, there is no variable
    // name left to find.
    auto draft = snapshot_graphql_tab(tab);
    // With these three emptied, a lost variable that appears just in the query text does not stop
    // a schema fetch, while one in a part that stays in the draft still does.
    if (introspection) {  // the schema's query goes in place of the tab's
        draft.query.clear();
        draft.variables.clear();
        draft.operation_name.clear();
    }
    auto name = gql::lost_variable_in_graphql_draft(std::move(draft), env.variables, lost);
    if (!name) return std::nullopt;
    // An unsaved tab has no request name, so "GraphQL" stands in. A lost variable called token in
    // such a tab is reported as "variable token" for "GraphQL".
    return services::missing_credential_error("variable " + *name,
                                              tab.saved_request_name.empty() ? "GraphQL" : tab.saved_request_name);
}

// Sends the tab's operation. Failures before the send are shown at once through the view state,
// and just a request that could be built and given a client yields a task.
AppTask execute(AppState& state) {
    (void)update_graphql_view(state.graphql_tab, GM{GM::QueryStarted{}});
    // Said as on a request tab, without the error's kind.
    if (auto lost = lost_credential(state)) {
        // No task is returned on this path, so no QueryCompleted will come to end the run that
        // QueryStarted began; the failed state has to be set here.
        state.graphql_tab.response.request_state.value = app::GraphQLRequestState::Failed{lost->cause()};
        return AppTask::none();
    }
    // Must follow the credential check: environment_pairs empties a lost secret, and without the
    // check the request would go out with a blank in its place.
    const auto draft = resolved_snapshot(state);
    auto request = gql::build_graphql_http_request(draft);
    if (!request) {
        // Reported as a finished query, so the view handles it like a failed send. Nothing was
        // sent, hence the false for the cookie jar, and calling apply_to_view directly skips the
        // cookie saving in completed.
        return apply_to_view(state, GM{GM::QueryCompleted{{err(std::move(request).error()), false}}});
    }
    // The client depends on the request's own config, so picking it can fail even when the request
    // itself was built.
    auto client = http_client::client_for_config(request->config, state.client_cache, state.http_client);
    if (!client) return apply_to_view(state, GM{GM::QueryCompleted{{err(std::move(client).error()), false}}});
    return graphql_request_task(std::move(*request), std::move(*client), state.cookie_jar,
                                state.global_config.max_body_size, false);
}

// Fetches the schema along the same path as execute, but with the introspection query in place of
// the tab's own, and with its errors shown in the schema state instead of the response.
AppTask introspect(AppState& state) {
    // One fetch at a time: a second request while the flag is set does nothing. The test has to
    // come before the Introspect update, which marks the new fetch as started.
    if (state.graphql_tab.schema.fetching_schema) return AppTask::none();
    (void)update_graphql_view(state.graphql_tab, GM{GM::Introspect{}});
    const auto draft = resolved_snapshot(state);
    auto request = gql::build_graphql_introspection_request(draft);
    if (auto lost = lost_credential(state, true)) {
        // No completion message follows from here, so the flag is cleared by hand. Left set, it
        // would make the guard at the top refuse later fetches.
        state.graphql_tab.schema.fetching_schema = false;
        state.graphql_tab.schema.schema_error = lost->cause();
        return AppTask::none();
    }
    auto client = http_client::client_for_config(request.config, state.client_cache, state.http_client);
    if (!client) {
        // IntrospectionCompleted carries its outcome by shared pointer, so even this local failure
        // is wrapped in one. Its false says that the cookie jar was not used.
        auto failed = std::make_shared<gql::GraphQLIntrospectionOutcome>(
            gql::GraphQLIntrospectionOutcome{err(std::move(client).error()), false});
        return apply_to_view(state, GM{GM::IntrospectionCompleted{std::move(failed)}});
    }
    return graphql_request_task(std::move(request), std::move(*client), state.cookie_jar,
                                state.global_config.max_body_size, true);
}

// Common end of queries and introspections. The caller reads the jar flag before it moves the
// message in here, and cookies are persisted just for a run that used the jar.
AppTask completed(AppState& state, GraphQLMessage message, bool used_cookie_jar) {
    if (used_cookie_jar) persist_response_cookies(state);
    return apply_to_view(state, std::move(message));
}

AppTask select_schema_type(AppState& state, GraphQLMessage message) {
    auto view = apply_to_view(state, std::move(message));
    // Position 0, 0 puts the detail pane back at its top, so a newly selected type is not shown at
    // the scroll offset left by the one before.
    auto scroll = AppTask::window([](Platform& platform) {
        platform.scroll_to("graphql-schema-detail", 0, 0);
        return std::optional<Message>{};
    });
    // The selection itself was already applied by apply_to_view; the batch combines the task that
    // it returned with the scroll.
    std::vector<AppTask> tasks;
    tasks.push_back(std::move(view));
    tasks.push_back(std::move(scroll));
    return AppTask::batch(std::move(tasks));
}

// ---- subscriptions --------------------------------------------------------------------------------

AppTask subscribe(AppState& state) {
    (void)update_graphql_view(state.graphql_tab, GM{GM::Subscribe{}});
    // The previous subscription is stopped before anything else can fail.
    auto& slot = state.graphql_subscription;
    gql::stop_graphql_subscription(slot);
    // After the stop request the task is aborted too, and its handle dropped, so the slot is empty
    // should one of the checks below return early.
    if (slot.task) {
        slot.task->abort();
        slot.task.reset();
    }
    // Lets go of the old receiver, so events still waiting in it are not taken for those of the
    // new subscription.
    state.graphql_subscription_events.reset();
    // This failure and the two below arise here and not in a stream, so they go straight to
    // apply_to_view without the generation test of subscription_message.
    if (auto lost = lost_credential(state))
        return apply_to_view(state, GM{GM::SubscriptionError{lost->cause()}});

    const auto draft = resolved_snapshot(state);
    // Two things are built from one draft: the operation, which is sent over the socket, and an
    // HTTP request, which is not sent but supplies the connection options.
    auto operation = gql::build_graphql_request(draft);
    if (!operation) return apply_to_view(state, GM{GM::SubscriptionError{operation.error().to_string()}});
    auto request = gql::build_graphql_http_request(draft);
    if (!request) return apply_to_view(state, GM{GM::SubscriptionError{request.error().to_string()}});

    auto options = gql::graphql_subscription_options(*request, state.cookie_jar);
    // Made from the current time and stored in the tab before the string is moved into the start
    // call; unsubscribe reads it from there for its log line.
    std::string id = app::graphql_subscription_id(std::chrono::system_clock::now());
    state.graphql_tab.subscription.subscription_id = id;
    // The URL passes through redact_url first, because an endpoint can carry user information or a
    // key in its query.
    LOG_INFO("Starting GraphQL subscription {} at {}", id, redact::redact_url(options.url, false));
    auto started = gql::start_graphql_subscription(slot, state.executor, std::move(options), std::move(*operation),
                                                   std::move(id));
    // A fresh slot is made for each start instead of refilling the old one, so a reader still
    // holding the earlier slot cannot take the new receiver.
    auto events = std::make_shared<SharedSlot<gql::GraphQLEventReceiver>>();
    events->put(std::move(started.events));
    state.graphql_subscription_events = std::move(events);
    // Nothing to wait for: connection, data and errors arrive later as events, which
    // graphql_subscription_message turns into messages.
    return AppTask::none();
}

// Stops the stream first and updates the view afterwards, so the id can still be read from the tab
// for the log in between.
AppTask unsubscribe(AppState& state) {
    gql::stop_graphql_subscription(state.graphql_subscription);
    if (const auto& id = state.graphql_tab.subscription.subscription_id) LOG_INFO("Stopped subscription: {}", *id);
    return apply_to_view(state, GM{GM::Unsubscribe{}});
}

// A subscription stream message: applied only while its subscription is
// the running one.
AppTask subscription_message(AppState& state, std::uint64_t generation, GraphQLMessage message) {
    // Events may already be queued when a subscription is replaced. If number 4 is running, an
    // event stamped 3 is dropped here and cannot change the state that now belongs to 4.
    if (!gql::graphql_subscription_event_is_current(state.graphql_subscription, generation)) {
        LOG_DEBUG("Dropping an event of GraphQL subscription {} (current: {})", generation,
                  state.graphql_subscription.generation);
        return AppTask::none();
    }
    return apply_to_view(state, std::move(message));
}

// ---- saves ------------------------------------------------------------------------------------------

std::optional<std::int64_t> duration_ms_of(const std::optional<models::Duration>& d) {
    // Whole milliseconds, rounded down: 2 s and 345,678,901 ns give 2345. No duration stays no
    // value and does not become 0.
    if (!d) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Seconds above kMax / 1000 are capped before multiplying, so the product cannot overflow.
    const std::uint64_t ms = d->secs > kMax / 1000 ? kMax : d->secs * 1000 + d->nanos / 1'000'000u;
    // The cap is still needed here: 9223372036854775 s gives ...775000 ms, and 999 ms more make
    // ...775999, just above the signed limit ...775807.
    return static_cast<std::int64_t>(std::min(ms, kMax));
}

// The JSON is redacted first, while its text is still unchanged; the environment's secret values
// are then replaced wherever they remain in the result.
std::string redacted_and_scrubbed(std::string_view json_text, const std::vector<std::string>& secrets) {
    return redact::scrub_secret_values(redact::redact_json_text(json_text), secrets);
}

// Records the tab's operation together with the last answer it holds. It runs directly in the
// handler, and its success or failure is shown through SavedToHistory.
void save_to_history(AppState& state) {
    const auto& tab = state.graphql_tab;
    // Needed for the response as well as the request: the sent request held the real values, and a
    // server may repeat them in its answer.
    const auto secrets = environment_secret_values(state);
    // The URL as typed (placeholders kept), with the secrets and any user
    // information or sensitive query values replaced by the marker.
    const std::string url = redact::redact_url(redact::scrub_secret_values(tab.endpoint, secrets), false);
    const auto operation = gql::graphql_request_for_saving(snapshot_graphql_tab(tab));
    std::optional<std::string> request_data = redacted_and_scrubbed(gql::graphql_request_to_compact_json(operation), secrets);
    // Stays empty when the tab has no answer yet; the row is recorded all the same.
    std::optional<std::string> response_data;
    if (tab.response.last_response)
        response_data = redacted_and_scrubbed(gql::graphql_response_to_compact_json(*tab.response.last_response), secrets);
    const auto status = tab.response.status;
    const auto duration_ms = duration_ms_of(tab.response.elapsed);
    services::HistoryRow row{"GRAPHQL", url, status, duration_ms, std::move(request_data), std::move(response_data)};
    auto entry = services::record_history_row(state.db, std::move(row));
    // On failure the history panel is left alone, so it does not list a row that the database
    // lacks.
    if (!entry) {
        (void)update_graphql_view(state.graphql_tab, GM{GM::SavedToHistory{std::move(entry).error()}});
        return;
    }
    (void)update_graphql_view(state.graphql_tab, GM{GM::SavedToHistory{std::nullopt}});
    // The entry returned by the database goes to the front of the panel, which saves reading the
    // whole history again.
    history_list_prepend(state.history_panel, std::move(*entry));
}

// Counts code points and not bytes, so a character of several bytes is not cut in half. It returns
// a string of its own, independent of the text passed in.
std::string first_code_points(std::string_view text, std::size_t n) { return std::string(text::first_code_points(text, n)); }

using SaveEnded = GM::CollectionSaveEnded;

// An absent saved shows no result, one holding no error reports success, and one holding an error
// gives the reason. The changed flag separately asks for the collection list to be read again.
Message save_ended(std::optional<GraphQLSaveResult> saved, bool changed) {
    return Message{GraphQL{GM{SaveEnded{std::move(saved), changed}}}};
}

// Writes the row into the collection (the first one when none is named,
// "My Collection" made when there is none), then the auth's secrets under
// the row's key.
Message write_to_collection(const persistence::Database& db, persistence::NewCollectionRequest record,
                            const models::Auth& auth, services::SecretStore* secrets) {
    // Remembers that a collection was made on the way, because the list has then changed even if
    // the insert below fails.
    bool created_collection = false;
    // An id of 0 means that no collection was named; any other id is used as it is, without
    // looking it up first.
    if (record.collection_id == 0) {
        auto list = persistence::list_collections(db);
        if (!list) {
            LOG_ERROR("Failed to load collections: {}", list.error().to_string());
            return save_ended(std::nullopt, false);
        }
        if (!list->empty()) {
            record.collection_id = list->front().id;
        } else {
            auto created = services::create_collection(db, "My Collection");
            if (!created) {
                LOG_ERROR("Failed to create collection: {}", created.error().to_string());
                return save_ended(std::nullopt, false);
            }
            // The creation succeeded but returned no entry to take an id from, so nothing is
            // inserted; the list is still reloaded.
            if (created->empty()) return save_ended(std::nullopt, true);
            // The id of the new collection is read from the last entry of the returned list.
            record.collection_id = created->back().id;
            created_collection = true;
        }
    }
    auto inserted = persistence::insert_collection_request(db, record);
    if (!inserted) return save_ended(GraphQLSaveResult{std::move(inserted).error()}, created_collection);
    // The key contains the row's id, so the secrets can be stored just after the insert. A failure
    // here is logged and the saved row stays; without a secret store the step is skipped.
    if (secrets) {
        if (auto stored = services::store_auth_secrets(*secrets, services::saved_request_key(inserted->id, nullptr), auth);
            !stored)
            LOG_WARN("Failed to store auth secrets for GraphQL request: {}", stored.error().to_string());
    }
    return save_ended(GraphQLSaveResult{std::nullopt}, true);
}

// Fills the record from the tab as it is now and hands it to a database job, so edits made while
// the job runs do not reach the saved row.
AppTask save_to_collection(AppState& state, std::optional<std::int32_t> folder_id, std::int32_t collection_id) {
    auto& tab = state.graphql_tab;
    // A second save is ignored while one is running. The flag is cleared in collection_save_ended,
    // so both outcomes of the job must lead there.
    if (tab.saving_to_collection) return AppTask::none();
    persistence::NewCollectionRequest record;
    record.folder_id = folder_id;
    // At most the first 50 code points of the endpoint go into the name: one of 80 characters is
    // cut after the 50th, a shorter one is used whole.
    record.name = "GraphQL Request - " + first_code_points(tab.endpoint, 50);
    record.method = "POST";
    record.url = tab.endpoint;
    // Headers with a sensitive name are left out altogether instead of masked, and so are rows
    // without a name. The name is lowercased first because the check expects lower case.
    for (const auto& row : tab.headers.rows)
        if (!row.key.empty() && !redact::is_sensitive_header_lower(text::ascii_lower(row.key)))
            record.headers.emplace_back(row.key, row.value);
    record.body = gql::graphql_request_to_compact_json(gql::graphql_request_for_saving(snapshot_graphql_tab(tab)));
    record.body_type = models::BodyType::Graphql;
    record.auth_type = models::AuthType::None;
    record.auth_data = services::serialize_saved_auth(tab.auth);
    record.collection_id = collection_id;

    tab.saving_to_collection = true;
    // collection_save_ended compares against this exact text to remove it, so the two strings must
    // be changed together.
    tab.save_status = "Saving to collection...";
    // The closures own copies of the record and the auth and share the secret store, so the job
    // does not touch AppState. A job that fails outright also ends in CollectionSaveEnded, which
    // releases the saving flag.
    return database_job(
        state,
        [record = std::move(record), auth = tab.auth, secrets = state.secrets](const persistence::Database& db) {
            return write_to_collection(db, record, auth, secrets.get());
        },
        [](AppError why) { return save_ended(GraphQLSaveResult{std::move(why)}, false); });
}

// The save's end: its result shown as before, then the collection list
// read again (in the background) when it changed.
AppTask collection_save_ended(AppState& state, SaveEnded m) {
    auto& tab = state.graphql_tab;
    tab.saving_to_collection = false;
    // Just the progress text is removed; if something else has set the status in the meantime,
    // that stays.
    if (tab.save_status == "Saving to collection...") tab.save_status.reset();
    if (m.saved) (void)update_graphql_view(tab, GM{GM::SavedToCollection{std::move(*m.saved)}});
    if (!m.changed) return AppTask::none();
    return handlers::collection::reload_collections(state);
}

}  // namespace

// Dispatches on the message's type; the generic last case takes the types not named before it and
// passes them to the view. Each m refers into message, so fields needed afterwards are copied out
// before message is moved.
AppTask handle_graphql_message(AppState& state, GraphQLMessage message) {
    return std::visit(
        Overloaded{
            [&](GM::Execute&) { return execute(state); },
            [&](GM::Introspect&) { return introspect(state); },
            [&](GM::QueryCompleted& m) {
                const bool jar = m.outcome.used_cookie_jar;
                return completed(state, std::move(message), jar);
            },
            [&](GM::IntrospectionCompleted& m) {
                // The outcome pointer is tested first, so a message without one counts as not
                // having used the jar.
                const bool jar = m.outcome && m.outcome->used_cookie_jar;
                return completed(state, std::move(message), jar);
            },
            [&](GM::SchemaTypeSelected&) { return select_schema_type(state, std::move(message)); },
            [&](GM::SaveToHistory&) {
                (void)update_graphql_view(state.graphql_tab, std::move(message));
                save_to_history(state);
                return AppTask::none();
            },
            [&](GM::SaveToCollection& m) {
                // Both ids are copied now because the view update below takes the message that m
                // points into.
                const auto folder = m.folder_id;
                const auto collection = m.collection_id;
                (void)update_graphql_view(state.graphql_tab, std::move(message));
                return save_to_collection(state, folder, collection);
            },
            [&](GM::CollectionSaveEnded& m) { return collection_save_ended(state, std::move(m)); },
            [&](GM::StartOAuth2Authorization&) { return AppTask::done(Message{GraphQLOAuth2Authorize{}}); },
            [&](GM::RefreshOAuth2Token&) { return AppTask::done(Message{GraphQLOAuth2Refresh{}}); },
            [&](GM::StartDeviceAuthorization&) { return AppTask::done(Message{GraphQLDeviceAuthorize{}}); },
            [&](GM::SetDeviceAutoPolling& m) { return AppTask::done(Message{GraphQLDeviceAutoPolling{m.on}}); },
            [&](GM::Subscribe&) { return subscribe(state); },
            [&](GM::Unsubscribe&) { return unsubscribe(state); },
            [&](GM::SubscriptionConnected& m) { return subscription_message(state, m.generation, std::move(message)); },
            [&](GM::SubscriptionDisconnected& m) { return subscription_message(state, m.generation, std::move(message)); },
            [&](GM::SubscriptionEvent& m) { return subscription_message(state, m.generation, std::move(message)); },
            [&](GM::SubscriptionDropped& m) { return subscription_message(state, m.generation, std::move(message)); },
            [&](GM::SubscriptionError& m) { return subscription_message(state, m.generation, std::move(message)); },
            [&](auto&) { return apply_to_view(state, std::move(message)); },
        },
        message.value);
}

// ---- the subscription's event stream ---------------------------------------------------------------

GraphQLMessage graphql_subscription_message(gql::GraphQLSubscriptionEvent event, std::uint64_t generation) {
    using E = gql::GraphQLSubscriptionEvent;
    // Stamps the event with the generation of its stream, which subscription_message later
    // compares with the running one.
    return std::visit(Overloaded{
                          [&](E::Connected&) { return GM{GM::SubscriptionConnected{generation}}; },
                          [&](E::Dropped& d) { return GM{GM::SubscriptionDropped{d.count, generation}}; },
                          [&](E::Data& d) {
                              // Called by the event stream, off the main thread: the
                              // event's texts are made here.
                              std::shared_ptr<const app::GraphQLAnswerTexts> texts;
                              // Only a proper response has texts to make; for another outcome the
                              // pointer stays null. This must come before the outcome is moved
                              // into the message, since r points into it.
                              if (const auto* r = std::get_if<gql::GraphQLResponse>(&d.outcome))
                                  texts = std::make_shared<const app::GraphQLAnswerTexts>(
                                      app::graphql_answer_texts(*r, true));
                              return GM{GM::SubscriptionEvent{std::move(d.outcome), generation, std::move(texts)}};
                          },
                          [&](E::Error& e) { return GM{GM::SubscriptionError{std::move(e.text), generation}}; },
                          [&](E::Closed&) { return GM{GM::SubscriptionDisconnected{"", generation}}; },
                      },
                      event.value);
}

}  // namespace corvane_client::ui::handlers
