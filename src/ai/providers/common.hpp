// What every provider client shares when it reads an answer: the whole-body
// reader with its 8 MiB limit, the stream line buffer with its 1 MiB line
// limit, the error text of a refused request, error objects inside a stream,
// the clean-up of model lists and the model-family tests that decide which
// request fields a payload builder writes. Nothing here keeps state or logs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/providers/records.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace corvane_client::ai::providers {

inline constexpr std::size_t kProviderBodyLimit = 8 * 1024 * 1024;
inline constexpr std::size_t kStreamLineLimit = 1024 * 1024;
inline constexpr std::size_t kErrorMessageCap = 1200;

inline constexpr std::string_view kBodyTooLargeText = "Provider response exceeded the 8 MiB safety limit";
inline constexpr std::string_view kBodyNotUtf8Text = "Provider response was not valid UTF-8";
inline constexpr std::string_view kLineTooLongText = "Provider stream line exceeded the 1 MiB safety limit";
inline constexpr std::string_view kEmptyErrorText = "The provider returned an empty error response";

// An answer body read piece by piece as the HTTP client delivers it.
class BodySource {
public:
    virtual ~BodySource() = default;
    // The next piece; none at the end of the body; the HTTP client's error
    // text when the transfer failed.
    virtual boost::asio::awaitable<Result<std::optional<std::string>, std::string>> next_piece() = 0;
};

// The whole body as UTF-8 text, at most 8 MiB; the error texts are
// "Provider response exceeded the 8 MiB safety limit", "Provider response
// was not valid UTF-8" and "Failed to read response: {}".
boost::asio::awaitable<Result<std::string, std::string>> read_provider_body(BodySource& body);

// The bytes of a stream not yet taken as lines. Lines are taken from the
// front without moving the rest each time.
class StreamLineBuffer {
public:
    // Appends a piece and applies the line limit to every line and to the
    // unfinished rest. Over the limit: the buffer is emptied, `overflowed`
    // set, and false returned.
    bool append(std::string_view piece);
    bool overflowed() const { return overflowed_; }
    // Bytes held and not yet taken.
    std::size_t size() const { return bytes_.size() - start_; }

private:
    friend std::optional<std::string> take_stream_line(StreamLineBuffer& buffer);
    std::string bytes_;
    std::size_t start_ = 0;
    std::size_t rest_length_ = 0;  // bytes after the last line feed
    bool overflowed_ = false;
};

// The first complete line, without its line feed and one carriage return
// before it, invalid UTF-8 replaced; none while no line feed has come.
std::optional<std::string> take_stream_line(StreamLineBuffer& buffer);

// The message of an error answer: the first string among "error", the
// "message" of an "error" object, "message" and "detail", else the raw
// body; trimmed and cut to 1200 bytes on a character boundary.
std::string provider_error_message(std::string_view body);

// The error carried by a streamed payload: a JSON object with a top-level
// "error" key, or with "type" equal to "error".
std::optional<std::string> stream_chunk_error(std::string_view payload);

// Blank ids dropped, sorted by bytes, duplicates removed.
std::vector<std::string> clean_model_ids(std::vector<std::string> ids);

// True for model ids beginning with gpt-5, gpt-6, o1, o3 or o4 (any case).
bool is_reasoning_model(std::string_view model);

// True when the Claude model accepts a sampling temperature.
bool classify_claude_model(std::string_view model);

// The payload of a server-sent-events "data:" line: the text after the
// colon without one space and trimmed; none for any other line.
std::optional<std::string_view> sse_data_payload(std::string_view line);

// A 32-bit float in the shortest decimal form that reads back to the same
// value, as JSON (null when not finite).
void write_float32(json::Writer& w, float value);

using ModelIds = std::vector<std::string>;

// A 2xx answer body as T, else "Failed to parse response: {}" with the JSON
// reader's text.
template <class T>
ProviderResult<T> read_answer(std::string_view body) {
    auto read = json::from_text<T>(body);
    if (!read) return provider_error("Failed to parse response: " + read.error().to_string());
    return std::move(*read);
}
// A model list body as T, else "Failed to parse model list: {}".
template <class T>
ProviderResult<T> read_model_list(std::string_view body) {
    auto read = json::from_text<T>(body);
    if (!read) return provider_error("Failed to parse model list: " + read.error().to_string());
    return std::move(*read);
}

// The messages as [{"role":…,"content":…}] with the OpenAI-style role names.
void write_role_messages(json::Writer& w, const std::vector<ChatMessage>& messages);

}  // namespace corvane_client::ai::providers

namespace corvane_client::json {

// An answer record names itself and its fields and pulls them:
//   struct ChatChoice {
//       ChatMessageResponse message;
//       static constexpr std::string_view kRecord = "struct ChatChoice";
//       static constexpr std::array kFields{"message"sv};
//       void read_fields(json::RecordReader& r) { r.required("message", message); }
//   };
// Unknown members are skipped, repeated ones refused.
template <class T>
struct Codec<T, std::void_t<decltype(T::kRecord), decltype(T::kFields), decltype(&T::read_fields)>> {
    static JResult<T> read(const Value& v) {
        T out;
        std::vector<std::string_view> fields(T::kFields.begin(), T::kFields.end());
        RecordReader reader(v, std::string(T::kRecord), std::move(fields));
        out.read_fields(reader);
        if (auto e = reader.finish()) return fail(std::move(*e));
        return out;
    }
};

}  // namespace corvane_client::json
