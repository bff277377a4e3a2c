// Making a collection free of credentials before it leaves the database
// (export) or enters it (import): secret variables marked and emptied,
// auth, proxy and header secrets taken out, and every secret text found
// replaced by "__redacted__" wherever else it occurs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "persistence/database_collections.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

// One collection with its folders and saved requests, as a collection
// file holds them.
struct CollectionParts {
    models::Collection& collection;
    std::vector<models::CollectionFolder>& folders;
    std::vector<models::CollectionRequest>& requests;
};

// A header or parameter row name that marks its value as a credential: a
// credential header name (any case) or a sensitive parameter name.
bool is_sensitive_row_name(std::string_view name);
// A credential value that redaction takes out: not empty, not the marker and
// not a preserved value ("{{name}}", "Bearer {{name}}", a secret placeholder).
bool is_takeable_secret(std::string_view value);

// The scrub of a whole collection, whose secrets one request brings and
// whose other texts (names, values of other requests) are data: a secret
// of kScrubAnywhereBytes or more as redact::scrub_secret_values takes it
// out, wherever it stands; a shorter one (3 bytes at least) only where it
// (or its JSON-escaped or percent-encoded form) stands as a whole text or
// as a whole piece between delimiters ("=", "&", "/", ";", ",", blanks,
// quotes, and the "?" and "#" that end a URL's path and query), never from
// inside a word.
inline constexpr std::size_t kScrubAnywhereBytes = 8;
std::string scrub_secret_pieces(std::string_view text, const std::vector<std::string>& secrets);

// Appends to secret_keys every variable that a request uses in a
// credential position ("{{name}}", "Bearer {{name}}", "Basic {{name}}").
void mark_secret_collection_variables(models::Collection& collection, const std::vector<models::CollectionRequest>& requests);

// Redacts in place and returns the secret texts found, longest first. With
// a `store` the credential store is read (never written) so that
// secrets living there are scrubbed as well. On an error the parts are
// left partly redacted.
// `known`: secret texts found before (an import's query credentials), also
// scrubbed.
AppResult<std::vector<std::string>> redact_collection_file(CollectionParts file, SecretStore* store,
                                                           std::vector<std::string> known = {});

}  // namespace corvane_client::services
