// HAR 1.2 export of request history and of collections.
//
// The document is written with two-space indentation and every object's keys
// in ascending byte order. Besides the members the importer reads, requests
// and responses carry "headersSize" and "bodySize" (-1 where unknown) and
// entries an empty "cache", so the files pass HAR 1.2 validators. Writing
// cannot fail: text that is not valid UTF-8 is written with replacement
// characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/request.hpp"
#include "models/collection.hpp"

namespace corvane_client::export_ {

using HistoryPair = std::pair<models::HttpRequest, models::HttpResponse>;

// The variables of the environment a collection export fills in besides the
// collection's own (the window's active environment).
struct ExportEnvironment {
    models::NamedValues variables;  // secret variables hold an empty value
    std::vector<std::string> secret_keys;
};

// One entry per pair, in order; each entry's "startedDateTime" is the moment
// it was built (UTC, milliseconds). Every "url" is the URL as sent (see
// export_collection_har).
std::string export_history_har(const std::vector<HistoryPair>& pairs);

// One entry per saved request, in order, with the URL as sending makes it
// (the collection's and the environment's variables filled in, secret ones
// left as placeholders, the stored query parameters that it does not carry
// appended), a multipart body as its parameters, and a placeholder response
// (status 0, nothing received); the creator is "Corvane Client - {collection
// name}". The collection comes as an export gathers it, its secret
// variables emptied.
std::string export_collection_har(const models::Collection& collection,
                                  const std::vector<models::CollectionRequest>& requests,
                                  const ExportEnvironment* environment = nullptr);

// The "status" member of a response object under construction.
template <class Json>
void set_status_member(Json& object, std::uint16_t status) {
    object["status"] = status;
}

// The "headers" member as an array of [name, value] arrays, in list order.
template <class Json>
void set_headers_member(Json& object, const models::HeaderList& headers) {
    Json list = Json::array();
    for (const auto& [name, value] : headers) list.push_back(Json::array({name, value}));
    object["headers"] = std::move(list);
}

// The RFC 3339 form (milliseconds, in the date's own offset, "Z" for zero)
// of an RFC 2822 date-time such as "Wed, 21 Oct 2015 07:28:00 GMT"; none for
// any other text.
std::optional<std::string> rfc2822_to_rfc3339(std::string_view text);

}  // namespace corvane_client::export_
