// The credential store on the Secret Service (freedesktop.org) through
// libsecret: the library loaded on first use, each call bounded in time
// (one at a time, or many at once on a private main context), and the
// store's operations and batches over them.
#include "services/secret_service_library.hpp"

// The batch calls of libsecret (item paths, sessions) are in its unstable part.
#define SECRET_API_SUBJECT_TO_CHANGE 1

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "common/text.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {
namespace {

// ---- the library ------------------------------------------------------------------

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

// ---- calls bounded in time ----------------------------------------------------------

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

// ---- the store ----------------------------------------------------------------------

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
        auto opened = open_batch();
        if (!opened) return unexpected(std::move(opened).error());
        auto& [api, batch, svc] = **opened;

        // The path of each account's entry, many looked up at once; an
        // account with entries in several places takes one of them, as a
        // single read does.
        std::vector<std::string> unlocked(accounts.size()), locked(accounts.size());
        std::optional<std::string> failure;
        const std::string service_text(service);
        for (std::size_t i = 0; i < accounts.size() && !failure; ++i) {
            start_search(*api, svc, batch, service_text, accounts[i], failure,
                         [&, i](const PathList& open_paths, const PathList& locked_paths) {
                             if (open_paths.size() > 0) unlocked[i] = open_paths.v[0];
                             else if (locked_paths.size() > 0) locked[i] = locked_paths.v[0];
                         });
            if (!batch.wait_until_at_most(kBatchWindow - 1)) return unexpected(batch.timeout_text());
        }
        if (!batch.wait_until_at_most(0)) return unexpected(batch.timeout_text());
        if (failure) return unexpected(std::move(*failure));

        // Locked entries are unlocked together (the store may ask the user).
        if (auto refused = unlock_all(*api, svc, batch, locked)) return unexpected(std::move(*refused));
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
            svc, paths.data(), batch.cancellable(), &CallBatch::on_ready,
            batch.start([&](GObject*, GAsyncResult* result) {
                GErrorPtr error{*api};
                secrets = api->secret_service_get_secrets_for_dbus_paths_finish(svc, result, error.out());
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

        auto opened = open_batch();
        if (!opened) return unexpected(SecretBatchFailure{first, std::move(opened).error()});
        CallBatch& batch = (*opened)->batch;
        SecretService* const svc = (*opened)->service;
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
                svc, (*collection)->c_str(), properties, value, SECRET_ITEM_CREATE_NONE, batch.cancellable(),
                &CallBatch::on_ready, batch.start([&, i](GObject*, GAsyncResult* result) {
                    GErrorPtr error{*api};
                    gchar* path = api->secret_service_create_item_dbus_path_finish(svc, result, error.out());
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
        auto opened = open_batch();
        if (!opened) return unexpected(std::move(opened).error());
        auto& [api, batch, svc] = **opened;
        std::optional<std::string> failure;
        const std::string service_text(service);
        // Each account's entries are looked up and deleted as their paths
        // come in, many at once.
        const auto remove_path = [&](const char* path) {
            api->secret_service_delete_item_dbus_path(
                svc, path, batch.cancellable(), &CallBatch::on_ready,
                batch.start([&](GObject*, GAsyncResult* result) {
                    GErrorPtr error{*api};
                    if (!api->secret_service_delete_item_dbus_path_finish(svc, result, error.out()) && !failure)
                        failure = error_text(*api, error.e);
                }));
        };
        for (const auto& account : accounts) {
            start_search(*api, svc, batch, service_text, account, failure,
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

    // A batch of calls together with the service they go to, opened for it;
    // the service is let go before the batch ends.
    struct OpenBatch {
        const SecretServiceApi* api;
        CallBatch batch;
        SecretService* service = nullptr;
        OpenBatch(const SecretServiceApi& a, std::chrono::milliseconds timeout) : api(&a), batch(a, timeout) {}
        ~OpenBatch() {
            if (service) api->g_object_unref(service);
        }
        OpenBatch(const OpenBatch&) = delete;
        OpenBatch& operator=(const OpenBatch&) = delete;
    };
    Result<std::unique_ptr<OpenBatch>, std::string> open_batch() {
        const auto* api = loaded();
        if (!api) return unexpected(load_failure_);
        auto out = std::make_unique<OpenBatch>(*api, timeout_);
        auto svc = open_service(*api, out->batch);
        if (!svc) return unexpected(std::move(svc).error());
        out->service = *svc;
        return out;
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

// ---- making one ----------------------------------------------------------------------

std::shared_ptr<SecretStore> make_secret_service_store(std::chrono::milliseconds timeout) {
    return make_secret_service_store(std::string(kSecretServiceLibrary), timeout);
}

std::shared_ptr<SecretStore> make_secret_service_store(std::string library, std::chrono::milliseconds timeout) {
    return std::make_shared<SecretServiceStore>(std::move(library), timeout);
}

}  // namespace corvane_client::services
