// The background work of a request tab's send. Each task ends in exactly
// one message and reports its failures in it: the read of the saved
// request's collection, the pre-request phase and the response
// preparation on the blocking pool, the send that runs the post-response
// script after it, the streamed send that feeds the tab's response stream,
// and the history writer. The database work opens a connection of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "persistence/database.hpp"
#include "services/history_service.hpp"
#include "services/request_execution.hpp"
#include "services/response_preparation.hpp"
#include "ui/update/message.hpp"
#include "ui/handlers/namespaces.hpp"

namespace corvane_client::ui::handlers::http_request {

inline constexpr std::string_view kPreparationWorkerStopped = "Response preparation worker stopped";

// What the network part of a send needs, whichever way it goes.
struct SendJob {
    services::PreparedRequest prepared;
    services::SendRoute route;
    std::uint64_t request_id = 0;
    ResultStamp stamp;
    BlockingPool* pool = nullptr;  // the window's, for the post-response script
};

// The collection of a saved request; none when its row is gone or the
// database cannot be read.
std::optional<std::int32_t> saved_request_collection_id(const persistence::Database& db, std::int32_t saved_request_id);

// The same read on a connection of the job's own to the database file,
// as the history writer makes it (the window's connection stays on the
// window's thread): `SendCollectionFound` with `start` handed back.
AppTask send_collection_task(std::filesystem::path database_path, std::int32_t saved_request_id,
                             std::uint64_t request_id, ResultStamp stamp, std::shared_ptr<const SendStart> start);

// The pre-request phase: `PreRequestFinished` with the prepared request
// completed, or `SendFinished` with "Pre-request script worker stopped".
AppTask pre_request_task(services::PreparedRequest prepared, std::uint64_t request_id, ResultStamp stamp);

// Sends, then runs the post-response script on the blocking pool:
// `SendFinished` with the script lines and the response, or with the
// scrubbed error of a send that failed (no script then).
AppTask send_with_post_script_task(SendJob job);

// The send without post-response script, spawned on `executor`: its events
// go into the bounded stream, the last one carrying the scrubbed result.
AbortHandle spawn_streamed_send(const boost::asio::any_io_executor& executor, SendJob job,
                                http_client::ResponseStreamSender sender);

// The shown form of a response, and its history texts too when
// `with_history` (no database file whose row a background task could
// write): `ResponsePrepared`.
AppTask prepare_response_task(std::vector<std::string> lines, std::uint64_t request_id, ResultStamp stamp,
                              models::HttpResponse response, std::optional<std::string> request_json,
                              std::vector<std::string> secrets, bool with_history);

// The history texts of a prepared response: those it carries, else made now.
services::HistoryTexts history_texts_of(const services::PreparedResponse& prepared,
                                        std::span<const std::string> secrets,
                                        const std::optional<std::string>& request_json);

// Makes the history texts of a shown response and writes its row through
// the history writer: `HistorySaved`.
AppTask write_history_task(services::HistoryWriteInput input, std::shared_ptr<const services::PreparedResponse> prepared,
                           std::vector<std::string> secrets, std::optional<std::string> request_json);

}  // namespace corvane_client::ui::handlers::http_request
