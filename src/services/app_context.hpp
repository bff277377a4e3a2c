// The application context: what the parts of the running program share.
//
// The program entry creates exactly one (the console runner when it starts,
// the window at its boot) and lends it by reference to whatever needs one of
// its members; nothing of it is process-wide. Tests build their own, with an
// in-memory credential store (tests/support) and a database of their own.
//
// The console runner:
//     auto ctx = services::open_app_context(path, services::make_secret_service_store(),
//                                           runtime.get_executor());
// The window's boot (the file, or the in-memory fallback with its notice):
//     auto opened = persistence::open_app_database();
//     services::AppContext ctx(std::move(opened.db), services::make_secret_service_store(),
//                              runtime.get_executor(), opened.path);
//     ui::Runtime runtime_for_tasks{ctx.executor, ctx.pool};
//
// The entry keeps the runtime (its threads) itself and lets the context go
// before it stops the runtime.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>

#include "common/app_error.hpp"
#include "common/blocking_pool.hpp"
#include "cookie/cookie.hpp"
#include "http_client/client.hpp"
#include "persistence/database.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

struct AppContext {
    // Takes the opened database (schema created); starts with an empty
    // client cache, an empty cookie jar and an idle blocking pool.
    // `secrets` must not be null.
    AppContext(persistence::Database database, std::shared_ptr<SecretStore> secrets,
               boost::asio::any_io_executor executor, std::optional<std::filesystem::path> database_path = std::nullopt);
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;
    // Members go in reverse order: the pool first waits for the blocking
    // jobs that are running (queued ones are dropped), then the rest.
    ~AppContext() = default;

    // The program's database connection. Opened without SQLite's
    // per-connection mutex: one thread at a time.
    persistence::Database db;
    // The file behind `db`; none for an in-memory database (the window's
    // fallback, tests).
    std::optional<std::filesystem::path> db_path;
    // The credential store: the Secret Service in the program, an
    // in-memory store in tests. Never null.
    std::shared_ptr<SecretStore> secrets;
    // Clients built for particular network settings, shared by the
    // session's sends (locked inside; any thread).
    http_client::ClientCache clients;
    // The session's cookie jar (the window fills it from the database).
    // The command line's commands use fresh jars and caches of their own.
    cookie::SharedJar cookies;
    // Blocking work (scripts, other CPU-bound or blocking jobs) off the
    // runtime's threads.
    BlockingPool pool;
    // The executor of the program's one asynchronous runtime.
    boost::asio::any_io_executor executor;

    SecretStore& secret_store() const { return *secrets; }
};

// The console runner's context: the database file at `path` opened (created
// if missing), its schema created, its side files checked and the
// credential-store work of stopped programs finished. The failure
// of opening is returned as it is; a schema failure as AppError::Database
// "Failed to initialize schema of {path}: {cause}".
AppResult<std::unique_ptr<AppContext>> open_app_context(const std::filesystem::path& path,
                                                        std::shared_ptr<SecretStore> secrets,
                                                        boost::asio::any_io_executor executor);

}  // namespace corvane_client::services
