// Text that came from outside (WebSocket frames, GraphQL answers and
// events, AI answers, response bodies, imported files) made fit for a view.
//
// Whatever a view shows of such a text goes through here first: JSON is
// pretty-printed only when it nests no deeper than the strict reader's
// limit and its pretty form fits the size bound; anything else is shown as
// it came, cut to its first part with a note of the size. Nothing here
// recurses deeper than that limit or builds more text than the bound, so
// one hostile message costs a bounded amount of time and memory.
//
// Formatting more than `kInlineLimit` bytes is not for the main thread:
// callers run it as a background task and show `as_received` (or a
// placeholder) meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvane_client::view_text {

// Deeper nesting is never parsed into a tree: the strict JSON reader's limit.
inline constexpr std::size_t kDepthLimit = 128;
// The most a text block of a view shows of one outside text.
inline constexpr std::size_t kShownLimit = 64 * 1024;
// The most a scrolling editor (with a preview of its own) is given.
inline constexpr std::size_t kEditorLimit = 4 * 1024 * 1024;
// About a screenful: formatting a larger input runs off the main thread.
inline constexpr std::size_t kInlineLimit = 16 * 1024;

// What a view shows of an outside text.
struct Shown {
    std::string text;                 // valid UTF-8
    std::optional<std::string> note;  // the size note when `text` is a first part
    bool formatted = false;           // pretty-printed JSON
    bool operator==(const Shown&) const = default;
};

// "{n} B" below 1024, "{:.1f} KB" below 1 MiB, else "{:.1f} MB".
std::string size_text(std::uint64_t bytes);
// "Showing the first {shown} of {total} as received", both as size_text.
std::string size_note(std::uint64_t shown, std::uint64_t total);

// The text as it came: whole (invalid UTF-8 replaced) when it has at most
// `limit` bytes; else its first part, cut at a character boundary, with the
// size note.
Shown as_received(std::string_view text, std::size_t limit = kShownLimit);

// A JSON text pretty-printed with two-space indents, object members in
// ascending key order (the last of a repeated key kept), when it has at
// most `limit` bytes, parses, nests at most `kDepthLimit` deep and its
// pretty form has at most `limit` bytes; otherwise `as_received`.
Shown pretty_json(std::string_view text, std::size_t limit = kShownLimit);

// An already parsed value, the same way. There is no received text to fall
// back on, so past a bound the compact form stands for it, cut the same way.
Shown pretty_json_value(const nlohmann::json& value, std::size_t limit = kShownLimit);

// The value written with `indent` spaces (0: compact), keys in their own
// (sorted) order; none once the text would pass `limit` bytes or the value
// nests deeper than `kDepthLimit`.
std::optional<std::string> write_json_within(const nlohmann::json& value, int indent, std::size_t limit);

// The first part of the same text: all of it when it has at most `limit`
// bytes, else what was written when it passed them (a little more than
// `limit`); the walk stops there, or at the nesting limit.
std::string json_head(const nlohmann::json& value, int indent, std::size_t limit);

// Whether the brackets of a JSON text nest at most `limit` deep (strings
// skipped); a cheap look before anything builds a tree.
bool nesting_within(std::string_view text, std::size_t limit = kDepthLimit);

// Whether formatting a text of this size may run on the main thread.
inline bool formats_inline(std::size_t bytes) { return bytes <= kInlineLimit; }

// The text followed by its note on a line of its own, for a single label.
std::string with_note(const Shown& shown);

}  // namespace corvane_client::view_text
