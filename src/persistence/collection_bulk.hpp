// Collection rows in bulk: the inserts of an import, which brings its own
// order, and the reads of a long run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "persistence/database_collections.hpp"

namespace corvane_client::persistence {

// As insert_collection_request and insert_collection_folder, at the given
// sort_order: no look at the siblings. The request's texts move into the
// result (a body is not copied). `id`: the row's id when the caller has set
// one aside; none: the next free one.
AppResult<CollectionRequest> insert_collection_request_at(const Database& db, NewCollectionRequest request,
                                                          std::int32_t sort_order,
                                                          std::optional<std::int32_t> id = std::nullopt);
// As insert_collection, with the id (none: the next free one) and the
// keyring revision chosen by the caller.
AppResult<Collection> insert_collection_at(const Database& db, std::optional<std::int32_t> id, std::string_view name,
                                           const std::optional<std::string>& description, std::string keyring_revision);
AppResult<CollectionFolder> insert_collection_folder_at(const Database& db, std::int32_t collection_id,
                                                        std::string_view name,
                                                        std::optional<std::int32_t> parent_folder_id,
                                                        std::int32_t sort_order);

// The requests of a collection without their bodies and scripts (what
// names their credential-store entries), in id order.
AppResult<std::vector<CollectionRequest>> list_requests_without_bodies(const Database& db, std::int32_t collection_id);
// The ids of list_requests_in_tree_order, in its order, without reading the
// requests themselves.
AppResult<std::vector<std::int32_t>> list_request_ids_in_tree_order(const Database& db, std::int32_t collection_id);
// The summaries of list_requests_in_tree_order, in its order.
AppResult<std::vector<RequestSummary>> list_request_summaries_in_tree_order(const Database& db,
                                                                           std::int32_t collection_id);
// The requests with these ids, in the order of `ids`; an id without a row
// is left out.
AppResult<std::vector<CollectionRequest>> get_collection_requests(const Database& db,
                                                                  std::span<const std::int32_t> ids);

// The same reads a batch at a time through one statement, prepared once
// and used again for every batch (a long run reads thousands of batches).
class CollectionRequestReader {
public:
    // The most ids one read takes.
    static constexpr std::size_t kBatch = 50;

    static AppResult<CollectionRequestReader> prepare(const Database& db);

    // As get_collection_requests, for at most kBatch ids.
    AppResult<std::vector<CollectionRequest>> read(std::span<const std::int32_t> ids);

private:
    explicit CollectionRequestReader(Statement stmt) : stmt_(std::move(stmt)) {}
    Statement stmt_;
};

}  // namespace corvane_client::persistence
