// The HTTP side of the provider clients: the one HTTP client they share,
// sending a provider request on it, and the answer's body as a stream of
// pieces under the read time-out. Provider traffic never follows
// redirects, takes no cookies and none of the request tabs' settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/providers/common.hpp"
#include "ai/providers/event_channel.hpp"
#include "ai/providers/records.hpp"
#include "http_client/client.hpp"

namespace corvane_client::http_client::detail {
class Exchange;
}

namespace corvane_client::ai::providers {

struct AiHttpSettings {
    std::chrono::milliseconds connect_timeout{15000};
    // The longest wait for the next piece of the answer (head or body); it
    // starts again with every piece. There is no overall limit.
    std::chrono::milliseconds read_timeout{300000};
    std::string user_agent = "Corvane/0.7.0";
};

// The HTTP client of all provider clients, with the settings applied to
// every provider request.
struct AiHttpClient {
    http_client::HttpClient client;
    AiHttpSettings settings;
};

// Builds the shared client; a build that fails is a broken installation
// and aborts.
std::shared_ptr<const AiHttpClient> build_ai_http_client(AiHttpSettings settings = {});

// Holds the shared client, built on the first `get` (once, also when
// several threads ask at the same time) and kept from then on. The
// application owns one and hands it to `make_provider_client`.
class AiHttpClientSource {
public:
    explicit AiHttpClientSource(AiHttpSettings settings = {}) : settings_(std::move(settings)) {}
    std::shared_ptr<const AiHttpClient> get();

private:
    std::once_flag once_;
    AiHttpSettings settings_;
    std::shared_ptr<const AiHttpClient> client_;
};

struct ProviderHeader {
    std::string name;
    std::string value;
    // Carries the API key: named as such in errors, value never shown.
    bool sensitive = false;
};

// One request to a provider.
struct ProviderCall {
    bool post = false;  // POST with `body`, else GET
    std::string url;
    std::vector<ProviderHeader> headers;
    std::string body;
};

// A provider's answer: its status, and its body piece by piece. Each wait
// for a piece lasts at most the read time-out, which then fails the
// transfer. Dropping it abandons the transfer.
class ProviderResponse : public BodySource {
public:
    ProviderResponse(std::shared_ptr<const AiHttpClient> http, http_client::detail::Exchange exchange);
    ~ProviderResponse() override;
    std::uint16_t status() const { return status_; }
    boost::asio::awaitable<Result<std::optional<std::string>, std::string>> next_piece() override;

private:
    std::shared_ptr<const AiHttpClient> http_;
    std::unique_ptr<http_client::detail::Exchange> exchange_;
    std::uint16_t status_ = 0;
};

// The texts that no error text or log record may show: the values of the
// call's sensitive headers and the credentials after "Bearer ".
std::vector<std::string> call_secrets(const ProviderCall& call);
// The text with every secret (raw, JSON-escaped or percent-encoded)
// replaced by the redaction marker.
std::string scrub_provider_text(std::string_view text, std::span<const std::string> secrets);

// Error texts of all three below are scrubbed of the call's secrets.
//
// Sends the request and waits for the answer's head. Fails with "Request
// failed: {}" when it cannot be sent: a header value with a control
// character (refused before anything goes out), an unusable URL, a
// connection, TLS or time-out failure.
boost::asio::awaitable<ProviderResult<std::unique_ptr<ProviderResponse>>> send_provider_call(
    std::shared_ptr<const AiHttpClient> http, ProviderCall call);

// Sends the request and reads the whole answer: the body of a 2xx answer,
// or the error of a refused request (message from the body, with status).
// A body that cannot be read fails with the reader's text and no status,
// whatever the status was.
boost::asio::awaitable<ProviderResult<std::string>> fetch_provider_text(std::shared_ptr<const AiHttpClient> http,
                                                                        ProviderCall call);

// fetch_provider_text, then `read` (body text -> ProviderResult) on the
// body of a 2xx answer; its error texts are scrubbed too.
template <class Read>
auto fetch_and_read(std::shared_ptr<const AiHttpClient> http, ProviderCall call, Read read)
    -> boost::asio::awaitable<decltype(read(std::string_view{}))> {
    const auto secrets = call_secrets(call);
    auto body = co_await fetch_provider_text(std::move(http), std::move(call));
    if (!body) co_return unexpected(std::move(body).error());
    auto result = read(std::string_view(*body));
    if (!result) {
        auto e = std::move(result).error();
        co_return unexpected(AiProviderError{scrub_provider_text(e.message, secrets), std::move(e.status)});
    }
    co_return result;
}

// The reader task of a streamed answer: the unread body, the sending end,
// and the secrets to keep out of its events and logs.
using StreamTask = std::function<boost::asio::awaitable<void>(std::unique_ptr<BodySource>, AiStreamSender,
                                                              std::vector<std::string>)>;

// Sends a streamed request. A 2xx answer starts `task` detached with the
// unread body and the sending end of a new channel, and gives the
// receiving end at once; any other status fails with the message of its
// body ("Unknown error" when the body cannot be read) and the status.
boost::asio::awaitable<ProviderResult<AiStreamReceiver>> open_provider_stream(std::shared_ptr<const AiHttpClient> http,
                                                                              ProviderCall call, StreamTask task);

// The status as decimal digits.
std::string status_text(std::uint16_t status);

}  // namespace corvane_client::ai::providers
