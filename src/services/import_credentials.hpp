// The credentials an imported collection file carries in plain text in its
// requests' URLs, header rows and parameter rows, kept the way the request
// editor keeps them when it saves: a URL's user information becomes the
// request's Basic auth, and credential rows hold secret placeholders whose
// values go to the credential store ("request_field" entries). What cannot
// be kept (values inside bodies, scripts, values an export already
// replaced by "__redacted__") is listed so the user can enter it again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/database_collections.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

// When the request has no auth of its own, "user:password@" is removed from
// the authority of its URL (only a URL with "://") and the percent-decoded
// user and password become its Basic auth (auth_type and auth_data with the
// password, which the redaction later takes out): user information is never
// sent as written. Gives whether it did. Other user information is left to
// the redaction, which puts the marker in its place.
bool take_url_user_info(models::CollectionRequest& request);

// The credentials of a URL's query (a sensitive name with a literal value)
// stay where they stand: the spelling of each value gives way to a new
// secret placeholder, which sending replaces by that spelling again, so the
// URL goes out as written, empty pieces and all. The parameter row that
// repeats such a pair is dropped. The (identifier, spelling) pairs to store
// are added to `fields`, the values (as written and decoded) to `secrets`
// for the redaction to scrub elsewhere. A pair whose value an export
// replaced by "__redacted__" (or a placeholder of another store) cannot be
// sent: it leaves the URL for a parameter row that names it for the user
// to enter again.
void keep_url_query_credentials(models::CollectionRequest& request, SecretFieldList& fields,
                                std::vector<std::string>& secrets);

// A credential header or parameter row to keep: its position and value.
struct SecretRow {
    bool header = false;  // header row, else parameter row
    std::size_t index = 0;
    std::string value;
};
// The rows the redaction will take out and that the store can keep: a
// sensitive name and a literal value.
std::vector<SecretRow> secret_rows_to_keep(const models::CollectionRequest& request);
// After the redaction: each listed row gets a new secret placeholder; gives
// the (identifier, value) pairs to store under the request's key.
SecretFieldList put_secret_placeholders(models::CollectionRequest& request, const std::vector<SecretRow>& rows);

// The places of a request that hold "__redacted__", in the form
// "header X", "query parameter X", "body field X", "body", "URL",
// "scripts", "auth" or "network settings", each once, in that order
// (body fields in document order). `auth_redacted`: a secret of the
// request's auth was the marker before the redaction emptied it.
std::vector<std::string> fields_to_enter_again(const models::CollectionRequest& request, bool auth_redacted = false);
// "{name}: credentials not imported, enter them again: {fields}", none
// when no field is listed.
std::optional<std::string> enter_again_warning(std::string_view request_name, const std::vector<std::string>& fields);

}  // namespace corvane_client::services
