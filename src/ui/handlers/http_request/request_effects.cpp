/*
 * Builds each effect as an `AppTask` that captures by value what it needs and no reference to the
 * tab or the application state, so a tab may change or close while the task runs. The constructor
 * used decides where the work happens: `window` for the clipboard, `on_platform` for dialogs
 * awaited in a coroutine, `blocking` for the cURL parse and `perform` for the timer. Outcomes,
 * failures included, come back as a `Tab` message that the request handler takes up.
 * `regenerate_snippet` is the exception: it makes no task and edits the tab directly.
 */
#include "ui/handlers/http_request/request_effects.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "import/curl.hpp"
#include "ui/app/code_snippets.hpp"
#include "ui/handlers/http_request/request_tab.hpp"
#include "ui/handlers/save_target.hpp"
#include "ui/toolkit/platform.hpp"
#include "ui/views/http_request_view/tab_files.hpp"

namespace corvane_client::ui::handlers::http_request {

namespace asio = boost::asio;
using T = TabMessage;

AppTask copy_text(std::string text) {
    return AppTask::window([text = std::move(text)](Platform& platform) -> std::optional<Message> {
        platform.write_clipboard(text);
        return std::nullopt;
    });
}

AppTask paste_scripts_task(std::size_t index, std::uint64_t tab_key) {
    // The clipboard is read when the task runs, while `tab_key` is that of the tab that asked.
    return AppTask::window([index, tab_key](Platform& platform) -> std::optional<Message> {
        return Message{Tab{index, TabMessage{T::ScriptsPasted{platform.read_clipboard(), tab_key}}}};
    });
}

AppTask pick_body_file_task(std::size_t index, std::uint64_t row_id, std::uint64_t tab_key) {
    return AppTask::on_platform([index, row_id, tab_key](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;  // named: g++ 12 destroys a temporary in co_await twice
        auto path = co_await platform.pick_open_file(std::move(options));
        std::optional<std::string> text;
        // A cancelled dialog leaves `text` empty and the message is sent all the same, so the
        // receiver learns of the cancel too.
        if (path) text = path->string();
        Message m{Tab{index, TabMessage{T::MultipartFileChosen{std::move(text), row_id, tab_key}}}};
        co_return m;
    });
}

AppTask save_response_body_task(std::size_t index, std::optional<models::HttpResponse> response,
                                std::optional<std::filesystem::path> database) {
    // Answers at once without opening a dialog. The leading `true` marks a failure, which the
    // handler shows as an error.
    if (!response) return AppTask::done(Message{Tab{index, TabMessage{T::ResponseBodySaved{true, "No response"}}}});
    // Shared and const, so that the coroutine and copies of its closure hold a pointer and not
    // another copy of the body.
    auto shared = std::make_shared<const models::HttpResponse>(std::move(*response));
    return AppTask::on_platform([shared, index, database = std::move(database)](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;
        options.default_name = views::http_request_view::proposed_response_file_name(*shared);
        auto target = co_await pick_save_target(platform, std::move(options), database);
        // "Cancelled" stands only when the target has neither a refusal nor a path; either of them
        // overwrites it below.
        T::ResponseBodySaved saved{true, "Cancelled"};
        if (target.refusal) saved = {true, std::move(*target.refusal)};
        if (const auto& path = target.path) {
            // The bytes are worked out before the write is attempted: if that fails,
            // `write_file_replacing` is not called and the error becomes the answer.
            auto bytes = views::http_request_view::response_body_bytes(*shared);
            if (!bytes) saved = {true, bytes.error().to_string()};
            else if (auto written = views::http_request_view::write_file_replacing(path->string(), *bytes); !written)
                saved = {true, written.error().cause()};
            else saved = {false, path->string()};
        }
        Message m{Tab{index, TabMessage{std::move(saved)}}};
        co_return m;
    });
}

AppTask curl_import_task(std::string text, std::size_t index, std::uint64_t tab_key, std::uint64_t max_body_size,
                         CurlParse parse) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    // Both the normal and the throwing outcome go through this one builder, so the receiver has a
    // single message to handle, with the parsed text beside the result.
    auto parsed = [shared, index, tab_key](AppResult<import_::CurlCommand> result) {
        return Message{Tab{index, TabMessage{T::CurlImportParsed{
                                      *shared, std::make_shared<const AppResult<import_::CurlCommand>>(std::move(result)),
                                      tab_key}}}};
    };
    return AppTask::blocking(
        [shared, max_body_size, parse = std::move(parse), parsed]() -> Message {
            return parsed(parse(*shared, max_body_size));
        },
        [parsed](std::string what) -> Message {
            return parsed(unexpected(
                AppError::parse("cURL import task failed: " + AppError::runtime(std::move(what)).to_string())));
        });
}

AppTask search_due_task(std::size_t index, std::uint64_t tab_key) {
    return AppTask::perform([index, tab_key]() -> asio::awaitable<Message> {
        // Each task waits its own full period and cancels no earlier one, so quick typing can
        // leave several due messages pending for one tab.
        asio::steady_timer timer(co_await asio::this_coro::executor, views::http_request_view::kSearchThrottle);
        co_await timer.async_wait(asio::use_awaitable);
        Message m{Tab{index, TabMessage{T::SearchDue{tab_key}}}};
        co_return m;
    });
}

// The snippet shows the tab's editors and auth as typed: no environment
// or collection variables, so no value of theirs is put into its text.
void regenerate_snippet(RequestTab& tab) {
    auto request = models::assemble_http_request(request_draft_from_tab(tab), models::VariableContext{}, true);
    // A request that cannot be assembled leaves the viewer with its previous text.
    if (!request) return;
    tab.snippet_viewer.set_text(generate_code_snippet(*request, tab.snippet_language));
}

}  // namespace corvane_client::ui::handlers::http_request
