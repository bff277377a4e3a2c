#include "services/secret_store.hpp"

// The batch calls of libsecret (item paths, sessions) are in its unstable part.
#define SECRET_API_SUBJECT_TO_CHANGE 1

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

#include <fmt/format.h>
#include <libsecret/secret.h>
#include <openssl/rand.h>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/redact.hpp"
#include "services/secret_service_library.hpp"

namespace corvane_client::services {
namespace {

static constexpr std::string_view kLogTarget = "corvane_client::services::secret_store";

// ---- the Secret Service through libsecret ------------------------------------

// libsecret, and GLib below it, are loaded when a store is first used: a
// command that never touches a credential does not pay for loading a dozen
// libraries at its start. These are the functions the store calls.
#define CORVANE_SECRET_SERVICE_FUNCTIONS(X)                                                                 \
    X(secret_password_storev_binary)     \
    X(secret_password_store_finish) X(secret_password_clearv) X(secret_password_clear_finish)              \
    X(secret_value_new) X(secret_value_get) X(secret_value_unref) X(g_error_free) X(g_main_context_new)      \
    X(g_main_context_unref) X(g_main_context_push_thread_default) X(g_main_context_pop_thread_default)       \
    X(g_main_context_iteration) X(g_timeout_source_new) X(g_source_set_callback) X(g_source_attach)          \
    X(g_source_destroy) X(g_source_unref) X(g_hash_table_new) X(g_hash_table_insert) X(g_hash_table_unref)   \
    X(g_str_hash) X(g_str_equal) X(g_object_ref) X(g_object_unref) X(g_cancellable_new) X(g_cancellable_cancel)   \
    X(g_io_error_quark) X(g_dbus_error_quark) CORVANE_SECRET_SERVICE_BATCH_FUNCTIONS(X)

// What the batches use: the service's session and its items' paths.
#define CORVANE_SECRET_SERVICE_BATCH_FUNCTIONS(X)                                                          \
    X(secret_service_get) X(secret_service_get_finish) X(secret_service_search_for_dbus_paths)               \
    X(secret_service_search_for_dbus_paths_finish) X(secret_service_unlock_dbus_paths)                       \
    X(secret_service_unlock_dbus_paths_finish) X(secret_service_get_secrets_for_dbus_paths)                  \
    X(secret_service_get_secrets_for_dbus_paths_finish) X(secret_service_read_alias_dbus_path)               \
    X(secret_service_read_alias_dbus_path_finish) X(secret_service_create_item_dbus_path)                    \
    X(secret_service_create_item_dbus_path_finish) X(secret_service_delete_item_dbus_path)                   \
    X(secret_service_delete_item_dbus_path_finish) X(g_variant_new_string)                  \
    X(g_variant_new_dict_entry) X(g_variant_new_array) X(g_variant_ref_sink) X(g_variant_unref)               \
    X(g_hash_table_new_full) X(g_hash_table_lookup) X(g_strfreev) X(g_free)

struct SecretServiceApi {
#define CORVANE_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;
    CORVANE_SECRET_SERVICE_FUNCTIONS(CORVANE_DECLARE_FUNCTION)
#undef CORVANE_DECLARE_FUNCTION
};

// How a failure begins when there is no Secret Service to ask: no library,
// no session bus (none started, or no way to start one), or no service on
// it. The store's own cause follows.
constexpr std::string_view kNotAvailable = "the credential store (Secret Service) is not available: ";

// The functions of `library`, or why they cannot be had. The library stays
// loaded: GLib keeps threads and types of its own once it has run.
Result<SecretServiceApi, std::string> load_secret_service_api(const std::string& library) {
    const auto unavailable = [](std::string_view cause) {
        return unexpected(fmt::format("{}{}", kNotAvailable, cause));
    };
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* cause = dlerror();
        return unavailable(cause ? cause : library + " cannot be loaded");
    }
    SecretServiceApi api;
    // The GLib functions come from the libraries libsecret itself loaded.
#define CORVANE_RESOLVE_FUNCTION(name)                                                  \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name));             \
    if (!api.name) return unavailable(fmt::format("{} lacks {}", library, #name));
    CORVANE_SECRET_SERVICE_FUNCTIONS(CORVANE_RESOLVE_FUNCTION)
#undef CORVANE_RESOLVE_FUNCTION
    return api;
}

const SecretSchema* corvane_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.corvane.client.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

struct GErrorPtr {
    const SecretServiceApi& api;
    GError* e = nullptr;
    ~GErrorPtr() {
        if (e) api.g_error_free(e);
    }
    GError** out() { return &e; }
};

// Whether a failure means that no Secret Service can be reached at all
// (rather than one that refused or failed the call).
bool means_no_service(const SecretServiceApi& api, const GError* error) {
    if (error->domain == api.g_io_error_quark())
        return error->code != G_IO_ERROR_CANCELLED && error->code != G_IO_ERROR_TIMED_OUT;
    if (error->domain != api.g_dbus_error_quark()) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED: return true;
        default: return error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED && error->code <= G_DBUS_ERROR_SPAWN_FILE_INVALID;
    }
}

// The text of a failed call.
std::string error_text(const SecretServiceApi& api, const GError* error) {
    if (!error || !error->message) return "unknown Secret Service error";
    if (means_no_service(api, error)) return fmt::format("{}{}", kNotAvailable, error->message);
    return error->message;
}

// How a read of an entry that stays locked fails.
constexpr std::string_view kLocked =
    "the credential store is locked (unlock the keyring, or run where it can ask for its password)";

// The text of a call that got no answer within the time-out.
std::string no_answer_text(std::chrono::milliseconds timeout) {
    return fmt::format("the Secret Service did not answer within {} s (is the keyring locked?)",
                       (timeout.count() + 999) / 1000);
}

// Runs one asynchronous libsecret call to its end on a private main context,
// cancelling it when it takes longer than the time-out. No thread is
// started: the calling thread iterates its own context until the call's
// callback has run, so a prompt that nobody answers ends in a cancellation.
// Should the call not even end once cancelled, it is abandoned shortly
// after: its state stays alive for a late callback, and the caller fails.
class BoundedCall {
public:
    BoundedCall(const SecretServiceApi& api, std::chrono::milliseconds timeout)
        : timeout_(timeout), state_(new State{api}) {
        state_->context = api.g_main_context_new();
        state_->cancellable = api.g_cancellable_new();
        api.g_main_context_push_thread_default(state_->context);
    }
    ~BoundedCall() {
        state_->api.g_main_context_pop_thread_default(state_->context);
        release(state_);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    GCancellable* cancellable() const { return state_->cancellable; }
    // The callback and its data for the call; use each exactly once.
    static void on_ready(GObject*, GAsyncResult* result, gpointer data) {
        auto* state = static_cast<State*>(data);
        state->result = static_cast<GAsyncResult*>((state->api.g_object_ref)(result));
        release(state);
    }
    gpointer callback_data() {
        ++state_->refs;
        return state_;
    }

    // Waits for the callback; returns the call's result (owned by this), or
    // null when the call was abandoned.
    GAsyncResult* wait() {
        const auto& api = state_->api;
        GSource* timer = api.g_timeout_source_new(static_cast<guint>(timeout_.count()));
        api.g_source_set_callback(timer, &BoundedCall::on_timeout, this, nullptr);
        api.g_source_attach(timer, state_->context);
        while (!state_->result && !abandoned_) api.g_main_context_iteration(state_->context, TRUE);
        api.g_source_destroy(timer);
        api.g_source_unref(timer);
        if (grace_) {
            api.g_source_destroy(grace_);
            api.g_source_unref(grace_);
        }
        return state_->result;
    }
    bool timed_out() const { return timed_out_; }

    // The cause of a failed call.
    std::string failure(const GError* error) const {
        if (timed_out_) return no_answer_text(timeout_);
        return error_text(state_->api, error);
    }

private:
    struct State {
        const SecretServiceApi& api;
        int refs = 1;  // only touched on the calling thread's context
        GMainContext* context = nullptr;
        GCancellable* cancellable = nullptr;
        GAsyncResult* result = nullptr;
    };
    static void release(State* state) {
        if (--state->refs > 0) return;
        if (state->result) state->api.g_object_unref(state->result);
        state->api.g_object_unref(state->cancellable);
        state->api.g_main_context_unref(state->context);
        delete state;
    }
    static gboolean on_timeout(gpointer self) {
        auto* call = static_cast<BoundedCall*>(self);
        const auto& api = call->state_->api;
        call->timed_out_ = true;
        api.g_cancellable_cancel(call->state_->cancellable);
        call->grace_ = api.g_timeout_source_new(1000);
        api.g_source_set_callback(
            call->grace_,
            [](gpointer self) -> gboolean {
                static_cast<BoundedCall*>(self)->abandoned_ = true;
                return G_SOURCE_REMOVE;
            },
            call, nullptr);
        api.g_source_attach(call->grace_, call->state_->context);
        return G_SOURCE_REMOVE;
    }

    std::chrono::milliseconds timeout_;
    State* state_;
    GSource* grace_ = nullptr;
    bool timed_out_ = false;
    bool abandoned_ = false;
};

// Runs many asynchronous calls at once on a private main context, as
// BoundedCall runs one: each call gets its own callback, run on the calling
// thread while it waits. The batch fails when no call has ended for the
// time-out (the calls are then cancelled); should they not even end once
// cancelled, they are abandoned shortly after, and their callbacks, should
// they ever run, do nothing.
class CallBatch {
public:
    using Done = std::function<void(GObject*, GAsyncResult*)>;

    CallBatch(const SecretServiceApi& api, std::chrono::milliseconds timeout)
        : timeout_(timeout), state_(new State{api}) {
        state_->context = api.g_main_context_new();
        state_->cancellable = api.g_cancellable_new();
        api.g_main_context_push_thread_default(state_->context);
        tick_ = api.g_timeout_source_new(100);
        api.g_source_set_callback(tick_, &CallBatch::on_tick, this, nullptr);
        api.g_source_attach(tick_, state_->context);
        last_progress_ = std::chrono::steady_clock::now();
    }
    ~CallBatch() {
        const auto& api = state_->api;
        api.g_source_destroy(tick_);
        api.g_source_unref(tick_);
        state_->alive = false;
        api.g_main_context_pop_thread_default(state_->context);
        release(state_);
    }
    CallBatch(const CallBatch&) = delete;
    CallBatch& operator=(const CallBatch&) = delete;

    GCancellable* cancellable() const { return state_->cancellable; }
    static void on_ready(GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        State* state = call->state;
        if (state->alive) {
            --state->in_flight;
            state->progressed = true;
            call->done(source, result);
        }
        delete call;
        release(state);
    }
    // The callback data of one call; use it exactly once.
    gpointer start(Done done) {
        ++state_->refs;
        ++state_->in_flight;
        return new Call{state_, std::move(done)};
    }
    std::size_t in_flight() const { return state_->in_flight; }
    // Runs the calls until at most `limit` are in flight; false when the
    // batch timed out or was abandoned.
    bool wait_until_at_most(std::size_t limit) {
        const auto& api = state_->api;
        while (state_->in_flight > limit && !abandoned_) api.g_main_context_iteration(state_->context, TRUE);
        return !timed_out_ && !abandoned_;
    }
    bool timed_out() const { return timed_out_; }
    std::string timeout_text() const { return no_answer_text(timeout_); }

private:
    struct State {
        const SecretServiceApi& api;
        int refs = 1;
        std::size_t in_flight = 0;
        bool alive = true;
        bool progressed = false;
        GMainContext* context = nullptr;
        GCancellable* cancellable = nullptr;
    };
    struct Call {
        State* state;
        Done done;
    };
    static void release(State* state) {
        if (--state->refs > 0) return;
        state->api.g_object_unref(state->cancellable);
        state->api.g_main_context_unref(state->context);
        delete state;
    }
    static gboolean on_tick(gpointer self) {
        auto* batch = static_cast<CallBatch*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (std::exchange(batch->state_->progressed, false)) batch->last_progress_ = now;
        if (!batch->timed_out_ && now - batch->last_progress_ > batch->timeout_) {
            batch->timed_out_ = true;
            batch->last_progress_ = now;
            batch->state_->api.g_cancellable_cancel(batch->state_->cancellable);
        } else if (batch->timed_out_ && now - batch->last_progress_ > std::chrono::seconds(1)) {
            batch->abandoned_ = true;
        }
        return G_SOURCE_CONTINUE;
    }

    std::chrono::milliseconds timeout_;
    State* state_;
    GSource* tick_ = nullptr;
    std::chrono::steady_clock::time_point last_progress_;
    bool timed_out_ = false;
    bool abandoned_ = false;
};

// How many calls of a batch are sent before their answers are awaited: many
// for reads; few for writes and deletes, each of which the keyring daemon
// may take long over (it writes its whole keyring file again), so that no
// call waits in its queue for longer than D-Bus lets a call wait.
constexpr std::size_t kBatchWindow = 64;
constexpr std::size_t kWriteWindow = 4;

class AttributeTable {
public:
    AttributeTable(const SecretServiceApi& api, const std::string& service, const std::string& account)
        : api_(api), service_(service), account_(account), table_(api.g_hash_table_new(api.g_str_hash, api.g_str_equal)) {
        api.g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
        api.g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(account_.c_str()));
    }
    ~AttributeTable() { api_.g_hash_table_unref(table_); }
    AttributeTable(const AttributeTable&) = delete;
    AttributeTable& operator=(const AttributeTable&) = delete;
    GHashTable* get() const { return table_; }

private:
    const SecretServiceApi& api_;
    std::string service_, account_;
    GHashTable* table_;
};

class SecretServiceStore final : public SecretStore {
public:
    SecretServiceStore(std::string library, std::chrono::milliseconds timeout)
        : library_(std::move(library)), timeout_(timeout) {}

    // Attribute values travel over D-Bus as strings: UTF-8 without NUL.
    Result<void, std::string> open_entry(std::string_view service, std::string_view account) override {
        for (const auto part : {service, account}) {
            if (part.find('\0') != std::string_view::npos) return unexpected(std::string("the name holds a NUL byte"));
            if (!text::is_valid_utf8(part)) return unexpected(std::string("the name is not valid UTF-8"));
        }
        return {};
    }

    Result<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account) override {
        // The way of the batches, which tells an entry that stays locked
        // from a missing one: libsecret's own look-up answers "no such
        // entry" when the unlock it asked for was refused.
        const std::string wanted[] = {std::string(account)};
        auto found = read_many(service, wanted);
        if (!found) return unexpected(std::move(found).error());
        if (auto it = found->find(account); it != found->end()) return std::optional<std::string>(std::move(it->second));
        return std::optional<std::string>();
    }

    Result<void, std::string> write(std::string_view service, std::string_view account,
                                    std::string_view secret) override {
        const auto* api = loaded();
        if (!api) return unexpected(load_failure_);
        const AttributeTable attrs{*api, std::string(service), std::string(account)};
        const std::string label = fmt::format("Corvane Client: {}", account);
        SecretValue* value = api->secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        BoundedCall call(*api, timeout_);
        api->secret_password_storev_binary(corvane_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                           value, call.cancellable(), &BoundedCall::on_ready, call.callback_data());
        api->secret_value_unref(value);
        GAsyncResult* result = call.wait();
        if (!result) return unexpected(call.failure(nullptr));
        GErrorPtr error{*api};
        const gboolean ok = api->secret_password_store_finish(result, error.out());
        if (!ok || error.e || call.timed_out()) return unexpected(call.failure(error.e));
        return {};
    }

    Result<bool, std::string> remove(std::string_view service, std::string_view account) override {
        const auto* api = loaded();
        if (!api) return unexpected(load_failure_);
        const AttributeTable attrs{*api, std::string(service), std::string(account)};
        BoundedCall call(*api, timeout_);
        api->secret_password_clearv(corvane_schema(), attrs.get(), call.cancellable(), &BoundedCall::on_ready,
                                    call.callback_data());
        GAsyncResult* result = call.wait();
        if (!result) return unexpected(call.failure(nullptr));
        GErrorPtr error{*api};
        const gboolean removed = api->secret_password_clear_finish(result, error.out());
        if (error.e || call.timed_out()) return unexpected(call.failure(error.e));
        return removed == TRUE;
    }

    Result<SecretEntries, std::string> read_many(std::string_view service,
                                                 std::span<const std::string> accounts) override {
        if (accounts.empty()) return SecretEntries();
        const auto* api = loaded();
        if (!api) return unexpected(load_failure_);
        CallBatch batch(*api, timeout_);
        auto svc = open_service(*api, batch);
        if (!svc) return unexpected(std::move(svc).error());
        ServiceRef ref{*api, *svc};

        // The path of each account's entry, many looked up at once; an
        // account with entries in several places takes one of them, as a
        // single read does.
        std::vector<std::string> unlocked(accounts.size()), locked(accounts.size());
        std::optional<std::string> failure;
        const std::string service_text(service);
        for (std::size_t i = 0; i < accounts.size() && !failure; ++i) {
            start_search(*api, *svc, batch, service_text, accounts[i], failure,
                         [&, i](const PathList& open_paths, const PathList& locked_paths) {
                             if (open_paths.size() > 0) unlocked[i] = open_paths.v[0];
                             else if (locked_paths.size() > 0) locked[i] = locked_paths.v[0];
                         });
            if (!batch.wait_until_at_most(kBatchWindow - 1)) return unexpected(batch.timeout_text());
        }
        if (!batch.wait_until_at_most(0)) return unexpected(batch.timeout_text());
        if (failure) return unexpected(std::move(*failure));

        // Locked entries are unlocked together (the store may ask the user).
        if (auto refused = unlock_all(*api, *svc, batch, locked)) return unexpected(std::move(*refused));
        for (std::size_t i = 0; i < accounts.size(); ++i)
            if (!locked[i].empty()) unlocked[i] = std::move(locked[i]);

        // Their secrets in one call.
        std::vector<const gchar*> paths;
        for (const auto& path : unlocked)
            if (!path.empty()) paths.push_back(path.c_str());
        SecretEntries out;
        if (paths.empty()) return out;
        paths.push_back(nullptr);
        GHashTable* secrets = nullptr;
        api->secret_service_get_secrets_for_dbus_paths(
            *svc, paths.data(), batch.cancellable(), &CallBatch::on_ready,
            batch.start([&](GObject*, GAsyncResult* result) {
                GErrorPtr error{*api};
                secrets = api->secret_service_get_secrets_for_dbus_paths_finish(*svc, result, error.out());
                if (!secrets) failure = error_text(*api, error.e);
            }));
        if (!batch.wait_until_at_most(0)) return unexpected(batch.timeout_text());
        if (failure) return unexpected(std::move(*failure));
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            if (unlocked[i].empty()) continue;
            // An entry deleted meanwhile has no secret: it counts as missing.
            auto* value = static_cast<SecretValue*>(api->g_hash_table_lookup(secrets, unlocked[i].c_str()));
            if (!value) continue;
            gsize length = 0;
            const gchar* bytes = api->secret_value_get(value, &length);
            out.insert_or_assign(accounts[i], std::string(bytes ? bytes : "", bytes ? length : 0));
        }
        api->g_hash_table_unref(secrets);
        return out;
    }

    Result<void, SecretBatchFailure> write_new(std::string_view service,
                                               std::span<const SecretEntryWrite> entries) override {
        if (entries.empty()) return {};
        const auto* api = loaded();
        if (!api) return unexpected(SecretBatchFailure{0, load_failure_});
        auto collection = default_collection(*api);
        if (!collection) return unexpected(SecretBatchFailure{0, std::move(collection).error()});
        std::size_t first = 0;
        if (!*collection) {
            // No default collection yet: the first entry is stored the usual
            // way, which makes one.
            if (auto written = write(service, entries[0].account, entries[0].secret); !written)
                return unexpected(SecretBatchFailure{0, std::move(written).error()});
            first = 1;
            collection = default_collection(*api);
            if (!collection) return unexpected(SecretBatchFailure{1, std::move(collection).error()});
            if (!*collection) return SecretStore::write_new(service, entries.subspan(1));
        }

        CallBatch batch(*api, timeout_);
        auto svc = open_service(*api, batch);
        if (!svc) return unexpected(SecretBatchFailure{first, std::move(svc).error()});
        ServiceRef ref{*api, *svc};
        std::optional<SecretBatchFailure> failure;
        const std::string service_text(service);
        for (std::size_t i = first; i < entries.size() && !failure; ++i) {
            const auto& entry = entries[i];
            GHashTable* properties = api->g_hash_table_new_full(api->g_str_hash, api->g_str_equal, nullptr,
                                                               reinterpret_cast<GDestroyNotify>(api->g_variant_unref));
            const std::string label = fmt::format("Corvane Client: {}", entry.account);
            api->g_hash_table_insert(properties, const_cast<char*>("org.freedesktop.Secret.Item.Label"),
                                     api->g_variant_ref_sink(api->g_variant_new_string(label.c_str())));
            api->g_hash_table_insert(properties, const_cast<char*>("org.freedesktop.Secret.Item.Attributes"),
                                     api->g_variant_ref_sink(attribute_variant(*api, service_text, entry.account)));
            SecretValue* value = api->secret_value_new(entry.secret.data(), static_cast<gssize>(entry.secret.size()),
                                                       "text/plain");
            api->secret_service_create_item_dbus_path(
                *svc, (*collection)->c_str(), properties, value, SECRET_ITEM_CREATE_NONE, batch.cancellable(),
                &CallBatch::on_ready, batch.start([&, i](GObject*, GAsyncResult* result) {
                    GErrorPtr error{*api};
                    gchar* path = api->secret_service_create_item_dbus_path_finish(*svc, result, error.out());
                    if (path) api->g_free(path);
                    else if (!failure || i < failure->position) failure = SecretBatchFailure{i, error_text(*api, error.e)};
                }));
            api->secret_value_unref(value);
            api->g_hash_table_unref(properties);
            if (!batch.wait_until_at_most(kWriteWindow - 1)) return unexpected(SecretBatchFailure{i, batch.timeout_text()});
        }
        if (!batch.wait_until_at_most(0))
            return unexpected(SecretBatchFailure{failure ? failure->position : first, batch.timeout_text()});
        if (failure) return unexpected(std::move(*failure));
        return {};
    }

    Result<void, std::string> remove_all(std::string_view service, std::span<const std::string> accounts) override {
        if (accounts.empty()) return {};
        const auto* api = loaded();
        if (!api) return unexpected(load_failure_);
        CallBatch batch(*api, timeout_);
        auto svc = open_service(*api, batch);
        if (!svc) return unexpected(std::move(svc).error());
        ServiceRef ref{*api, *svc};
        std::optional<std::string> failure;
        const std::string service_text(service);
        // Each account's entries are looked up and deleted as their paths
        // come in, many at once.
        const auto remove_path = [&](const char* path) {
            api->secret_service_delete_item_dbus_path(
                *svc, path, batch.cancellable(), &CallBatch::on_ready,
                batch.start([&](GObject*, GAsyncResult* result) {
                    GErrorPtr error{*api};
                    if (!api->secret_service_delete_item_dbus_path_finish(*svc, result, error.out()) && !failure)
                        failure = error_text(*api, error.e);
                }));
        };
        for (const auto& account : accounts) {
            start_search(*api, *svc, batch, service_text, account, failure,
                         [&](const PathList& unlocked, const PathList& locked) {
                             for (const auto* list : {&unlocked, &locked})
                                 for (std::size_t i = 0; i < list->size(); ++i) remove_path(list->v[i]);
                         });
            if (!batch.wait_until_at_most(kWriteWindow - 1)) return unexpected(batch.timeout_text());
        }
        if (!batch.wait_until_at_most(0)) return unexpected(batch.timeout_text());
        if (failure) return unexpected(std::move(*failure));
        return {};
    }

private:
    // A NULL-terminated list of item paths from libsecret.
    struct PathList {
        const SecretServiceApi& api;
        gchar** v = nullptr;
        ~PathList() { api.g_strfreev(v); }
        std::size_t size() const {
            std::size_t n = 0;
            while (v && v[n]) ++n;
            return n;
        }
    };
    struct ServiceRef {
        const SecretServiceApi& api;
        SecretService* service;
        ~ServiceRef() { api.g_object_unref(service); }
    };

    // Starts the search for the entries of one account in the batch; `found`
    // gets their paths, unlocked and locked, and a failed search sets
    // `failure` unless it is set already.
    static void start_search(const SecretServiceApi& api, SecretService* svc, CallBatch& batch,
                             const std::string& service, const std::string& account,
                             std::optional<std::string>& failure,
                             std::function<void(const PathList& unlocked, const PathList& locked)> found) {
        const AttributeTable attrs{api, service, account};
        api.secret_service_search_for_dbus_paths(
            svc, corvane_schema(), attrs.get(), batch.cancellable(), &CallBatch::on_ready,
            batch.start([&api, svc, &failure, found = std::move(found)](GObject*, GAsyncResult* result) {
                GErrorPtr error{api};
                PathList unlocked{api}, locked{api};
                if (api.secret_service_search_for_dbus_paths_finish(svc, result, &unlocked.v, &locked.v, error.out()))
                    found(unlocked, locked);
                else if (!failure)
                    failure = error_text(api, error.e);
            }));
    }

    // Unlocks the items or collections of `paths` (empty ones skipped)
    // together; the store may ask the user. Gives why any of them stays
    // locked (an unlock prompt dismissed, or one that could not be shown,
    // as in a session without a display), or none when all are open: a
    // locked entry is never taken for a missing one.
    static std::optional<std::string> unlock_all(const SecretServiceApi& api, SecretService* svc, CallBatch& batch,
                                                 const std::vector<std::string>& paths) {
        std::vector<const gchar*> wanted;
        for (const auto& path : paths)
            if (!path.empty()) wanted.push_back(path.c_str());
        if (wanted.empty()) return std::nullopt;
        wanted.push_back(nullptr);
        std::optional<std::string> failure;
        std::set<std::string, std::less<>> opened;
        api.secret_service_unlock_dbus_paths(svc, wanted.data(), batch.cancellable(), &CallBatch::on_ready,
                                             batch.start([&](GObject*, GAsyncResult* result) {
                                                 GErrorPtr error{api};
                                                 PathList done{api};
                                                 (void)api.secret_service_unlock_dbus_paths_finish(svc, result, &done.v,
                                                                                                   error.out());
                                                 if (error.e) failure = error_text(api, error.e);
                                                 for (std::size_t i = 0; i < done.size(); ++i) opened.emplace(done.v[i]);
                                             }));
        if (!batch.wait_until_at_most(0)) return batch.timeout_text();
        if (failure) return failure;
        for (std::size_t i = 0; i + 1 < wanted.size(); ++i)
            if (!opened.contains(std::string_view(wanted[i]))) return std::string(kLocked);
        return std::nullopt;
    }

    // The service with an open session (for the secrets), from libsecret's
    // shared connection.
    Result<SecretService*, std::string> open_service(const SecretServiceApi& api, CallBatch& batch) {
        SecretService* svc = nullptr;
        std::optional<std::string> failure;
        api.secret_service_get(SECRET_SERVICE_OPEN_SESSION, batch.cancellable(), &CallBatch::on_ready,
                               batch.start([&](GObject*, GAsyncResult* result) {
                                   GErrorPtr error{api};
                                   svc = api.secret_service_get_finish(result, error.out());
                                   if (!svc) failure = error_text(api, error.e);
                               }));
        if (!batch.wait_until_at_most(0)) {
            if (svc) api.g_object_unref(svc);
            return unexpected(batch.timeout_text());
        }
        if (!svc) return unexpected(failure.value_or("unknown Secret Service error"));
        return svc;
    }

    // The path of the default collection, unlocked; none when there is none.
    // In a batch of its own, which ends before anything else is asked.
    Result<std::optional<std::string>, std::string> default_collection(const SecretServiceApi& api) {
        CallBatch batch(api, timeout_);
        auto opened = open_service(api, batch);
        if (!opened) return unexpected(std::move(opened).error());
        SecretService* const svc = *opened;
        ServiceRef ref{api, svc};
        std::optional<std::string> path;
        std::optional<std::string> failure;
        api.secret_service_read_alias_dbus_path(svc, "default", batch.cancellable(), &CallBatch::on_ready,
                                                batch.start([&](GObject*, GAsyncResult* result) {
                                                    GErrorPtr error{api};
                                                    gchar* found = api.secret_service_read_alias_dbus_path_finish(
                                                        svc, result, error.out());
                                                    if (found) {
                                                        path = found;
                                                        api.g_free(found);
                                                    } else if (error.e) {
                                                        failure = error_text(api, error.e);
                                                    }
                                                }));
        if (!batch.wait_until_at_most(0)) return unexpected(batch.timeout_text());
        if (failure) return unexpected(std::move(*failure));
        if (!path || *path == "/") return std::optional<std::string>();
        if (auto refused = unlock_all(api, svc, batch, {*path})) return unexpected(std::move(*refused));
        return path;
    }

    // The attributes of an entry as the Secret Service takes them, with the
    // schema's name as libsecret's own writes carry it.
    static GVariant* attribute_variant(const SecretServiceApi& api, const std::string& service,
                                       const std::string& account) {
        const std::pair<const char*, const char*> pairs[] = {
            {"service", service.c_str()}, {"account", account.c_str()}, {"xdg:schema", corvane_schema()->name}};
        GVariant* children[3];
        for (std::size_t i = 0; i < 3; ++i)
            children[i] = api.g_variant_new_dict_entry(api.g_variant_new_string(pairs[i].first),
                                                       api.g_variant_new_string(pairs[i].second));
        return api.g_variant_new_array(reinterpret_cast<const GVariantType*>("{ss}"), children, 3);
    }

    // The library's functions, loaded by the first operation of this store
    // (from any thread); null with load_failure_ set when they cannot be.
    const SecretServiceApi* loaded() {
        std::call_once(load_once_, [this] {
            auto api = load_secret_service_api(library_);
            if (api) api_ = std::move(*api);
            else load_failure_ = std::move(api).error();
        });
        return api_ ? &*api_ : nullptr;
    }

    std::string library_;
    std::chrono::milliseconds timeout_;
    std::once_flag load_once_;
    std::optional<SecretServiceApi> api_;
    std::string load_failure_;
};

}  // namespace

// ---- names and keys ---------------------------------------------------------------

std::string_view secret_category_name(SecretCategory category) {
    static constexpr std::array<std::string_view, 7> kNames = {"auth",       "proxy", "request_field", "collection",
                                                               "env",        "oauth2", "ai"};
    return kNames[static_cast<std::size_t>(category)];
}

std::string secret_account(SecretCategory category, std::string_view key, std::string_view field) {
    return fmt::format("{}:{}:{}", secret_category_name(category), key, field);
}

std::string request_secret_key(std::int64_t request_id, const std::optional<std::string>& keyring_revision) {
    return keyring_revision ? fmt::format("req_{}_{}", request_id, *keyring_revision) : fmt::format("req_{}", request_id);
}

std::string session_secret_key(std::string_view session_id) { return fmt::format("sess_{}", session_id); }

std::string collection_vars_secret_key(std::int64_t collection_id, const std::optional<std::string>& keyring_revision) {
    return keyring_revision ? fmt::format("col_vars_{}_{}", collection_id, *keyring_revision)
                            : fmt::format("col_vars_{}", collection_id);
}

std::string environment_secret_key(std::int64_t environment_id) { return fmt::format("env_{}", environment_id); }

std::string legacy_oauth2_request_key(std::int64_t collection_id, std::int64_t request_id) {
    return fmt::format("col_{}_{}", collection_id, request_id);
}

std::string legacy_oauth2_history_key(std::int64_t history_id) { return fmt::format("hist_{}", history_id); }

std::string ai_provider_secret_key(std::int64_t provider_id, std::string_view kind_label) {
    return fmt::format("provider-{}-{}", provider_id, kind_label);
}

std::string legacy_ai_provider_secret_key(std::string_view kind_label, std::string_view provider_name) {
    return fmt::format("{}_{}", kind_label, provider_name);
}

// ---- identifiers and placeholders ---------------------------------------------------

std::string new_secret_id() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // Without a secure generator no revision or placeholder can be made
        // safely; this cannot be recovered from.
        std::fputs("The secure random generator failed\n", stderr);
        std::abort();
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (const unsigned char b : bytes) {
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 0x0F]);
    }
    return id;
}

std::string make_secret_placeholder(std::string_view value, SecretFieldList& pending) {
    std::string id = new_secret_id();
    std::string placeholder = std::string(redact::kSecretFieldPrefix) + id;
    pending.emplace_back(std::move(id), std::string(value));
    return placeholder;
}

std::optional<std::string> SecretFieldIds::next() {
    const auto prefix = redact::kSecretFieldPrefix;
    while (pos_ < headers_.size() + params_.size()) {
        const auto& value = pos_ < headers_.size() ? headers_[pos_].second : params_[pos_ - headers_.size()].second;
        ++pos_;
        if (value.size() >= prefix.size() && value.starts_with(prefix)) return value.substr(prefix.size());
    }
    return std::nullopt;
}

std::vector<std::string> secret_field_ids(SecretFieldIds::Rows headers, SecretFieldIds::Rows params) {
    std::vector<std::string> out;
    SecretFieldIds it(headers, params);
    while (auto id = it.next()) out.push_back(std::move(*id));
    return out;
}

// ---- batches and snapshots ------------------------------------------------------

Result<SecretEntries, std::string> SecretStore::read_many(std::string_view service,
                                                         std::span<const std::string> accounts) {
    SecretEntries out;
    for (const auto& account : accounts) {
        auto value = read(service, account);
        if (!value) return unexpected(std::move(value).error());
        if (*value) out.insert_or_assign(account, std::move(**value));
    }
    return out;
}

Result<void, SecretBatchFailure> SecretStore::write_new(std::string_view service,
                                                        std::span<const SecretEntryWrite> entries) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (auto written = write(service, entries[i].account, entries[i].secret); !written)
            return unexpected(SecretBatchFailure{i, std::move(written).error()});
    return {};
}

Result<void, std::string> SecretStore::remove_all(std::string_view service, std::span<const std::string> accounts) {
    std::optional<std::string> first;
    for (const auto& account : accounts)
        if (auto removed = remove(service, account); !removed && !first) first = std::move(removed).error();
    if (first) return unexpected(std::move(*first));
    return {};
}

void SecretSnapshot::prefetch(std::span<const std::string> accounts) {
    const std::string service(kSecretServiceName);
    std::lock_guard lock(mutex_);
    std::vector<std::string> wanted;
    for (const auto& account : accounts)
        if (!known_.contains(Address{service, account})) wanted.push_back(account);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.empty()) return;
    auto found = inner_.read_many(service, wanted);
    for (auto& account : wanted) {
        Known known;
        if (!found) {
            known.failure = found.error();
        } else if (auto it = found->find(account); it != found->end()) {
            known.secret = std::move(it->second);
        }
        known_.insert_or_assign(Address{service, std::move(account)}, std::move(known));
    }
}

void SecretSnapshot::note(std::string_view service, std::string_view account, std::optional<std::string_view> secret) {
    Known known;
    if (secret) known.secret = std::string(*secret);
    known_.insert_or_assign(Address{std::string(service), std::string(account)}, std::move(known));
}

void SecretSnapshot::forget(std::string_view service, std::span<const std::string> accounts) {
    for (const auto& account : accounts)
        if (auto it = known_.find(Address{std::string(service), account}); it != known_.end()) known_.erase(it);
}

Result<void, std::string> SecretSnapshot::open_entry(std::string_view service, std::string_view account) {
    return inner_.open_entry(service, account);
}

Result<std::optional<std::string>, std::string> SecretSnapshot::read(std::string_view service,
                                                                    std::string_view account) {
    std::unique_lock lock(mutex_);
    if (auto it = known_.find(Address{std::string(service), std::string(account)}); it != known_.end()) {
        if (it->second.failure) return unexpected(*it->second.failure);
        return it->second.secret;
    }
    lock.unlock();
    return inner_.read(service, account);
}

Result<void, std::string> SecretSnapshot::write(std::string_view service, std::string_view account,
                                                std::string_view secret) {
    std::lock_guard lock(mutex_);
    auto written = inner_.write(service, account, secret);
    if (written) note(service, account, secret);
    else forget(service, std::array{std::string(account)});
    return written;
}

Result<bool, std::string> SecretSnapshot::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    auto removed = inner_.remove(service, account);
    if (removed) note(service, account, std::nullopt);
    else forget(service, std::array{std::string(account)});
    return removed;
}

Result<SecretEntries, std::string> SecretSnapshot::read_many(std::string_view service,
                                                             std::span<const std::string> accounts) {
    if (service == kSecretServiceName) prefetch(accounts);
    return SecretStore::read_many(service, accounts);
}

Result<void, SecretBatchFailure> SecretSnapshot::write_new(std::string_view service,
                                                           std::span<const SecretEntryWrite> entries) {
    std::lock_guard lock(mutex_);
    auto written = inner_.write_new(service, entries);
    for (const auto& e : entries) {
        // Which of a failed batch made it is not known: later reads ask again.
        if (written) note(service, e.account, e.secret);
        else forget(service, std::array{e.account});
    }
    return written;
}

Result<void, std::string> SecretSnapshot::remove_all(std::string_view service, std::span<const std::string> accounts) {
    std::lock_guard lock(mutex_);
    auto removed = inner_.remove_all(service, accounts);
    for (const auto& account : accounts) {
        if (removed) note(service, account, std::nullopt);
        else forget(service, std::array{account});
    }
    return removed;
}

// ---- stores -------------------------------------------------------------------

std::shared_ptr<SecretStore> make_secret_service_store(std::chrono::milliseconds timeout) {
    return make_secret_service_store(std::string(kSecretServiceLibrary), timeout);
}

std::shared_ptr<SecretStore> make_secret_service_store(std::string library, std::chrono::milliseconds timeout) {
    return std::make_shared<SecretServiceStore>(std::move(library), timeout);
}

// ---- entry operations -------------------------------------------------------------

AppResult<std::optional<std::string>> get_secret(SecretStore& s, SecretCategory category, std::string_view key,
                                                 std::string_view field) {
    const auto account = secret_account(category, key, field);
    if (auto entry = s.open_entry(kSecretServiceName, account); !entry)
        return err(AppError::io(fmt::format("Failed to create keyring entry '{}': {}", account, entry.error())));
    auto value = s.read(kSecretServiceName, account);
    if (!value) return err(AppError::io(fmt::format("Failed to read secret from keyring '{}': {}", account, value.error())));
    return std::move(*value);
}

AppResult<void> set_secret(SecretStore& s, SecretCategory category, std::string_view key, std::string_view field,
                           std::string_view value) {
    const auto account = secret_account(category, key, field);
    if (auto entry = s.open_entry(kSecretServiceName, account); !entry)
        return err(AppError::io(fmt::format("Failed to create keyring entry '{}': {}", account, entry.error())));
    if (auto written = s.write(kSecretServiceName, account, value); !written)
        return err(AppError::io(fmt::format("Failed to store secret in keyring '{}': {}", account, written.error())));
    LOG_DEBUG("Stored secret: category={}, field={}", secret_category_name(category), field);
    return {};
}

AppResult<bool> delete_secret(SecretStore& s, SecretCategory category, std::string_view key, std::string_view field) {
    const auto account = secret_account(category, key, field);
    if (auto entry = s.open_entry(kSecretServiceName, account); !entry)
        return err(AppError::io(fmt::format("Failed to create keyring entry '{}': {}", account, entry.error())));
    auto removed = s.remove(kSecretServiceName, account);
    if (!removed)
        return err(AppError::io(fmt::format("Failed to delete secret from keyring '{}': {}", account, removed.error())));
    if (*removed) LOG_DEBUG("Deleted secret: category={}, field={}", secret_category_name(category), field);
    return *removed;
}

// ---- batches under fresh keys ----------------------------------------------------------

Result<void, NewSecretsFailure> store_new_secrets(SecretStore& s, const std::vector<NewSecret>& entries) {
    if (entries.empty()) return {};
    std::vector<SecretEntryWrite> batch;
    batch.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        auto account = secret_account(e.category, e.key, e.field);
        if (auto entry = s.open_entry(kSecretServiceName, account); !entry)
            return unexpected(NewSecretsFailure{
                i, AppError::io(fmt::format("Failed to create keyring entry '{}': {}", account, entry.error()))});
        batch.push_back({std::move(account), e.value});
    }
    if (auto written = s.write_new(kSecretServiceName, batch); !written) {
        const auto& failure = written.error();
        const std::size_t position = std::min(failure.position, batch.size() - 1);
        return unexpected(NewSecretsFailure{
            position, AppError::io(fmt::format("Failed to store secret in keyring '{}': {}", batch[position].account,
                                               failure.message))});
    }
    for (const auto& e : entries) LOG_DEBUG("Stored secret: category={}, field={}", secret_category_name(e.category), e.field);
    return {};
}

void delete_new_secrets(SecretStore& s, const std::vector<NewSecret>& entries) {
    if (entries.empty()) return;
    std::vector<std::string> accounts;
    accounts.reserve(entries.size());
    for (const auto& e : entries) accounts.push_back(secret_account(e.category, e.key, e.field));
    if (auto removed = s.remove_all(kSecretServiceName, accounts); !removed)
        LOG_WARN("Failed to delete {} secrets written under new keys: {}", entries.size(), removed.error());
}

// ---- bulk operations -------------------------------------------------------------

SecretFieldsRead read_secret_fields_noting_failure(SecretStore& s, SecretCategory category, std::string_view key,
                                                   const std::vector<std::string>& fields) {
    SecretFieldsRead out;
    for (const auto& field : fields) {
        auto value = get_secret(s, category, key, field);
        if (!value) {
            LOG_WARN("Failed to read {} secret '{}' for '{}': {}", secret_category_name(category), field, key,
                     value.error().to_string());
            if (!out.failure) out.failure = std::move(value).error();
        } else if (*value && !(*value)->empty()) {
            out.values.emplace_back(field, std::move(**value));
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> read_secret_fields(SecretStore& s, SecretCategory category,
                                                                    std::string_view key,
                                                                    const std::vector<std::string>& fields) {
    return read_secret_fields_noting_failure(s, category, key, fields).values;
}

std::size_t store_secret_fields(SecretStore& s, SecretCategory category, std::string_view key,
                                const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::size_t failures = 0;
    for (const auto& [field, value] : pairs) {
        if (value.empty()) continue;
        if (auto stored = set_secret(s, category, key, field, value); !stored) {
            LOG_WARN("Failed to store {} secret '{}' for '{}': {}", secret_category_name(category), field, key,
                     stored.error().to_string());
            ++failures;
        }
    }
    return failures;
}

void delete_secret_fields(SecretStore& s, SecretCategory category, std::string_view key,
                          const std::vector<std::string>& fields) {
    for (const auto& field : fields) {
        if (auto deleted = delete_secret(s, category, key, field); !deleted) {
            LOG_WARN("Failed to delete {} secret '{}' for '{}': {}", secret_category_name(category), field, key,
                     deleted.error().to_string());
        }
    }
}

}  // namespace corvane_client::services
