// The endpoint editor of a mock server and what its form turns into when
// saved, the free port of a new server and the prompt of an AI mock body.
// Plain functions on records; the handler of the window calls them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "models/kv_editor.hpp"
#include "models/mock_server_config.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

// The body a new endpoint starts with (28 characters).
inline constexpr std::string_view kNewEndpointBody = R"({"message": "Hello, World!"})";
inline constexpr std::string_view kHeadersAddLabel = "Add Header";
// The methods the editor offers, in this order.
inline constexpr std::string_view kEditorMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};

// An endpoint being created or edited; texts as typed, converted on save.
// `body` is the text of the body editor.
struct MockEndpointEditor {
    std::string method;
    std::string path;
    std::string status;
    std::string delay;
    models::KeyValueEditor headers;
    std::optional<std::int32_t> endpoint_id;  // none for a new endpoint
    std::string body;
    std::int32_t server_id = 0;
};

// GET /, status 200, no delay, the greeting body, one blank header row.
MockEndpointEditor new_mock_endpoint_editor(std::int32_t server_id);
// The editor of a stored endpoint (header rows with ids 0, 1, ...).
MockEndpointEditor mock_endpoint_editor_for(const models::MockEndpoint& endpoint, std::int32_t server_id);

// What a save stores: the method and path as typed, the status text as a
// 16-bit number (200 when left empty), the delay text in milliseconds (0
// when left empty; held at the largest stored value), the body (none when
// empty) and the header rows whose key is not empty, in order. A method that
// is not an HTTP token, a path that does not begin with "/" (or is not "*"),
// a status or delay that is not a number, or a header that could not be sent
// gives a validation error naming the field and the text.
AppResult<models::MockEndpointFields> mock_endpoint_fields(const MockEndpointEditor& editor);

// The name of a new server: the typed text without white space at both
// ends; none when nothing remains.
std::optional<std::string> new_mock_server_name(std::string_view typed);

// A port of 127.0.0.1 that the system had free a moment ago.
AppResult<std::uint16_t> find_free_mock_port();

// The question asked of an AI provider for a JSON body matching the
// description (inserted as given).
std::string mock_ai_prompt(std::string_view description);

}  // namespace corvane_client::ui::app
