/*
 * Moves a mock endpoint between its stored record and the texts its editor works on, and supplies
 * the name, port and AI prompt used around mock servers. The two editor builders fill the same
 * struct, and only the one for a stored endpoint sets endpoint_id. mock_endpoint_fields goes the
 * other way: it checks the method, path, status, delay and headers in that order and returns at
 * the first failure, so a save reports one problem at a time and no partly filled record gets out.
 */
#include "ui/app/mock_server_forms.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "common/text.hpp"
#include "http_client/engine.hpp"

namespace corvane_client::ui::app {

MockEndpointEditor new_mock_endpoint_editor(std::int32_t server_id) {
    MockEndpointEditor editor;
    editor.method = "GET";
    editor.path = "/";
    editor.status = "200";
    editor.delay = "0";
    editor.headers = models::new_kv_editor(std::string(kHeadersAddLabel));
    editor.body = std::string(kNewEndpointBody);
    editor.server_id = server_id;
    return editor;
}

MockEndpointEditor mock_endpoint_editor_for(const models::MockEndpoint& endpoint, std::int32_t server_id) {
    MockEndpointEditor editor;
    editor.method = endpoint.method;
    editor.path = endpoint.path;
    editor.status = std::to_string(endpoint.status);
    editor.delay = std::to_string(endpoint.delay_ms);
    editor.headers.rows = models::pairs_to_editor_rows(endpoint.headers);
    editor.headers.add_label = std::string(kHeadersAddLabel);
    // The row ids start at 0, so their count is the next free one: three headers hold 0 to 2 and
    // next_id is 3. A smaller number would let two rows share an id.
    editor.headers.next_id = editor.headers.rows.size();
    editor.endpoint_id = endpoint.id;
    // A missing body becomes empty text, and mock_endpoint_fields turns empty text back into no
    // body, so saving an untouched endpoint does not add one.
    editor.body = endpoint.body.value_or("");
    editor.server_id = server_id;
    return editor;
}

AppResult<models::MockEndpointFields> mock_endpoint_fields(const MockEndpointEditor& editor) {
    constexpr auto kLongestDelay = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const auto invalid = [](std::string text) { return err(AppError::validation(std::move(text))); };
    models::MockEndpointFields fields;
    if (!http_client::is_valid_method(editor.method)) {
        return invalid("Method '" + editor.method + "' is not a valid HTTP method");
    }
    fields.method = editor.method;
    if (!editor.path.starts_with('/') && editor.path != "*") {
        return invalid("Path '" + editor.path + "' must begin with '/'");
    }
    fields.path = editor.path;
    // An emptied box is no error; the fields record keeps its default status.
    if (!editor.status.empty()) {
        // The limit passed to the parser is what makes the cast to 16 bits below lossless.
        const auto status = text::parse_unsigned_text(editor.status, std::numeric_limits<std::uint16_t>::max());
        if (!status) return invalid("Status code '" + editor.status + "' is not a whole number from 0 to 65535");
        fields.status = static_cast<std::uint16_t>(*status);
    }
    if (!editor.delay.empty()) {
        const auto delay = text::parse_unsigned_text(editor.delay, std::numeric_limits<std::uint64_t>::max());
        if (!delay) return invalid("Delay '" + editor.delay + "' is not a whole number of milliseconds");
        // The delay is parsed over the full unsigned range but stored signed. Without the clamp,
        // 2^63 would turn negative in the cast; it is held at 2^63 - 1 instead.
        fields.delay_ms = static_cast<std::int64_t>(std::min(*delay, kLongestDelay));
    }
    if (!editor.body.empty()) fields.body = editor.body;
    for (const auto& row : editor.headers.rows) {
        // Skipped before the checks, so the blank row of a new editor, or a row with only a value,
        // neither fails the save nor gets stored.
        if (row.key.empty()) continue;
        if (!http_client::is_valid_header_name(row.key)) {
            return invalid("Header name '" + row.key + "' is not a valid HTTP header name");
        }
        if (!http_client::is_valid_header_value(row.value)) {
            return invalid("The value of header '" + row.key + "' holds a control character");
        }
        fields.headers.emplace_back(row.key, row.value);
    }
    return fields;
}

std::optional<std::string> new_mock_server_name(std::string_view typed) {
    const auto name = text::trim(typed);
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

AppResult<std::uint16_t> find_free_mock_port() {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    // Port 0 lets the system choose. The choice is known only after the bind, so it is read back
    // through local_endpoint. The acceptor closes on return, which frees the port for the server;
    // the number is not a reservation.
    const asio::ip::tcp::endpoint any_port(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor.open(any_port.protocol(), ec);
    if (!ec) acceptor.bind(any_port, ec);
    if (ec) return err(AppError::io_system(ec));
    const auto local = acceptor.local_endpoint(ec);
    if (ec) return err(AppError::io_system(ec));
    return local.port();
}

std::string mock_ai_prompt(std::string_view description) {
    return "Generate a realistic JSON mock response for an API endpoint. Description: " + std::string(description) +
           "\n\nReturn ONLY valid JSON, no explanation, no markdown code fences. The JSON should be a realistic "
           "example response matching the description.";
}

}  // namespace corvane_client::ui::app
