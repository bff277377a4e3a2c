// The start of the window: the state built from the database, eagerly, on
// the main thread before the window opens.
#pragma once

#include <memory>

#include "common/blocking_pool.hpp"
#include "services/secret_store.hpp"

#include <filesystem>
#include <functional>

#include <boost/asio/any_io_executor.hpp>

#include "common/app_error.hpp"
#include "data/oauth2_authorization.hpp"
#include "ui/app/state.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

// What the window takes from its surroundings. Everything that reaches the
// database file, the credential store or the HTTP client goes through
// here, so that the one application context of the core can take its place.
struct ShellContext {
    // The database file (its folder created): the standard one by default.
    std::function<AppResult<std::filesystem::path>()> database_path;
    // The runtime that background work of the window runs on.
    boost::asio::any_io_executor executor;
    // The credential store: the Secret Service in the program, an
    // in-memory store in tests. Never null.
    std::shared_ptr<services::SecretStore> secrets;
    // The pool for blocking work of the window's tasks (scripts); it
    // outlives the state.
    BlockingPool* pool = nullptr;
    // Opens OAuth 2.0 pages in the browser; empty: xdg-open.
    data::oauth2::BrowserLauncher browser = {};
    // Builds the window's shared HTTP client.
    std::function<AppResult<http_client::HttpClient>(const models::RequestConfig&, http_client::SystemProxy)>
        build_http_client = [](const models::RequestConfig& config, http_client::SystemProxy system_proxy) {
            return http_client::build_http_client(config, system_proxy);
        };
};

// The standard database path on this executor.
ShellContext default_shell_context(boost::asio::any_io_executor executor);

// Opens the database (or the in-memory fallback), runs the one-time
// migrations and the history scrub, loads everything, builds the first
// request tab, the HTTP client and the cookie jar. Boot starts no task.
AppState boot_app(const ShellContext& context);

}  // namespace corvane_client::ui::app
