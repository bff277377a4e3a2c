/*
 * Reads and writes environments as single rows, with the variables and secret key names held as
 * JSON text in one column each.
 */
#include "persistence/database_environments.hpp"

namespace corvane_client::persistence {

// The indexes follow the column order of the SELECT in list_environments; change both together.
Environment map_environment_row(RowReader& r) {
    Environment e;
    e.id = r.i32(0);
    e.name = r.text(1);
    e.variables = r.named_values(2);
    e.default_endpoint = r.opt_text(3);
    e.secret_keys = r.strings(4);
    return e;
}

AppResult<std::vector<Environment>> list_environments(const Database& db) {
    return query_list(db, "SELECT id, name, variables, default_endpoint, secret_keys FROM environments ORDER BY id",
                      map_environment_row);
}

AppResult<void> update_environment(const Database& db, const Environment& e) {
    // Overwrites all four columns, so a caller changing one must pass the current values of the
    // others.
    return as_void(db.execute(
        "UPDATE environments SET name = ?1, variables = ?2, default_endpoint = ?3, secret_keys = ?4 WHERE id = ?5",
        e.name, named_values_to_json(e.variables), e.default_endpoint, strings_to_json(e.secret_keys), e.id));
}

AppResult<std::int32_t> insert_environment(const Database& db, std::string_view name) {
    // "[]" is the empty JSON array, which map_environment_row reads back as no variables and no
    // secret keys.
    auto inserted = db.execute("INSERT INTO environments (name, variables, secret_keys) VALUES (?1, ?2, ?3)", name,
                               std::string_view("[]"), std::string_view("[]"));
    if (!inserted) return err(std::move(inserted).error());
    // The rowid belongs to the connection's latest insert, so no other insert may come in between.
    return static_cast<std::int32_t>(db.last_insert_rowid());
}

AppResult<void> delete_environment_row(const Database& db, std::int32_t id) {
    return as_void(db.execute("DELETE FROM environments WHERE id = ?1", id));
}

}  // namespace corvane_client::persistence
