#include "services/secret_store.hpp"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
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
    X(secret_password_lookupv) X(secret_password_lookup_binary_finish) X(secret_password_storev_binary)     \
    X(secret_password_store_finish) X(secret_password_clearv) X(secret_password_clear_finish)              \
    X(secret_value_new) X(secret_value_get) X(secret_value_unref) X(g_error_free) X(g_main_context_new)      \
    X(g_main_context_unref) X(g_main_context_push_thread_default) X(g_main_context_pop_thread_default)       \
    X(g_main_context_iteration) X(g_timeout_source_new) X(g_source_set_callback) X(g_source_attach)          \
    X(g_source_destroy) X(g_source_unref) X(g_hash_table_new) X(g_hash_table_insert) X(g_hash_table_unref)   \
    X(g_str_hash) X(g_str_equal) X(g_object_ref) X(g_object_unref) X(g_cancellable_new) X(g_cancellable_cancel)   \
    X(g_io_error_quark) X(g_dbus_error_quark)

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
    if (error->domain == api.g_io_error_quark()) return error->code != G_IO_ERROR_CANCELLED;
    if (error->domain != api.g_dbus_error_quark()) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED: return true;
        default: return error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED && error->code <= G_DBUS_ERROR_SPAWN_FILE_INVALID;
    }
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
        if (timed_out_) {
            return fmt::format("the Secret Service did not answer within {} s (is the keyring locked?)",
                               (timeout_.count() + 999) / 1000);
        }
        if (!error || !error->message) return "unknown Secret Service error";
        if (means_no_service(state_->api, error)) return fmt::format("{}{}", kNotAvailable, error->message);
        return error->message;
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
        const auto* api = loaded();
        if (!api) return unexpected(load_failure_);
        const AttributeTable attrs{*api, std::string(service), std::string(account)};
        BoundedCall call(*api, timeout_);
        api->secret_password_lookupv(corvane_schema(), attrs.get(), call.cancellable(), &BoundedCall::on_ready,
                                     call.callback_data());
        GAsyncResult* result = call.wait();
        if (!result) return unexpected(call.failure(nullptr));
        GErrorPtr error{*api};
        SecretValue* value = api->secret_password_lookup_binary_finish(result, error.out());
        if (error.e || call.timed_out()) {
            if (value) api->secret_value_unref(value);
            return unexpected(call.failure(error.e));
        }
        if (!value) return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = api->secret_value_get(value, &length);
        std::optional<std::string> secret(std::in_place, bytes ? bytes : "", bytes ? length : 0);
        api->secret_value_unref(value);
        return secret;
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

private:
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

// ---- bulk operations -------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> read_secret_fields(SecretStore& s, SecretCategory category,
                                                                    std::string_view key,
                                                                    const std::vector<std::string>& fields) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& field : fields) {
        auto value = get_secret(s, category, key, field);
        if (!value) {
            LOG_WARN("Failed to read {} secret '{}' for '{}': {}", secret_category_name(category), field, key,
                     value.error().to_string());
        } else if (*value && !(*value)->empty()) {
            out.emplace_back(field, std::move(**value));
        }
    }
    return out;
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
