/*
 * Replaces control characters with U+FFFD, either in one string or in a stream on its way to
 * another buffer. Both ways share one filter routine. The stream way carries a trailing C2 byte
 * over to the next write, so a character split between two writes is still judged whole, and after
 * a short write to its target it refuses further text.
 */
#include "cli/terminal_text.hpp"

#include <string>

namespace corvane_client::cli {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_c0_or_delete(unsigned char c, bool line_feed_allowed) {
    return (c < 0x20 && c != '\t' && (c != '\n' || !line_feed_allowed)) || c == 0x7F;
}

bool is_c1_tail(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// Appends `text` to `out` with the control characters replaced; a C2 lead
// byte at the very end is left out and reported through `pending_c2`.
void filter_into(std::string& out, std::string_view text, bool& pending_c2, bool line_feed_allowed = true) {
    std::size_t i = 0;
    // A write ending in C2 followed by one starting with 9B gives one replacement; followed by A9,
    // both bytes go out unchanged.
    if (pending_c2 && !text.empty()) {
        pending_c2 = false;
        if (is_c1_tail(static_cast<unsigned char>(text[0]))) {
            out += kReplacement;
            i = 1;
        } else {
            out += '\xC2';
        }
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_c0_or_delete(c, line_feed_allowed)) {
            out += kReplacement;
        } else if (c == 0xC2) {
            if (i + 1 == text.size()) {
                pending_c2 = true;
            } else if (is_c1_tail(static_cast<unsigned char>(text[i + 1]))) {
                out += kReplacement;
                ++i;
            } else {
                out += '\xC2';
            }
        } else {
            out += static_cast<char>(c);
        }
    }
}

}  // namespace

std::string terminal_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_c2 = false;
    filter_into(out, text, pending_c2, false);
    // No more text can follow here, so a lone C2 at the end is kept.
    if (pending_c2) out += '\xC2';
    return out;
}

ControlCharacterFilter::~ControlCharacterFilter() {
    if (pending_c2_ && target_) target_->sputc('\xC2');
    if (target_) target_->pubsync();
}

bool ControlCharacterFilter::write(std::string_view text) {
    if (failed_) return false;
    std::string out;
    out.reserve(text.size() + 8);
    filter_into(out, text, pending_c2_);
    const auto size = static_cast<std::streamsize>(out.size());
    if (target_->sputn(out.data(), size) != size) failed_ = true;
    return !failed_;
}

// No put area is set, so single characters arrive here one by one; end-of-file writes nothing and
// counts as success.
ControlCharacterFilter::int_type ControlCharacterFilter::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return write(std::string_view(&c, 1)) ? ch : traits_type::eof();
}

// Reports n, not the bytes sent: one replaced control byte grows to three.
std::streamsize ControlCharacterFilter::xsputn(const char* s, std::streamsize n) {
    return write(std::string_view(s, static_cast<std::size_t>(n))) ? n : 0;
}

// A held C2 stays back through a flush, since its second byte may still come.
int ControlCharacterFilter::sync() { return failed_ || target_->pubsync() != 0 ? -1 : 0; }

}  // namespace corvane_client::cli
