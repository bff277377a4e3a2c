/*
 * Reads and writes Auth and its OAuth 2.0 settings as JSON, with a variant stored either as its
 * bare name or as an object whose one key is the name. Reading splits name from content, turns the
 * name into an enum value, checks that the content has the shape this variant needs and then reads
 * the payload; the first error met is handed up as a failed JResult. Writing mirrors this, and the
 * Auth codec hands its nested parts to the codecs of their own types. Names and enum values are
 * tied together by position, so each name table must keep the order of its enum.
 */
#include "models/auth.hpp"

#include "models/json_variants.hpp"

namespace corvane_client::models {

// The position in kAuthVariantNames is cast straight to Kind: "ApiKey" stands at index 3, which is
// Kind::ApiKey. Reordering one without the other would read stored auths as the wrong kind.
json::JResult<Auth::Kind> auth_variant_from_name(std::string_view name, json::Pos pos) {
    for (std::size_t i = 0; i < std::size(kAuthVariantNames); ++i)
        if (kAuthVariantNames[i] == name) return static_cast<Auth::Kind>(i);
    // The error carries the full list of accepted names and the position the caller passed in.
    return json::fail(json::unknown_variant(
        name, std::vector<std::string_view>(std::begin(kAuthVariantNames), std::end(kAuthVariantNames)), pos));
}

json::JResult<Auth> parse_auth_json(std::string_view text) { return json::from_text<Auth>(text); }

}  // namespace corvane_client::models

namespace corvane_client::json {

using namespace corvane_client::models;

namespace {

// In the order of OAuth2GrantType. Reading casts an index to the enum and writing does the
// reverse, so a new grant type needs the same place in both.
constexpr std::string_view kGrantTypeNames[] = {"AuthorizationCode", "ClientCredentials", "Implicit", "DeviceCode"};
// In the order of OAuth2Status::Kind, for the same reason.
constexpr std::string_view kStatusNames[] = {"Idle", "Loading", "Success", "Error", "AwaitingAuthorization"};

// The array size is deduced from the argument, so a longer table needs no change here. The views
// point to string literals and stay valid after the return.
template <std::size_t N>
std::vector<std::string_view> names_of(const std::string_view (&names)[N]) {
    return {std::begin(names), std::end(names)};
}

// The user/pass payload of Basic and Digest.
template <class Payload>
JResult<Payload> read_credentials(const Value& v, const char* expected) {
    // Works for any payload with `user` and `pass` members. The results of the two reads are not
    // looked at one by one; finish() reports the failure, so `out` counts only after it.
    Payload out;
    RecordReader r(v, expected, {"user", "pass"});
    r.required("user", out.user);
    r.required("pass", out.pass);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

// Gives {"Basic":{"user":"u","pass":"p"}} for the variant "Basic". The first end_object closes the
// payload, the second the object around it.
void write_credentials(Writer& w, std::string_view variant, const std::string& user, const std::string& pass) {
    w.begin_object();
    w.key(variant).begin_object();
    w.key("user").string(user);
    w.key("pass").string(pass);
    w.end_object();
    w.end_object();
}

}  // namespace

JResult<ApiKeyLocation> Codec<ApiKeyLocation>::read(const Value& v) {
    // The list follows the enum: Header is 0 and Query is 1, which the cast below relies on.
    auto index = detail::read_unit_enum(v, "ApiKeyLocation", {"Header", "Query"});
    if (!index) return fail(std::move(index).error());
    return static_cast<ApiKeyLocation>(*index);
}

void Codec<ApiKeyLocation>::write(Writer& w, ApiKeyLocation l) {
    write_unit_variant(w, l == ApiKeyLocation::Header ? "Header" : "Query");
}

JResult<OAuth2GrantType> Codec<OAuth2GrantType>::read(const Value& v) {
    auto index = detail::read_unit_enum(v, "OAuth2GrantType", names_of(kGrantTypeNames));
    if (!index) return fail(std::move(index).error());
    return static_cast<OAuth2GrantType>(*index);
}

void Codec<OAuth2GrantType>::write(Writer& w, OAuth2GrantType g) {
    write_unit_variant(w, kGrantTypeNames[static_cast<std::size_t>(g)]);
}

JResult<OAuth2Status> Codec<OAuth2Status>::read(const Value& v) {
    // The plain unit reader used for the other enums does not fit, because Success and Error carry
    // a text.
    auto ref = read_external_variant(v, "OAuth2Status");
    if (!ref) return fail(std::move(ref).error());
    auto index = detail::variant_index(*ref, names_of(kStatusNames));
    if (!index) return fail(std::move(index).error());
    const auto kind = static_cast<OAuth2Status::Kind>(*index);
    // These two need content: {"Error":"denied"} becomes kind Error with the message denied. The
    // other kinds must come without any, so "Idle" gives an empty message.
    if (kind == OAuth2Status::Kind::Success || kind == OAuth2Status::Kind::Error) {
        if (auto e = expect_content(*ref, "newtype variant")) return fail(std::move(*e));
        auto message = Codec<std::string>::read(*ref->content);
        if (!message) return fail(std::move(message).error());
        return OAuth2Status{kind, std::move(*message)};
    }
    if (auto e = expect_unit(*ref)) return fail(std::move(*e));
    return OAuth2Status{kind, {}};
}

void Codec<OAuth2Status>::write(Writer& w, const OAuth2Status& s) {
    const auto name = kStatusNames[static_cast<std::size_t>(s.kind)];
    // Has to name the same two kinds as the reader, or a written status would not read back. A
    // message set on another kind is not written.
    if (s.kind == OAuth2Status::Kind::Success || s.kind == OAuth2Status::Kind::Error) {
        w.begin_object();
        w.key(name).string(s.message);
        w.end_object();
    } else {
        write_unit_variant(w, name);
    }
}

JResult<OAuth2Config> Codec<OAuth2Config>::read(const Value& v) {
    OAuth2Config out;
    // A new field needs its name in this list, a read call below and a matching key in write().
    RecordReader r(v, "struct OAuth2Config",
                   {"grant_type", "auth_url", "token_url", "device_auth_url", "client_id", "client_secret",
                    "scopes", "redirect_uri", "pkce_enabled", "pkce_verifier", "access_token", "refresh_token",
                    "token_expiry", "device_code", "user_code", "verification_uri", "device_code_expires_in",
                    "device_code_interval", "status", "auto_polling"});
    r.required("grant_type", out.grant_type);
    r.required("auth_url", out.auth_url);
    r.required("token_url", out.token_url);
    r.required("device_auth_url", out.device_auth_url);
    r.required("client_id", out.client_id);
    r.required("client_secret", out.client_secret);
    r.required("scopes", out.scopes);
    r.required("redirect_uri", out.redirect_uri);
    r.required("pkce_enabled", out.pkce_enabled);
    // The fields read with `optional` are the std::optional members; the rest, apart from
    // auto_polling, are required even when their text is empty.
    r.optional("pkce_verifier", out.pkce_verifier);
    r.required("access_token", out.access_token);
    r.required("refresh_token", out.refresh_token);
    r.optional("token_expiry", out.token_expiry);
    r.required("device_code", out.device_code);
    r.required("user_code", out.user_code);
    r.required("verification_uri", out.verification_uri);
    r.optional("device_code_expires_in", out.device_code_expires_in);
    r.optional("device_code_interval", out.device_code_interval);
    r.required("status", out.status);
    // The one field read with `defaulted`; its member initializer is false.
    r.defaulted("auto_polling", out.auto_polling);
    // Errors from the reads above come out here, so the config must not be returned before this
    // check.
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

// Keys are written in the order in which the reader lists them. Empty texts are written too, since
// the reader requires their keys.
void Codec<OAuth2Config>::write(Writer& w, const OAuth2Config& c) {
    w.begin_object();
    w.key("grant_type");
    json::write(w, c.grant_type);
    w.key("auth_url").string(c.auth_url);
    w.key("token_url").string(c.token_url);
    w.key("device_auth_url").string(c.device_auth_url);
    w.key("client_id").string(c.client_id);
    w.key("client_secret").string(c.client_secret);
    w.key("scopes").string(c.scopes);
    w.key("redirect_uri").string(c.redirect_uri);
    w.key("pkce_enabled").boolean(c.pkce_enabled);
    w.key("pkce_verifier");
    // Optional members go through json::write, which picks the form for a missing value, as they
    // have no single Writer call here.
    json::write(w, c.pkce_verifier);
    w.key("access_token").string(c.access_token);
    w.key("refresh_token").string(c.refresh_token);
    w.key("token_expiry");
    json::write(w, c.token_expiry);
    w.key("device_code").string(c.device_code);
    w.key("user_code").string(c.user_code);
    w.key("verification_uri").string(c.verification_uri);
    w.key("device_code_expires_in");
    json::write(w, c.device_code_expires_in);
    w.key("device_code_interval");
    json::write(w, c.device_code_interval);
    w.key("status");
    // Written by the status codec, so this value may be a bare name or an object.
    json::write(w, c.status);
    w.key("auto_polling").boolean(c.auto_polling);
    w.end_object();
}

JResult<Auth> Codec<Auth>::read(const Value& v) {
    auto ref = read_external_variant(v, "Auth");
    if (!ref) return fail(std::move(ref).error());
    // The end position of the name goes along, so that an unknown variant is reported at its place
    // in the text.
    auto kind = auth_variant_from_name(ref->name, ref->name_end);
    if (!kind) return fail(std::move(kind).error());
    switch (*kind) {
        case Auth::Kind::None:
            // None is accepted only without content.
            if (auto e = expect_unit(*ref)) return fail(std::move(*e));
            return Auth{};
        case Auth::Kind::BearerToken: {
            if (auto e = expect_content(*ref, "newtype variant")) return fail(std::move(*e));
            auto token = Codec<std::string>::read(*ref->content);
            if (!token) return fail(std::move(token).error());
            return Auth{Auth::BearerToken{std::move(*token)}};
        }
        case Auth::Kind::Basic: {
            if (auto e = expect_content(*ref, "struct variant")) return fail(std::move(*e));
            // Basic and Digest share the payload layout but are separate types, so the template
            // argument decides which kind of auth results.
            auto basic = read_credentials<Auth::Basic>(*ref->content, "struct variant Auth::Basic");
            if (!basic) return fail(std::move(basic).error());
            return Auth{std::move(*basic)};
        }
        case Auth::Kind::Digest: {
            if (auto e = expect_content(*ref, "struct variant")) return fail(std::move(*e));
            auto digest = read_credentials<Auth::Digest>(*ref->content, "struct variant Auth::Digest");
            if (!digest) return fail(std::move(digest).error());
            return Auth{std::move(*digest)};
        }
        case Auth::Kind::ApiKey: {
            if (auto e = expect_content(*ref, "struct variant")) return fail(std::move(*e));
            Auth::ApiKey out;
            RecordReader r(*ref->content, "struct variant Auth::ApiKey", {"key", "value", "location"});
            r.required("key", out.key);
            r.required("value", out.value);
            // The location is required, although the member has a default of Header.
            r.required("location", out.location);
            if (auto e = r.finish()) return fail(std::move(*e));
            return Auth{std::move(out)};
        }
        case Auth::Kind::OAuth2: {
            if (auto e = expect_content(*ref, "newtype variant")) return fail(std::move(*e));
            auto config = Codec<OAuth2Config>::read(*ref->content);
            if (!config) return fail(std::move(config).error());
            // The config moves into a Box, which gives it its own allocation inside the auth.
            return Auth{Auth::OAuth2{std::move(*config)}};
        }
    }
    // Each Kind returns from its own case, so no name that passed the lookup gets here; the line
    // gives the function a value on its last path.
    return Auth{};
}

void Codec<Auth>::write(Writer& w, const Auth& a) {
    // One overload per alternative of Auth::Value: a new kind of auth does not compile until it
    // has one here. The variant names are spelled out and must match kAuthVariantNames, which the
    // reader searches.
    struct Visitor {
        Writer& w;
        void operator()(const Auth::None&) const { write_unit_variant(w, "None"); }
        void operator()(const Auth::BearerToken& b) const {
            w.begin_object();
            w.key("BearerToken").string(b.token);
            w.end_object();
        }
        void operator()(const Auth::Basic& b) const { write_credentials(w, "Basic", b.user, b.pass); }
        void operator()(const Auth::Digest& d) const { write_credentials(w, "Digest", d.user, d.pass); }
        void operator()(const Auth::ApiKey& k) const {
            w.begin_object();
            w.key("ApiKey").begin_object();
            w.key("key").string(k.key);
            w.key("value").string(k.value);
            // The location is a unit variant, so it appears as the bare name "Header" or "Query".
            w.key("location");
            json::write(w, k.location);
            w.end_object();
            w.end_object();
        }
        void operator()(const Auth::OAuth2& o) const {
            w.begin_object();
            w.key("OAuth2");
            // Dereferences the Box, so the auth must not be one whose config was moved away.
            json::write(w, *o.config);
            w.end_object();
        }
    };
    std::visit(Visitor{w}, a.value);
}

}  // namespace corvane_client::json
