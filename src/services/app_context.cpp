/*
 * Builds the shared context and, for the console, prepares its database first: open, create the
 * schema, check the side files, finish leftover credential work. A failure in the first two steps
 * returns early and no context is made; the last two cannot stop it, as nothing they return is
 * looked at here.
 */
#include "services/app_context.hpp"

#include <utility>

#include "services/credential_journal.hpp"

namespace corvane_client::services {

AppContext::AppContext(persistence::Database database, std::shared_ptr<SecretStore> secret_store,
                       boost::asio::any_io_executor runtime_executor,
                       std::optional<std::filesystem::path> database_path)
    : db(std::move(database)),
      db_path(std::move(database_path)),
      secrets(std::move(secret_store)),
      cookies(cookie::make_shared_jar()),
      executor(std::move(runtime_executor)) {}

AppResult<std::unique_ptr<AppContext>> open_app_context(const std::filesystem::path& path,
                                                        std::shared_ptr<SecretStore> secrets,
                                                        boost::asio::any_io_executor executor) {
    auto opened = persistence::open_database(path);
    if (!opened) return err(std::move(opened).error());
    if (auto schema = persistence::init_schema(*opened); !schema)
        return err(AppError::database("Failed to initialize schema of " + path.string() + ": " + schema.error().to_string()));
    persistence::check_db_side_files(path);
    // What a stopped import or delete left in the credential store goes
    // before the command looks at anything.
    finish_left_over_credential_work(*opened, *secrets);
    // The steps above still use the database and the store, so both are moved only here.
    return std::make_unique<AppContext>(std::move(*opened), std::move(secrets), std::move(executor), path);
}

}  // namespace corvane_client::services
