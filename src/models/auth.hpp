// Request authentication: the Auth union and the OAuth 2.0 settings with
// their token state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.hpp"

namespace corvane_client::models {

// The codec casts the position of the stored name to this enum, so the order must match its name
// list.
enum class ApiKeyLocation : std::uint8_t { Header, Query };

// Doubles as an index into the grant type names of the codec; keep both in the same order.
enum class OAuth2GrantType : std::uint8_t { AuthorizationCode, ClientCredentials, Implicit, DeviceCode };

// Where the OAuth 2.0 flow stands, with the text that goes with a finished or failed one. Equality
// covers the message, so two errors with different texts differ.
struct OAuth2Status {
    enum class Kind : std::uint8_t { Idle, Loading, Success, Error, AwaitingAuthorization };
    Kind kind = Kind::Idle;
    std::string message;  // Success and Error only

    // These makers leave the message empty for the kinds that have none. A message put there by
    // hand would be lost on writing.
    static OAuth2Status idle() { return {}; }
    static OAuth2Status loading() { return {Kind::Loading, {}}; }
    static OAuth2Status success(std::string m) { return {Kind::Success, std::move(m)}; }
    static OAuth2Status error(std::string m) { return {Kind::Error, std::move(m)}; }
    static OAuth2Status awaiting_authorization() { return {Kind::AwaitingAuthorization, {}}; }
    bool operator==(const OAuth2Status&) const = default;
};

// Holds the user's settings together with what the flow obtained, such as tokens and device codes.
// Equality covers both, so a new access token makes two otherwise equal configs, and the drafts
// holding them, unequal.
struct OAuth2Config {
    OAuth2GrantType grant_type = OAuth2GrantType::AuthorizationCode;
    std::string auth_url;
    std::string token_url;
    std::string device_auth_url;
    std::string client_id;
    std::string client_secret;
    std::string scopes;
    std::string redirect_uri;
    bool pkce_enabled = true;
    std::optional<std::string> pkce_verifier;
    std::string access_token;
    std::string refresh_token;
    // Kept as text; neither this type nor its codec checks the form.
    std::optional<std::string> token_expiry;
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    // A missing number is kept apart from 0.
    std::optional<std::uint64_t> device_code_expires_in;
    std::optional<std::uint64_t> device_code_interval;
    OAuth2Status status;
    bool auto_polling = false;

    bool operator==(const OAuth2Config&) const = default;
};

// A value held in its own allocation and copied deeply. Only a moved-from
// box is empty; it may be assigned to or destroyed.
template <class T>
class Box {
public:
    // Allocates at once, so a default-made box already holds a value.
    Box() : p_(std::make_unique<T>()) {}
    Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
    // Reads through the other box's pointer, so the source must not be moved-from.
    Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
    Box(Box&& o) noexcept = default;
    Box& operator=(const Box& o) {
        // The copy is made before the old value is released; if copying throws, this box keeps
        // what it had.
        if (this != &o) p_ = std::make_unique<T>(*o.p_);
        return *this;
    }
    Box& operator=(Box&& o) noexcept = default;
    // None of the accessors checks for an empty box, so using one after a move is undefined.
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    // Compares the values, not the pointers, so a copy equals its source.
    bool operator==(const Box& o) const { return *p_ == *o.p_; }

private:
    std::unique_ptr<T> p_;
};

// Exactly one kind of auth at a time, None by default. Assigning another kind drops the fields of
// the previous one.
struct Auth {
    struct None {
        bool operator==(const None&) const = default;
    };
    struct BearerToken {
        std::string token;
        bool operator==(const BearerToken&) const = default;
    };
    struct Basic {
        std::string user;
        std::string pass;
        bool operator==(const Basic&) const = default;
    };
    struct ApiKey {
        std::string key;
        std::string value;
        ApiKeyLocation location = ApiKeyLocation::Header;
        bool operator==(const ApiKey&) const = default;
    };
    struct Digest {
        std::string user;
        std::string pass;
        bool operator==(const Digest&) const = default;
    };
    // The config sits behind a pointer, so its many strings do not enlarge an Auth of another
    // kind.
    struct OAuth2 {
        Box<OAuth2Config> config;
        bool operator==(const OAuth2&) const = default;
    };

    // Variant order is the stored index.
    enum class Kind : std::uint8_t { None, BearerToken, Basic, ApiKey, Digest, OAuth2 };
    using Value = std::variant<None, BearerToken, Basic, ApiKey, Digest, OAuth2>;

    Value value;

    Auth() = default;
    // Lets a payload such as Auth::Basic be used where an Auth is expected. Auth itself is
    // excluded, or copying a non-const Auth would pick this template instead of the copy
    // constructor.
    template <class V>
        requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, Auth>)
    Auth(V&& v) : value(std::forward<V>(v)) {}

    // The cast holds because Kind and Value list the kinds in the same order.
    Kind kind() const { return static_cast<Kind>(value.index()); }
    // Null when another kind is held. The pointer is good only until `value` takes another kind.
    template <class V> V* get() { return std::get_if<V>(&value); }
    template <class V> const V* get() const { return std::get_if<V>(&value); }
    bool operator==(const Auth&) const = default;
};

// The variant names of Auth in stored order.
inline constexpr std::string_view kAuthVariantNames[] = {"None", "BearerToken", "Basic", "ApiKey", "Digest", "OAuth2"};

// Index of a variant name of Auth (exact, case-sensitive), or "unknown variant".
json::JResult<Auth::Kind> auth_variant_from_name(std::string_view name, json::Pos pos = {});

// Whole-text reader of a stored auth (the auth_data column and the like).
json::JResult<Auth> parse_auth_json(std::string_view text);

}  // namespace corvane_client::models

namespace corvane_client::json {

template <> struct Codec<models::ApiKeyLocation> {
    static JResult<models::ApiKeyLocation> read(const Value& v);
    static void write(Writer& w, models::ApiKeyLocation l);
};
template <> struct Codec<models::OAuth2GrantType> {
    static JResult<models::OAuth2GrantType> read(const Value& v);
    static void write(Writer& w, models::OAuth2GrantType g);
};
// A bare name, or for Success and Error an object such as {"Success":"text"}.
template <> struct Codec<models::OAuth2Status> {
    static JResult<models::OAuth2Status> read(const Value& v);
    static void write(Writer& w, const models::OAuth2Status& s);
};
template <> struct Codec<models::OAuth2Config> {
    static JResult<models::OAuth2Config> read(const Value& v);
    static void write(Writer& w, const models::OAuth2Config& c);
};
// "None" or {"Variant": content}.
template <> struct Codec<models::Auth> {
    static JResult<models::Auth> read(const Value& v);
    static void write(Writer& w, const models::Auth& a);
};

}  // namespace corvane_client::json
