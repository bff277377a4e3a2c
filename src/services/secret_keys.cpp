// The names of the credential store's entries: the account of an entry,
// the key forms of the records that own secrets, and the fresh identifiers
// of keyring revisions and secret placeholders.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "common/redact.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

// ---- names and keys ---------------------------------------------------------------

std::string_view secret_category_name(SecretCategory category) {
    // Indexed by the enumerator's number, so the order must follow SecretCategory. The names are
    // part of the stored accounts: with one changed, existing entries would no longer be found.
    static constexpr std::array<std::string_view, 7> kNames = {"auth",       "proxy", "request_field", "collection",
                                                               "env",        "oauth2", "ai"};
    return kNames[static_cast<std::size_t>(category)];
}

// Category "auth", key "req_7" and field "f" give "auth:req_7:f". The parts are joined without
// escaping.
std::string secret_account(SecretCategory category, std::string_view key, std::string_view field) {
    return fmt::format("{}:{}:{}", secret_category_name(category), key, field);
}

// Request 7 gives "req_7", or "req_7_ab" under revision "ab". A new revision therefore names new
// entries and leaves those of the old one untouched.
std::string request_secret_key(std::int64_t request_id, const std::optional<std::string>& keyring_revision) {
    return keyring_revision ? fmt::format("req_{}_{}", request_id, *keyring_revision) : fmt::format("req_{}", request_id);
}

std::string session_secret_key(std::string_view session_id) { return fmt::format("sess_{}", session_id); }

// Collection 3 gives "col_vars_3", or "col_vars_3_ab" under revision "ab".
std::string collection_vars_secret_key(std::int64_t collection_id, const std::optional<std::string>& keyring_revision) {
    return keyring_revision ? fmt::format("col_vars_{}_{}", collection_id, *keyring_revision)
                            : fmt::format("col_vars_{}", collection_id);
}

std::string environment_secret_key(std::int64_t environment_id) { return fmt::format("env_{}", environment_id); }

// The collection comes first: collection 3 and request 7 give "col_3_7". The auth migration reads
// OAuth2 secrets under this form.
std::string legacy_oauth2_request_key(std::int64_t collection_id, std::int64_t request_id) {
    return fmt::format("col_{}_{}", collection_id, request_id);
}

std::string legacy_oauth2_history_key(std::int64_t history_id) { return fmt::format("hist_{}", history_id); }

std::string ai_provider_secret_key(std::int64_t provider_id, std::string_view kind_label) {
    return fmt::format("provider-{}-{}", provider_id, kind_label);
}

// Built from the provider's name instead of its id, so it changes when the name does.
std::string legacy_ai_provider_secret_key(std::string_view kind_label, std::string_view provider_name) {
    return fmt::format("{}_{}", kind_label, provider_name);
}

// ---- identifiers and placeholders ---------------------------------------------------

std::string new_secret_id() {
    // 16 random bytes give 32 hex digits, the length url_secret_fields looks for.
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
        // High half first, in lower case: the byte 0x3A becomes "3a". url_secret_fields does not
        // accept upper-case digits.
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 0x0F]);
    }
    return id;
}

// Stores nothing itself: the id and the value are added to pending for the caller to write, and
// the returned text takes the value's place. The placeholder is built before the id is moved into
// the list.
std::string make_secret_placeholder(std::string_view value, SecretFieldList& pending) {
    std::string id = new_secret_id();
    std::string placeholder = std::string(redact::kSecretFieldPrefix) + id;
    pending.emplace_back(std::move(id), std::string(value));
    return placeholder;
}

// One position runs over the headers and then the parameters: with two headers, position 3 is the
// second parameter. Values without the prefix are skipped, and the end of both lists gives
// nullopt.
std::optional<std::string> SecretFieldIds::next() {
    const auto prefix = redact::kSecretFieldPrefix;
    while (pos_ < headers_.size() + params_.size()) {
        const auto& value = pos_ < headers_.size() ? headers_[pos_].second : params_[pos_ - headers_.size()].second;
        // Advanced before the test, so that the next call starts after a match instead of finding
        // it again.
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

// Finds placeholders inside a longer text, where nothing marks their end, so the id must be
// exactly 32 lower-case hex digits. Near the end of the URL substr gives a shorter piece, which
// the size test rejects.
std::vector<UrlSecretField> url_secret_fields(std::string_view url) {
    constexpr std::size_t kIdLength = 32;
    const auto prefix = redact::kSecretFieldPrefix;
    std::vector<UrlSecretField> out;
    // The search resumes one character further on, so a prefix without a valid id does not hide a
    // placeholder that follows it.
    for (std::size_t at = url.find(prefix); at != std::string_view::npos; at = url.find(prefix, at + 1)) {
        const std::string_view id = url.substr(at + prefix.size(), kIdLength);
        if (id.size() == kIdLength && std::all_of(id.begin(), id.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
            }))
            out.push_back({at, std::string(id)});
    }
    return out;
}

std::vector<std::string> url_secret_field_ids(std::string_view url) {
    std::vector<std::string> out;
    for (auto& field : url_secret_fields(url)) out.push_back(std::move(field.id));
    return out;
}

}  // namespace corvane_client::services
