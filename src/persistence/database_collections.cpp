/*
 * Stores collections, their folders and their saved requests in SQLite, and lists requests in the
 * order of the folder tree. Each SELECT column list is paired by position with a row mapper. The
 * plain insert functions work out a revision or a place and hand over to their `_at` forms, which
 * write the row and return the record with its new id. Tree order is built in memory, from rows
 * already sorted by sort_order and the collection's folders. Savepoints enclose the two functions
 * whose statements must agree with each other: the request summaries and the swap of two places.
 */
#include "persistence/database_collections.hpp"
#include "persistence/collection_bulk.hpp"

#include <algorithm>
#include <random>
#include <unordered_map>

#include <fmt/format.h>

#include "persistence/parse_auth_type.hpp"
#include "common/redact.hpp"

namespace corvane_client::persistence {

namespace {

constexpr std::string_view kCollectionColumns =
    "SELECT id, name, description, sort_order, variables, secret_keys, keyring_revision FROM collections";
constexpr std::string_view kFolderColumns =
    "SELECT id, collection_id, name, parent_folder_id, sort_order FROM collection_folders";
// map_collection_request_row reads these fifteen columns by index, 0 to 14, and serves the list
// without bodies too. That is why the other list puts NULL at 7 and 13 instead of dropping the
// columns: every later index would shift.
constexpr std::string_view kRequestColumns =
    "SELECT id, collection_id, folder_id, name, method, url, headers, body, body_type, auth_type, auth_data, params, "
    "config_json, scripts, sort_order FROM collection_requests";

// The same columns without the body and the scripts (read as NULL).
constexpr std::string_view kRequestColumnsWithoutBodies =
    "SELECT id, collection_id, folder_id, name, method, url, headers, NULL, body_type, auth_type, auth_data, params, "
    "config_json, NULL, sort_order FROM collection_requests";

std::string sql(std::string_view select, std::string_view rest) { return fmt::format("{} {}", select, rest); }

// COALESCE(MAX(sort_order), 0) + 1 of a sibling query; 1 when it fails.
template <class... Args>
std::int32_t next_sort_order(const Database& db, std::string_view query, const Args&... args) {
    // The query must supply the COALESCE itself, since only the + 1 is done here. Siblings at 1, 2
    // and 5 give 6, so gaps are not filled; no siblings give 1.
    auto max = query_one(db, query, [](RowReader& r) { return r.i32(0); }, args...);
    if (!max || *max == INT32_MAX) return 1;  // a full range cannot grow: as for a failed read
    return *max + 1;
}

std::optional<std::int32_t> single_id(const Database& db, std::string_view query, std::int32_t collection_id,
                                      std::optional<std::int32_t> folder_id, std::int32_t sort_order) {
    // A failed query and a query without a row both end as none, so callers cannot tell an error
    // from a missing neighbour.
    auto id = query_optional(db, query, [](RowReader& r) { return r.i32(0); }, collection_id, folder_id, sort_order);
    if (!id) return std::nullopt;
    return *id;
}

}  // namespace

std::string new_keyring_revision() {
    // One generator per thread, seeded on that thread's first call: no lock is needed, and
    // random_device is read only once per thread.
    thread_local std::mt19937_64 rng = [] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }();
    std::uint64_t low = rng();
    std::uint64_t high = rng();
    // The zero padding gives each half 16 digits, so the text has 32 characters whatever the
    // numbers are. Without it different pairs could run together: high 0x1 with low 0x23 and high
    // 0x12 with low 0x3 would both give "123".
    return fmt::format("{:016x}{:016x}", high, low);
}

// ---- row readers ----------------------------------------------------------------

Collection map_collection_row(RowReader& r) {
    Collection c;
    c.id = r.i32(0);
    c.name = r.text(1);
    c.description = r.opt_text(2);
    c.sort_order = r.i32(3);
    c.variables = r.named_values(4);
    c.secret_keys = r.strings(5);
    c.keyring_revision = r.opt_text(6);
    return c;
}

CollectionFolder map_folder_row(RowReader& r) {
    CollectionFolder f;
    f.id = r.i32(0);
    f.collection_id = r.i32(1);
    f.name = r.text(2);
    f.parent_folder_id = r.opt_i32(3);
    f.sort_order = r.i32(4);
    return f;
}

CollectionRequest map_collection_request_row(RowReader& r) {
    CollectionRequest q;
    q.id = r.i32(0);
    q.collection_id = r.i32(1);
    q.folder_id = r.opt_i32(2);
    q.name = r.text(3);
    q.method = r.text(4);
    q.url = r.text(5);
    q.headers = r.named_values(6);
    // Rows from the list without bodies arrive here with NULL, so a none in body or scripts may
    // mean "not loaded". Such a record must not be stored as if it were the whole request.
    q.body = r.opt_text(7);
    q.body_type = models::parse_body_type(r.text(8));
    q.auth_type = parse_auth_type(r.text(9));
    q.auth_data = r.opt_text(10);
    q.params = r.named_values(11);
    q.config_json = r.opt_text(12);
    q.scripts = r.opt_text(13);
    q.sort_order = r.i32(14);
    return q;
}

// Advances the statement by one row. None has two meanings, told apart by `error`: still empty,
// the rows are at their end; set, the read failed. A caller must look at `error` once its loop is
// over.
std::optional<AuthMigrationRow> next_auth_migration_row(Statement& stmt, std::optional<AppError>& error) {
    // After a failure the statement is not stepped again, so the first error is the one that
    // stays.
    if (error) return std::nullopt;
    auto row = stmt.step();
    if (!row) {
        error = std::move(row).error();
        return std::nullopt;
    }
    if (!*row) return std::nullopt;
    RowReader r(stmt);
    // The members of a braced list are evaluated left to right. kAuthMigrationQuery has to deliver
    // its columns in this order and with these types.
    AuthMigrationRow m{r.i32(0), r.i32(1), r.text(2), r.text(3), r.opt_text(4)};
    // Column reads report their failure only here, so the row is checked before it is handed out;
    // otherwise a half-read row would pass for a good one.
    if (auto e = r.finish()) {
        error = std::move(*e);
        return std::nullopt;
    }
    return m;
}

AppResult<std::vector<AuthMigrationRow>> list_auth_migration_rows(const Database& db) {
    auto stmt = db.prepare(kAuthMigrationQuery);
    if (!stmt) return err(std::move(stmt).error());
    std::vector<AuthMigrationRow> rows;
    std::optional<AppError> error;
    while (auto row = next_auth_migration_row(*stmt, error)) rows.push_back(std::move(*row));
    // All or nothing: rows collected before the failure are dropped, so a partial list is never
    // taken for the whole table.
    if (error) return err(std::move(*error));
    return rows;
}

// ---- collections ----------------------------------------------------------------

AppResult<std::int32_t> next_collection_id(const Database& db) {
    // A forecast from the rows present, not a reservation: it holds only until the next insert.
    // Ids 1, 2 and 5 give 6, and once 5 is deleted the answer is 3. An empty table gives 1.
    return query_one(db, "SELECT COALESCE(MAX(id), 0) + 1 FROM collections", [](RowReader& r) { return r.i32(0); });
}

AppResult<std::vector<Collection>> list_collections(const Database& db) {
    return query_list(db, sql(kCollectionColumns, "ORDER BY sort_order, name"), map_collection_row);
}

AppResult<std::vector<std::pair<std::int32_t, std::size_t>>> count_collection_requests(const Database& db) {
    // GROUP BY yields no row for a collection without requests, so an id absent from the result
    // means a count of zero.
    return query_list(db, "SELECT collection_id, COUNT(*) FROM collection_requests GROUP BY collection_id",
                      [](RowReader& row) {
                          return std::pair<std::int32_t, std::size_t>(row.i32(0), static_cast<std::size_t>(row.i64(1)));
                      });
}

AppResult<std::optional<Collection>> get_collection(const Database& db, std::int32_t id) {
    return query_optional(db, sql(kCollectionColumns, "WHERE id = ?1"), map_collection_row, id);
}

AppResult<Collection> insert_collection(const Database& db, std::string_view name,
                                        const std::optional<std::string>& description) {
    return insert_collection_at(db, std::nullopt, name, description, new_keyring_revision());
}

AppResult<Collection> insert_collection_at(const Database& db, std::optional<std::int32_t> id, std::string_view name,
                                           const std::optional<std::string>& description, std::string keyring_revision) {
    Collection c;
    c.name = std::string(name);
    c.description = description;
    c.keyring_revision = std::move(keyring_revision);
    // An absent id is bound as NULL, for which SQLite picks the number itself when the column is
    // the INTEGER PRIMARY KEY. A given id is stored as it is, and the insert fails if it is
    // already taken. The two "[]" texts match the empty variables and secret_keys of the returned
    // record.
    auto r = db.execute(
        "INSERT INTO collections (name, description, variables, secret_keys, keyring_revision, id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        c.name, c.description, "[]", "[]", c.keyring_revision, id);
    if (!r) return err(std::move(r).error());
    // Right in both cases: the rowid is the given id or the one SQLite chose. It must be read
    // before another insert runs on this connection.
    c.id = static_cast<std::int32_t>(db.last_insert_rowid());
    // The statement leaves sort_order at its column default, 0; the record
    // says what was stored.
    c.sort_order = 0;
    return c;
}

// Writes name, description, variables and secret keys only. A changed sort_order or
// keyring_revision in `c` is not stored.
AppResult<void> update_collection(const Database& db, const Collection& c) {
    return as_void(db.execute("UPDATE collections SET name = ?1, description = ?2, variables = ?3, secret_keys = ?4 WHERE id = ?5",
                        c.name, c.description, named_values_to_json(c.variables), strings_to_json(c.secret_keys), c.id));
}

// ---- folders ----------------------------------------------------------------------

AppResult<std::vector<CollectionFolder>> list_collection_folders(const Database& db, std::int32_t collection_id) {
    return query_list(db, sql(kFolderColumns, "WHERE collection_id = ?1 ORDER BY sort_order, name"), map_folder_row,
                      collection_id);
}

AppResult<CollectionFolder> insert_collection_folder(const Database& db, std::int32_t collection_id,
                                                     std::string_view name, std::optional<std::int32_t> parent_folder_id) {
    // Folders are numbered separately under each parent. The query compares with IS because in SQL
    // NULL = NULL is not true: with "=" the folders at the top, whose parent is NULL, would not be
    // found, and each new one would get place 1.
    const std::int32_t sort_order = next_sort_order(
        db, "SELECT COALESCE(MAX(sort_order), 0) FROM collection_folders WHERE collection_id = ?1 AND parent_folder_id IS ?2",
        collection_id, parent_folder_id);
    return insert_collection_folder_at(db, collection_id, name, parent_folder_id, sort_order);
}

AppResult<CollectionFolder> insert_collection_folder_at(const Database& db, std::int32_t collection_id,
                                                        std::string_view name,
                                                        std::optional<std::int32_t> parent_folder_id,
                                                        std::int32_t sort_order) {
    CollectionFolder f;
    f.collection_id = collection_id;
    f.name = std::string(name);
    f.parent_folder_id = parent_folder_id;
    f.sort_order = sort_order;
    auto r = db.execute(
        "INSERT INTO collection_folders (collection_id, name, parent_folder_id, sort_order) VALUES (?1, ?2, ?3, ?4)",
        f.collection_id, f.name, f.parent_folder_id, f.sort_order);
    if (!r) return err(std::move(r).error());
    f.id = static_cast<std::int32_t>(db.last_insert_rowid());
    return f;
}

// ---- saved requests ----------------------------------------------------------------

AppResult<std::vector<CollectionRequest>> list_folder_requests(const Database& db, std::int32_t collection_id,
                                                              std::optional<std::int32_t> folder_id) {
    // Gives only the requests directly in the folder, not those of its sub-folders. Without a
    // folder, IS matches the NULL rows and gives the requests at the top of the collection.
    return query_list(db, sql(kRequestColumns, "WHERE collection_id = ?1 AND folder_id IS ?2 ORDER BY sort_order"),
                      map_collection_request_row, collection_id, folder_id);
}

AppResult<std::vector<CollectionRequest>> list_collection_requests(const Database& db, std::int32_t collection_id) {
    // The order comes from the ids alone: sorting whole rows would copy
    // every body through SQLite's sorter (a body may be hundreds of
    // megabytes).
    auto ids = query_list(db, "SELECT id FROM collection_requests WHERE collection_id = ?1 ORDER BY sort_order, id",
                          [](RowReader& r) { return r.i32(0); }, collection_id);
    if (!ids) return err(std::move(ids).error());
    // The id list carries the order, and the batched fetch keeps it. A request deleted between the
    // two reads is simply left out.
    return get_collection_requests(db, *ids);
}

AppResult<std::vector<RequestSummary>> list_collection_request_summaries(const Database& db,
                                                                         std::int32_t collection_id) {
    // The places (id, folder, order) come from the index over them; the
    // texts are the row's first columns, which stand before its body. Both
    // reads see the same rows.
    auto sp = Savepoint::begin(db, "request_summaries");
    if (!sp) return err(std::move(sp).error());
    // INDEXED BY is a demand, not a hint: if the index is dropped or renamed, or cannot serve the
    // query, SQLite refuses the statement instead of scanning the table, and this function returns
    // an error.
    auto places = query_list(
        db,
        "SELECT id, folder_id, sort_order FROM collection_requests INDEXED BY idx_collection_requests_sort "
        "WHERE collection_id = ?1 ORDER BY sort_order, id",
        [collection_id](RowReader& r) {
            RequestSummary q;
            q.id = r.i32(0);
            q.folder_id = r.opt_i32(1);
            q.collection_id = collection_id;
            q.sort_order = r.i32(2);
            return q;
        },
        collection_id);
    if (!places) return err(std::move(places).error());
    struct Texts {
        std::int32_t id = 0;
        std::string method, name, url;
    };
    auto texts = query_list(
        db, "SELECT id, method, name, url FROM collection_requests WHERE collection_id = ?1",
        [](RowReader& r) { return Texts{r.i32(0), r.text(1), r.text(2), r.text(3)}; }, collection_id);
    if (!texts) return err(std::move(texts).error());
    // Joins the two reads by id, from request id to position in `texts`. The second query can
    // therefore come in whatever order is cheapest, while `places` alone decides the order of the
    // result.
    std::unordered_map<std::int32_t, std::size_t> at;
    at.reserve(texts->size());
    for (std::size_t i = 0; i < texts->size(); ++i) at.emplace((*texts)[i].id, i);
    for (auto& q : *places) {
        auto it = at.find(q.id);
        if (it == at.end()) continue;
        // The texts are moved, not copied; this is sound because an id occurs once in each read.
        auto& t = (*texts)[it->second];
        q.method = std::move(t.method);
        q.name = std::move(t.name);
        q.url = std::move(t.url);
    }
    if (auto done = sp->commit(); !done) return err(std::move(done).error());
    return places;
}

AppResult<std::optional<CollectionRequest>> get_collection_request(const Database& db, std::int32_t id) {
    return query_optional(db, sql(kRequestColumns, "WHERE id = ?1"), map_collection_request_row, id);
}

AppResult<CollectionRequest> insert_collection_request(const Database& db, const NewCollectionRequest& n) {
    return insert_collection_request_at(
        db, n,
        next_sort_order(db, "SELECT COALESCE(MAX(sort_order), 0) FROM collection_requests WHERE collection_id = ?1",
                        n.collection_id));
}

AppResult<CollectionRequest> insert_collection_request_at(const Database& db, NewCollectionRequest n,
                                                          std::int32_t sort_order, std::optional<std::int32_t> id) {
    CollectionRequest q;
    q.collection_id = n.collection_id;
    q.folder_id = n.folder_id;
    q.name = std::move(n.name);
    q.method = std::move(n.method);
    q.url = std::move(n.url);
    // The one field that is not taken over as given. The filtered headers go into both the row and
    // the returned record, so the caller sees what was stored, which may differ from what it
    // passed in.
    q.headers = redact::storable_headers(n.headers);
    q.body = std::move(n.body);
    q.body_type = n.body_type;
    q.auth_type = n.auth_type;
    q.auth_data = std::move(n.auth_data);
    q.params = std::move(n.params);
    q.config_json = std::move(n.config_json);
    q.scripts = std::move(n.scripts);
    q.sort_order = sort_order;
    // As for collections, an absent id leaves the choice to SQLite. The order of the arguments
    // must follow the column list, with the id last as ?15.
    auto r = db.execute(
        "INSERT INTO collection_requests (collection_id, folder_id, name, method, url, headers, body, body_type, "
        "auth_type, auth_data, params, config_json, scripts, sort_order, id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
        q.collection_id, q.folder_id, q.name, q.method, q.url, named_values_to_json(q.headers), q.body,
        models::body_type_name(q.body_type), auth_type_name(q.auth_type), q.auth_data, named_values_to_json(q.params),
        q.config_json, q.scripts, q.sort_order, id);
    if (!r) return err(std::move(r).error());
    q.id = static_cast<std::int32_t>(db.last_insert_rowid());
    return q;
}

// Looks for the closest request on either side within the same folder. Among places 1, 4 and 9,
// the place 4 has the neighbours 1 and 9. Both comparisons are strict, so the request itself is
// not found, nor is another one that shares its place. At either end of the folder that side is
// none.
RequestNeighbours find_request_neighbours(const Database& db, std::int32_t collection_id,
                                          std::optional<std::int32_t> folder_id, std::int32_t sort_order) {
    RequestNeighbours n;
    n.previous = single_id(db,
                           "SELECT id FROM collection_requests WHERE collection_id = ?1 AND folder_id IS ?2 "
                           "AND sort_order < ?3 ORDER BY sort_order DESC LIMIT 1",
                           collection_id, folder_id, sort_order);
    n.next = single_id(db,
                       "SELECT id FROM collection_requests WHERE collection_id = ?1 AND folder_id IS ?2 "
                       "AND sort_order > ?3 ORDER BY sort_order ASC LIMIT 1",
                       collection_id, folder_id, sort_order);
    return n;
}

AppResult<void> swap_request_sort_order(const Database& db, std::int32_t a, std::int32_t b) {
    auto sp = Savepoint::begin(db, "swap_request_sort_order");
    if (!sp) return err(std::move(sp).error());
    auto read = [&](std::int32_t id) {
        return query_optional(db, "SELECT sort_order FROM collection_requests WHERE id = ?1",
                              [](RowReader& r) { return r.i32(0); }, id);
    };
    // Both places are read before either is written; reading b after writing a would be too late
    // if both ids named the same rows in a later change of this code. The outer result tells of a
    // failed read, the inner optional of a missing row.
    auto order_a = read(a);
    if (!order_a) return err(std::move(order_a).error());
    auto order_b = read(b);
    if (!order_b) return err(std::move(order_b).error());
    // Moving next to a row that is gone would give two requests one place.
    if (!*order_a || !*order_b) return sp->commit();
    constexpr std::string_view kUpdate = "UPDATE collection_requests SET sort_order = ?1 WHERE id = ?2";
    // The first star opens the result, the second the optional. With a at 3 and b at 7, a is
    // written as 7 and b as 3. An error returns before the commit, which is what makes the two
    // updates count together.
    if (auto r = db.execute(kUpdate, **order_b, a); !r) return err(std::move(r).error());
    if (auto r = db.execute(kUpdate, **order_a, b); !r) return err(std::move(r).error());
    return sp->commit();
}

namespace {

// None stands for the top of the collection.
using FolderKey = std::optional<std::int32_t>;
// The top needs a hash of its own because it has no id. If a folder id should hash to the same
// value, only speed suffers: the map still compares the keys themselves.
struct FolderKeyHash {
    std::size_t operator()(const FolderKey& k) const { return k ? std::hash<std::int64_t>{}(*k) : 0x9e3779b9u; }
};

// The rows of `rows` (in sort order) in run order: the top's first, then
// each folder's followed by its sub-folders, depth first. `folder_of`
// gives a row's folder.
template <class Row, class FolderOf>
AppResult<std::vector<Row>> in_tree_order(const Database& db, std::int32_t collection_id, std::vector<Row> rows,
                                          FolderOf folder_of) {
    auto folders = list_collection_folders(db, collection_id);
    if (!folders) return err(std::move(folders).error());
    std::unordered_map<FolderKey, std::vector<std::int32_t>, FolderKeyHash> children;
    // The folders arrive sorted by sort_order and name, so appending keeps the siblings of each
    // parent in that order.
    for (const auto& f : *folders) children[f.parent_folder_id].push_back(f.id);

    std::unordered_map<FolderKey, std::vector<Row>, FolderKeyHash> by_folder;
    // Appending keeps the incoming sort order within each folder; nothing is sorted again later.
    for (auto& q : rows) by_folder[folder_of(q)].push_back(std::move(q));

    std::vector<Row> out;
    // An explicit stack takes the place of recursion, so deeply nested folders do not use up the
    // call stack. The empty key, the top of the collection, is the starting point.
    std::vector<FolderKey> stack{FolderKey{}};
    while (!stack.empty()) {
        FolderKey key = stack.back();
        stack.pop_back();
        if (auto it = by_folder.find(key); it != by_folder.end()) {
            for (auto& q : it->second) out.push_back(std::move(q));
            by_folder.erase(it);
        }
        if (auto it = children.find(key); it != children.end()) {
            // Pushed in reverse because the last one pushed is visited first. With folders 1 and 2
            // at the top and 3 inside 1, the stack gets 2 then 1, and the visits run top, 1, 3, 2.
            for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) stack.push_back(FolderKey{*c});
            children.erase(it);
        }
    }
    // Only folders that can be reached from the top were visited. A row whose folder hangs under a
    // missing parent, or in a ring of parents, is not in the result, and no error reports it.
    return out;
}

}  // namespace

AppResult<std::vector<CollectionRequest>> list_requests_in_tree_order(const Database& db, std::int32_t collection_id) {
    // Loads the body of every request in the collection at once. Where that is too much,
    // list_request_ids_in_tree_order gives the same order from ids alone.
    auto requests = list_collection_requests(db, collection_id);
    if (!requests) return err(std::move(requests).error());
    return in_tree_order(db, collection_id, std::move(*requests),
                         [](const CollectionRequest& q) { return q.folder_id; });
}

AppResult<std::vector<CollectionRequest>> list_requests_without_bodies(const Database& db, std::int32_t collection_id) {
    // In id order, not in run order, and with body and scripts none even where the row has them.
    return query_list(db, sql(kRequestColumnsWithoutBodies, "WHERE collection_id = ?1 ORDER BY id"),
                      map_collection_request_row, collection_id);
}

AppResult<std::vector<std::int32_t>> list_request_ids_in_tree_order(const Database& db, std::int32_t collection_id) {
    using Row = std::pair<std::int32_t, FolderKey>;
    // Sorted by the same keys as list_collection_requests, so on unchanged data the ids come out
    // in the order of list_requests_in_tree_order. The requests can then be fetched a batch at a
    // time.
    auto rows = query_list(
        db, "SELECT id, folder_id FROM collection_requests WHERE collection_id = ?1 ORDER BY sort_order, id",
        [](RowReader& r) { return Row{r.i32(0), r.opt_i32(1)}; }, collection_id);
    if (!rows) return err(std::move(rows).error());
    auto ordered = in_tree_order(db, collection_id, std::move(*rows), [](const Row& row) { return row.second; });
    if (!ordered) return err(std::move(ordered).error());
    std::vector<std::int32_t> ids;
    ids.reserve(ordered->size());
    for (const auto& row : *ordered) ids.push_back(row.first);
    return ids;
}

AppResult<std::vector<RequestSummary>> list_request_summaries_in_tree_order(const Database& db,
                                                                           std::int32_t collection_id) {
    auto rows = list_collection_request_summaries(db, collection_id);
    if (!rows) return err(std::move(rows).error());
    return in_tree_order(db, collection_id, std::move(*rows), [](const RequestSummary& q) { return q.folder_id; });
}

AppResult<CollectionRequestReader> CollectionRequestReader::prepare(const Database& db) {
    // Builds a fixed number of numbered places, so one prepared statement serves batches of every
    // size up to kBatch. If kBatch were 3 the text would be "WHERE id IN (?1,?2,?3)".
    std::string where = "WHERE id IN (";
    for (std::size_t i = 0; i < kBatch; ++i) where += fmt::format("{}?{}", i == 0 ? "" : ",", i + 1);
    where += ")";
    auto stmt = db.prepare(sql(kRequestColumns, where));
    if (!stmt) return err(std::move(stmt).error());
    return CollectionRequestReader(std::move(*stmt));
}

AppResult<std::vector<CollectionRequest>> CollectionRequestReader::read(std::span<const std::int32_t> ids) {
    // More ids than places could not all be bound, so the call is refused before the statement is
    // touched.
    if (ids.size() > kBatch) return err(AppError::validation("Too many saved requests asked for at once"));
    std::vector<CollectionRequest> out;
    if (ids.empty()) return out;
    // The places of a short batch stay unbound (NULL), which no id equals.
    stmt_.reset();
    // A reset in SQLite keeps the bound values. Without this line a short batch after a full one
    // would still match ids left over from the earlier batch.
    stmt_.clear_bindings();
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (auto bound = stmt_.bind(static_cast<int>(i + 1), ids[i]); !bound) return err(std::move(bound).error());
    auto rows = collect_rows(stmt_, map_collection_request_row, static_cast<std::size_t>(-1));
    // Done before the error check, so it happens on both paths: a SELECT that has not been run to
    // its end or reset keeps its read transaction open.
    stmt_.reset();
    if (!rows) return err(std::move(rows).error());
    // The rows come in the table's order: put them in the order asked for.
    out.reserve(rows->size());
    for (const std::int32_t id : ids) {
        // A linear search per id is enough, as neither list exceeds kBatch. Ids without a row are
        // skipped. The ids should be distinct: a row is moved out on its first match, and a
        // repeated id would meet the same row again.
        auto it = std::find_if(rows->begin(), rows->end(), [id](const CollectionRequest& q) { return q.id == id; });
        if (it != rows->end()) out.push_back(std::move(*it));
    }
    return out;
}

AppResult<std::vector<CollectionRequest>> get_collection_requests(const Database& db,
                                                                  std::span<const std::int32_t> ids) {
    std::vector<CollectionRequest> out;
    if (ids.empty()) return out;
    auto reader = CollectionRequestReader::prepare(db);
    if (!reader) return err(std::move(reader).error());
    out.reserve(ids.size());
    // The statement is prepared once and reused for each slice. If kBatch were 100, then 250 ids
    // would be read as 100, 100 and 50; the min keeps the last slice inside the span. Since
    // missing ids are left out, results must be matched by id and not by position.
    for (std::size_t first = 0; first < ids.size(); first += CollectionRequestReader::kBatch) {
        auto batch = reader->read(ids.subspan(first, std::min(CollectionRequestReader::kBatch, ids.size() - first)));
        if (!batch) return err(std::move(batch).error());
        for (auto& q : *batch) out.push_back(std::move(q));
    }
    return out;
}

// ---- single-row changes -----------------------------------------------------------

AppResult<void> delete_collection_row(const Database& db, std::int32_t collection_id) {
    // Names the collections table only. What happens to the folders and requests of the collection
    // is decided by the foreign keys of the schema, not here.
    return as_void(db.execute("DELETE FROM collections WHERE id = ?1", collection_id));
}

AppResult<void> delete_collection_folder_row(const Database& db, std::int32_t folder_id) {
    return as_void(db.execute("DELETE FROM collection_folders WHERE id = ?1", folder_id));
}

AppResult<void> delete_collection_request_row(const Database& db, std::int32_t request_id) {
    return as_void(db.execute("DELETE FROM collection_requests WHERE id = ?1", request_id));
}

// As in the other single-row changes that return no value, the number of changed rows is dropped:
// an id without a row counts as success.
AppResult<void> rename_collection_folder(const Database& db, std::int32_t folder_id, std::string_view name) {
    return as_void(db.execute("UPDATE collection_folders SET name = ?1 WHERE id = ?2", name, folder_id));
}

AppResult<void> rename_collection_request(const Database& db, std::int32_t request_id, std::string_view name) {
    return as_void(db.execute("UPDATE collection_requests SET name = ?1 WHERE id = ?2", name, request_id));
}

// Writes the place as given, without looking at the siblings; keeping places distinct is up to the
// caller.
AppResult<void> set_collection_folder_sort_order(const Database& db, std::int32_t folder_id, std::int32_t sort_order) {
    return as_void(db.execute("UPDATE collection_folders SET sort_order = ?1 WHERE id = ?2", sort_order, folder_id));
}

AppResult<void> set_collection_request_sort_order(const Database& db, std::int32_t request_id,
                                                  std::int32_t sort_order) {
    return as_void(db.execute("UPDATE collection_requests SET sort_order = ?1 WHERE id = ?2", sort_order, request_id));
}

AppResult<bool> replace_request_auth_data(const Database& db, std::int32_t request_id, std::string_view expected,
                                          std::string_view auth_data) {
    // Compare and set in one statement: the new text is written only if the row still holds
    // `expected`, so a change made since the caller read it is not overwritten.
    auto changed = db.execute("UPDATE collection_requests SET auth_data = ?1 WHERE id = ?2 AND auth_data = ?3",
                              auth_data, request_id, expected);
    if (!changed) return err(std::move(changed).error());
    // False means nothing was written: the row is gone, its text differs, or its auth_data is
    // NULL, which equals no text. A failed statement is an error instead.
    return *changed > 0;
}

AppResult<std::vector<std::pair<std::int32_t, std::string>>> list_request_config_rows(const Database& db) {
    auto stmt = db.prepare("SELECT id, config_json FROM collection_requests WHERE config_json IS NOT NULL");
    if (!stmt) return err(std::move(stmt).error());
    std::vector<std::pair<std::int32_t, std::string>> rows;
    while (true) {
        // A failed read is no end of the table: the rows after it would be
        // taken for done.
        auto step = stmt->step();
        if (!step) return err(std::move(step).error());
        if (!*step) break;
        RowReader r(*stmt);
        auto id = r.i32(0);
        auto text = r.text(1);
        // A row whose columns cannot be read is passed over and the loop goes on, unlike a failed
        // step, which ends the whole call. The check comes before the row is stored, so no
        // half-read text enters the list.
        if (r.finish()) continue;
        rows.emplace_back(id, std::move(text));
    }
    return rows;
}

AppResult<void> set_request_config_json(const Database& db, std::int32_t request_id, std::string_view config_json) {
    return as_void(db.execute("UPDATE collection_requests SET config_json = ?1 WHERE id = ?2", config_json, request_id));
}

AppResult<std::optional<std::int32_t>> find_collection_id_by_name(const Database& db, std::string_view name) {
    // Relies on the id being the first of the collection columns. The query sets no order, so if
    // several collections share the name, which of their ids comes back is not fixed.
    return query_optional(db, sql(kCollectionColumns, "WHERE name = ?1"), [](RowReader& row) { return row.i32(0); },
                          name);
}

}  // namespace corvane_client::persistence
