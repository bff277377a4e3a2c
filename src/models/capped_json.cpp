/*
 * Prints a parsed JSON document as indented text into a size-limited buffer and stops as soon as a
 * piece no longer fits. An emitter walks the document with its own stack of open arrays and
 * objects: scalars and empty containers are written at once, others get a frame that the main loop
 * advances one element at a time. Each helper returns false when the buffer is full, and that
 * result travels straight up to become the Io error, leaving the text written so far in the
 * buffer.
 */
#include "models/capped_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json.hpp"

namespace corvane_client::models {

std::size_t CappedBuffer::write(std::string_view bytes) {
    // The subtraction cannot wrap: bytes_ grows only here, and never past kLimit.
    const std::size_t n = std::min(bytes.size(), kLimit - bytes_.size());
    bytes_.append(bytes.data(), n);
    return n;
}

namespace {

// Writes pieces of text into the capped buffer; an iterative walk keeps
// deep documents off the call stack.
class CappedEmitter {
public:
    explicit CappedEmitter(CappedJsonWriter& w) : w_(w) {}

    bool run(const nlohmann::json& root) {
        if (!value(root)) return false;
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (top.it == top.node->cend()) {
                const bool object = top.node->is_object();
                // Popping before the indent puts the closing bracket at its parent's depth. For
                // {"a":[1]}, the "1" is indented at depth 2, "]" at depth 1 and "}" at depth 0.
                stack_.pop_back();
                if (!newline_indent() || !put(object ? "}" : "]")) return false;
                continue;
            }
            const bool first = top.it == top.node->cbegin();
            if (!put(first ? "\n" : ",\n") || !indent(stack_.size())) return false;
            if (top.node->is_object() && (!string(top.it.key()) || !put(": "))) return false;
            const nlohmann::json& element = *top.it;
            // Advance before calling value(), which may push a frame and reallocate stack_,
            // leaving `top` dangling. `element` stays valid because it refers into the document,
            // not the stack.
            ++top.it;
            if (!value(element)) return false;
        }
        return true;
    }

private:
    // Points into the caller's document, which must stay alive and unchanged during the walk.
    struct Frame {
        const nlohmann::json* node;
        nlohmann::json::const_iterator it;
    };

    // A partly fitting piece is still written up to the limit. With 499,998 bytes held, "true"
    // adds "tr", the next write takes 0, and the result is false. An empty piece succeeds even
    // when the buffer is full.
    bool put(std::string_view piece) {
        while (!piece.empty()) {
            const std::size_t taken = w_.buffer.write(piece);
            if (taken == 0) return false;
            piece.remove_prefix(taken);
        }
        return true;
    }

    bool indent(std::size_t level) {
        for (std::size_t i = 0; i < level; ++i)
            if (!put(w_.indent)) return false;
        return true;
    }

    bool newline_indent() { return put("\n") && indent(stack_.size()); }

    bool string(std::string_view s) {
        // The escaped text of a prefix is at least as long as the prefix, so
        // escaping a little more than the room left is enough to fill it.
        const std::size_t room = CappedBuffer::kLimit - w_.buffer.bytes().size();
        std::size_t end = s.size();
        if (room + 1 < s.size()) {
            // One byte more than the room guarantees that put() fails after filling the buffer;
            // with room 10 and 50 bytes of text, 11 are escaped. The loop below then moves the cut
            // past UTF-8 continuation bytes so that no character is split.
            end = room + 1;
            while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
        }
        scratch_.clear();
        json::write_escaped(scratch_, s.substr(0, end));
        return put(scratch_);
    }

    template <class Int>
    bool integer(Int i) {
        // The longest 64-bit values take 20 characters, sign included, so to_chars always has
        // enough space.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, i);
        return put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    }

    bool value(const nlohmann::json& v) {
        using T = nlohmann::json::value_t;
        switch (v.type()) {
            case T::null:
            case T::discarded: return put("null");
            case T::boolean: return put(v.get<bool>() ? "true" : "false");
            case T::number_unsigned: return integer(v.get<std::uint64_t>());
            case T::number_integer: return integer(v.get<std::int64_t>());
            case T::number_float: {
                const double d = v.get<double>();
                // JSON has no spelling for infinity or NaN, so both become null.
                return put(std::isfinite(d) ? json::format_double(d) : "null");
            }
            case T::string: return string(v.get_ref<const std::string&>());
            case T::binary: return put("null");
            case T::array:
            case T::object: {
                const bool object = v.is_object();
                // Empty containers never get a frame, so a closing bracket on its own line always
                // follows at least one element.
                if (v.empty()) return put(object ? "{}" : "[]");
                if (!put(object ? "{" : "[")) return false;
                stack_.push_back(Frame{&v, v.cbegin()});
                return true;
            }
        }
        return put("null");
    }

    CappedJsonWriter& w_;
    std::vector<Frame> stack_;
    std::string scratch_;
};

}  // namespace

AppResult<void> serialize_json_capped(const nlohmann::json& value, CappedJsonWriter& writer) {
    if (!CappedEmitter(writer).run(value)) return err(AppError::io("failed to write whole buffer"));
    return {};
}

}  // namespace corvane_client::models
