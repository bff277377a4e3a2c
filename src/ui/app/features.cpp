/*
 * Builds the mock server page's rows from the stored configurations, and lets a failed collections
 * load go on as an empty list with the error logged.
 */
#include "ui/app/features.hpp"

#include "common/overloaded.hpp"

#include <algorithm>

#include "common/log.hpp"

namespace corvane_client::ui::app {

CORVANE_DEFINE_VALUE_COPY_MEMBERS(MockServerMessage);

static constexpr std::string_view kLogTarget = "corvane_client::ui::app";

std::vector<models::Collection> empty_collections_after_error(const AppError& error) {
    LOG_ERROR("Failed to refresh collections: {}", error.to_string());
    return {};
}

std::vector<MockServerRow> mock_server_rows(const std::vector<models::MockServerConfig>& servers) {
    std::vector<MockServerRow> rows;
    rows.reserve(servers.size());
    // Row order follows the input, and duplicates are kept.
    for (const auto& s : servers) rows.push_back(MockServerRow{s});
    return rows;
}

}  // namespace corvane_client::ui::app
