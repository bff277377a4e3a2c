// Reading the final response body under the size limit, binary detection,
// and the bounded stream of response events.
#include <algorithm>
#include <array>

#include "common/base64.hpp"
#include "common/text.hpp"
#include "http_client/engine.hpp"

namespace corvane_client::http_client {

namespace asio = boost::asio;

namespace {

// Each marker is looked up as a substring of the lower-cased content type, so an entry with a
// capital letter would never match. Prefix entries such as "image/" cover a whole family of types.
constexpr std::array<std::string_view, 12> kBinaryMarkers = {
    "image/",          "application/octet-stream", "application/pdf",          "application/protobuf",
    "application/gzip", "application/zip",         "application/wasm",         "audio/",
    "video/",          "font/",                    "application/x-executable", "application/x-sharedlib",
};

}  // namespace

bool is_binary_content_type(std::string_view content_type) {
    // A value with control or non-ASCII bytes counts as text. So does an empty one, which passes
    // this check but contains no marker.
    if (!is_visible_ascii(content_type)) return false;
    // Media types are case-insensitive: IMAGE/PNG is an image too.
    const std::string lower = text::ascii_lower(content_type);
    return std::any_of(kBinaryMarkers.begin(), kBinaryMarkers.end(),
                       [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

std::pair<ResponseStreamSender, ResponseStreamReceiver> make_response_stream(std::size_t capacity) {
    return make_bounded_channel<ResponseStreamEvent>(capacity);
}

std::pair<ResponseStreamSender, ResponseStreamReceiver> make_response_stream(const asio::any_io_executor&,
                                                                             std::size_t capacity) {
    return make_response_stream(capacity);
}

asio::awaitable<AppResult<void>> send_stream_event(const ResponseStreamSender& sender, ResponseStreamEvent event) {
    // Named first: GCC 12 mishandles co_await inside a condition.
    const bool sent = co_await sender.send(std::move(event));
    if (!sent) co_return err(AppError::http("Response consumer closed"));
    co_return AppResult<void>{};
}

void close_response_stream(const ResponseStreamSender& sender) { sender.close(); }

AppError transport_error(const detail::WireFailure& failure) { return AppError::http_transport(failure.error); }

// Collects the body piece by piece, keeping at most `max_body_size` bytes while `total` counts
// what arrived. With a limit of 10 and pieces of 6 and 8 bytes, 10 are stored, the second streamed
// chunk is cut to 4, `total` is 14 and the result is marked truncated.
asio::awaitable<AppResult<BodyOutcome>> read_response_body(detail::Exchange& response, const HeaderPairs& pairs,
                                                           std::uint64_t max_body_size,
                                                           const std::optional<ResponseStreamSender>& stream) {
    bool binary = false;
    for (const auto& [name, value] : pairs) {
        // The comparison is exact, so names must already be lower-case. Only the first such header
        // decides.
        if (name == "content-type") {
            binary = is_binary_content_type(value);
            break;
        }
    }
    // The status and headers go out before the body is read, so they are the first event the
    // consumer sees, for binary bodies too.
    if (stream) {
        // Named first: GCC 12 destroys braced temporaries in co_await twice.
        ResponseStreamEvent started{StreamStarted{response.status(), pairs}};
        auto sent = co_await send_stream_event(*stream, std::move(started));
        if (!sent) co_return err(std::move(sent).error());
    }
    const auto exact = response.exact_length();
    std::string stored;
    std::uint64_t total = 0;
    for (;;) {
        auto piece = co_await response.next_piece();
        if (!piece) co_return err(transport_error(piece.error()));
        if (!*piece) break;
        const std::string& data = **piece;
        if (data.empty()) continue;
        total += data.size();
        // This cannot wrap below zero: `stored` grows by at most `room` each time and so never
        // passes the limit.
        const auto room = max_body_size - stored.size();
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(room, data.size()));
        stored.append(data, 0, take);
        // Binary data is not streamed; it is returned only in the outcome, as Base64.
        if (take > 0 && stream && !binary) {
            ResponseStreamEvent chunk{StreamChunk{data.substr(0, take)}};
            auto sent = co_await send_stream_event(*stream, std::move(chunk));
            if (!sent) co_return err(std::move(sent).error());
        }
        if (total > max_body_size) break;
        // With the limit filled exactly and a known length that promises more, waiting for another
        // piece is pointless. Without a known length the loop must read on to learn whether
        // anything follows.
        if (stored.size() == max_body_size && exact && *exact > total) break;
    }
    BodyOutcome out;
    // Cutting at the limit can split a multi-byte character, and then otherwise valid text takes
    // the to_valid_utf8 path below.
    if (binary) {
        out.body = base64::encode(stored);
        out.encoding = models::BodyEncoding::Base64;
    } else {
        // A valid text (nearly every one) is kept in its own buffer.
        out.body = text::is_valid_utf8(stored) ? std::move(stored) : text::to_valid_utf8(stored);
        out.encoding = models::BodyEncoding::Text;
    }
    // With a limit of 10 and a known length of 25, reading stops at 10 bytes but the size is given
    // as 25. Without a known length the size is only what was received before stopping.
    out.size = exact && *exact > total ? *exact : total;
    out.truncated = total > max_body_size || (total == max_body_size && exact && *exact > total);
    co_return out;
}

}  // namespace corvane_client::http_client
