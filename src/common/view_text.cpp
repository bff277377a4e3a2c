/*
 * Turns outside text or a parsed JSON value into display text of bounded size. For a text, size
 * and bracket nesting are checked before it is parsed; the tree is then written by a walk that
 * stops at a byte or depth limit. When a step fails, the text is shown as it came, cut at a
 * character boundary. A value without such a text falls back to its compact form. The JSON writers
 * here share that one walk, and differ in whether they discard or keep what an abandoned walk has
 * written.
 */
#include "common/view_text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "common/text.hpp"

namespace corvane_client::view_text {

namespace {

// Steps back over UTF-8 continuation bytes (10xxxxxx) so that a cut never splits a character. For
// the bytes 61 C3 A9 and n = 2, A9 is a continuation byte, so the result is 1 and only the first
// character stays. The size check also keeps s[n] in range.
std::size_t floor_char_boundary(std::string_view s, std::size_t n) {
    if (n >= s.size()) return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Walks the value into the writer, giving up once the text passes `limit`
// or the nesting passes `kDepthLimit` (so the walk never recurses deeper).
class BoundedWalk {
public:
    BoundedWalk(int indent, std::size_t limit) : writer_(indent), limit_(limit) {}

    // False means the walk was given up, and the callers up the recursion return at once without
    // closing their brackets. The unfinished text stays in the writer for take().
    bool walk(const nlohmann::json& j, std::size_t depth) {
        using T = nlohmann::json::value_t;
        switch (j.type()) {
            case T::array:
            case T::object:
            case T::binary:
                // The outermost value has depth 0, so 128 nested containers pass and the 129th is
                // refused, the same count as in nesting_within. Scalars are not limited by depth.
                if (depth >= kDepthLimit) return false;
                break;
            default: break;
        }
        switch (j.type()) {
            case T::null:
            case T::discarded: writer_.null(); break;
            case T::boolean: writer_.boolean(j.get<bool>()); break;
            case T::number_unsigned: writer_.uinteger(j.get<std::uint64_t>()); break;
            case T::number_integer: writer_.integer(j.get<std::int64_t>()); break;
            case T::number_float: writer_.number(j.get<double>()); break;
            case T::string: writer_.string(j.get_ref<const std::string&>()); break;
            case T::binary:
                writer_.begin_array();
                for (auto byte : j.get_binary()) {
                    writer_.uinteger(byte);
                    // Checked after every byte, so a large binary value is not written out in full
                    // first.
                    if (full()) return false;
                }
                writer_.end_array();
                break;
            case T::array:
                writer_.begin_array();
                for (const auto& item : j)
                    if (!walk(item, depth + 1)) return false;
                writer_.end_array();
                break;
            case T::object:
                writer_.begin_object();
                for (const auto& [k, member] : j.items()) {
                    writer_.key(k);
                    // The key alone may pass the limit; its member is then not walked at all.
                    if (full() || !walk(member, depth + 1)) return false;
                }
                writer_.end_object();
                break;
        }
        // The size is tested after writing, so exactly `limit_` bytes still pass, and an abandoned
        // text is longer than the limit by part of what was written last.
        return !full();
    }

    std::string take() { return writer_.take(); }

private:
    bool full() const { return writer_.text().size() > limit_; }
    json::Writer writer_;
    std::size_t limit_;
};

}  // namespace

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kKb = 1024;
    constexpr std::uint64_t kMb = 1024 * 1024;
    if (bytes < kKb) return fmt::format("{} B", bytes);
    if (bytes < kMb) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / kKb);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / kMb);
}

std::string size_note(std::uint64_t shown, std::uint64_t total) {
    return fmt::format("Showing the first {} of {} as received", size_text(shown), size_text(total));
}

Shown as_received(std::string_view text, std::size_t limit) {
    Shown out;
    if (text.size() <= limit) {
        out.text = text::to_valid_utf8(text);
        return out;
    }
    const std::string_view head = text.substr(0, floor_char_boundary(text, limit));
    out.text = text::to_valid_utf8(head);
    // Counts the bytes of `head`, not of the repaired text, because replacing invalid bytes can
    // change the length; both numbers thus refer to the received text.
    out.note = size_note(head.size(), text.size());
    return out;
}

Shown pretty_json(std::string_view text, std::size_t limit) {
    // Must come before parsing, so that no tree is built from an oversized or too deeply nested
    // text. Past this check the text fits the limit, so the fallbacks below return it whole and
    // without a note.
    if (text.size() > limit || !nesting_within(text)) return as_received(text, limit);
    auto doc = json::parse_document(text);
    if (!doc) return as_received(text, limit);
    auto written = write_json_within(json::to_generic(*doc), 2, limit);
    if (!written) return as_received(text, limit);
    return Shown{std::move(*written), std::nullopt, true};
}

Shown pretty_json_value(const nlohmann::json& value, std::size_t limit) {
    if (auto written = write_json_within(value, 2, limit)) return Shown{std::move(*written), std::nullopt, true};
    // There is no received text: the compact form stands for it. It is
    // written up to four times the bound, which tells its size in most
    // cases; past that (or past the nesting limit) the note says "more
    // than" what was written.
    const std::size_t reach = 4 * limit;
    BoundedWalk compact(0, reach);
    const bool whole = compact.walk(value, 0);
    const std::string text = compact.take();
    Shown out = as_received(text, limit);
    // The true total is unknown after an abandoned walk, so any note from as_received is replaced.
    // A short text stopped by the nesting limit has no note yet and gets one here.
    if (!whole) {
        out.note = fmt::format("Showing the first {} of more than {} as received", size_text(out.text.size()),
                               size_text(text.size()));
    }
    return out;
}

std::optional<std::string> write_json_within(const nlohmann::json& value, int indent, std::size_t limit) {
    BoundedWalk walk(indent, limit);
    if (!walk.walk(value, 0)) return std::nullopt;
    return walk.take();
}

std::string json_head(const nlohmann::json& value, int indent, std::size_t limit) {
    BoundedWalk walk(indent, limit);
    // The result is ignored on purpose: the part written before the walk stopped is what the
    // caller wants.
    walk.walk(value, 0);
    return walk.take();
}

// A flat scan without recursion. It does not check that bracket kinds match, which is left to the
// parser.
bool nesting_within(std::string_view s, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            // A stray closing bracket must not wrap the unsigned depth around.
            if (depth > 0) --depth;
        }
    }
    return true;
}

std::string with_note(const Shown& shown) {
    if (!shown.note) return shown.text;
    return shown.text + "\n\n" + *shown.note;
}

}  // namespace corvane_client::view_text
