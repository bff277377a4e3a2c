// The provider interface: every conversation with a chat provider goes
// through `AiProviderClient` (a whole answer, a streamed answer, the model
// list), and `make_provider_client` picks the client for a saved provider
// configuration. Callers never name a concrete client.
//
// Operations are Asio coroutines: calling one does no work yet; the
// returned operation owns its copy of the request and a handle on the
// client, and runs when awaited. Aborting the awaiting task abandons the
// request in flight.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/providers/event_channel.hpp"
#include "ai/providers/provider_http.hpp"
#include "ai/providers/records.hpp"
#include "persistence/database_ai.hpp"

namespace corvane_client::ai::providers {

class AiProviderClient {
public:
    virtual ~AiProviderClient() = default;
    // One request, the whole answer.
    virtual boost::asio::awaitable<ProviderResult<ChatReply>> chat(ChatRequest request) const = 0;
    // One request; once the provider has accepted it, the answer arrives
    // as events on the returned receiving end (its reader task runs on its
    // own and stops when the receiver is dropped).
    virtual boost::asio::awaitable<ProviderResult<AiStreamReceiver>> chat_stream(ChatRequest request) const = 0;
    // The provider's model ids, cleaned up and sorted.
    virtual boost::asio::awaitable<ProviderResult<std::vector<std::string>>> list_models() const = 0;
};

using SharedProviderClient = std::shared_ptr<const AiProviderClient>;

// What all five clients hold: the key (empty when there is none), the base
// URL without trailing "/", and the shared HTTP client. Immutable; an
// operation holds what it needs of the client, so it runs on after the
// client's last handle is gone.
class ProviderClientBase : public AiProviderClient {
public:
    ProviderClientBase(std::string api_key, std::string base_url, std::shared_ptr<const AiHttpClient> http)
        : api_key_(std::move(api_key)), base_url_(std::move(base_url)), http_(std::move(http)) {}

    const std::string& api_key() const { return api_key_; }
    const std::string& base_url() const { return base_url_; }
    const std::shared_ptr<const AiHttpClient>& http() const { return http_; }

private:
    std::string api_key_;
    std::string base_url_;
    std::shared_ptr<const AiHttpClient> http_;
};

// "Bearer {key}" as a sensitive Authorization header, when the key is not empty.
void add_bearer_header(std::vector<ProviderHeader>& headers, const std::string& api_key);

// The base URL with every trailing "/" removed.
std::string trim_base_url(std::string_view base_url);

// The client for a configuration; reads its `provider` and `base_url`
// only. The key is used exactly as given. Never fails and does no I/O.
SharedProviderClient make_provider_client(const persistence::AiProviderConfig& config,
                                          std::optional<std::string> api_key, AiHttpClientSource& http);

}  // namespace corvane_client::ai::providers
