#include "protocols/scripts_vars.hpp"

#include <array>
#include <charconv>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "common/json.hpp"

namespace corvane_client::protocols {

namespace {

constexpr int kMaxPasses = 10;

// Random bytes from the system's cryptographic source; the standard
// library's device stands in if that ever fails.
void random_bytes(unsigned char* out, std::size_t n) {
    if (RAND_bytes(out, static_cast<int>(n)) == 1) return;
    std::random_device rd;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(rd());
}

// Replaces every occurrence of `token` in `text`; false when none was
// there. A replacement that would grow the text past `budget` bytes is not
// made, so self-multiplying values cannot exhaust memory.
bool replace_all(std::string& text, std::string_view token, std::string_view value, std::size_t budget) {
    std::size_t pos = text.find(token);
    if (pos == std::string::npos) return false;
    std::size_t count = 0;
    for (std::size_t p = pos; p != std::string::npos; p = text.find(token, p + token.size())) ++count;
    if (value.size() > token.size() && text.size() + count * (value.size() - token.size()) > budget) return false;
    std::string out;
    out.reserve(text.size() + count * value.size());
    std::size_t last = 0;
    for (; pos != std::string::npos; pos = text.find(token, last)) {
        out.append(text, last, pos - last);
        out.append(value);
        last = pos + token.size();
    }
    out.append(text, last);
    text = std::move(out);
    return true;
}

void push_key(std::vector<JsonPathSegment>& out, std::string_view name) {
    out.emplace_back().segment.emplace<JsonPathSegment::Key>().name.assign(name);
}

void push_index(std::vector<JsonPathSegment>& out, std::uint64_t index) {
    out.emplace_back().segment.emplace<JsonPathSegment::Index>().index = index;
}

bool parse_unsigned(std::string_view s, std::uint64_t& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string iso_now_text(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto ns = time_point_cast<nanoseconds>(t);
    auto day = floor<days>(ns);
    year_month_day ymd{day};
    auto since_midnight = ns - day;
    auto h = duration_cast<hours>(since_midnight);
    auto m = duration_cast<minutes>(since_midnight - h);
    auto s = duration_cast<seconds>(since_midnight - h - m);
    auto frac = (since_midnight - h - m - s).count();  // 0..999999999
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), h.count(),
                                  m.count(), s.count());
    if (frac != 0) {
        if (frac % 1'000'000 == 0) out += fmt::format(".{:03}", frac / 1'000'000);
        else if (frac % 1'000 == 0) out += fmt::format(".{:06}", frac / 1'000);
        else out += fmt::format(".{:09}", frac);
    }
    out += "+00:00";
    return out;
}

std::string random_uuid_v4() {
    std::array<unsigned char, 16> b{};
    random_bytes(b.data(), b.size());
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 0x0F];
    }
    return out;
}

std::string interpolate_script_vars(const VariableMap& variables, std::vector<std::string>& errors,
                                    std::string_view text) {
    std::string out(text);
    if (out.find("{{") == std::string::npos) return out;
    const std::size_t budget = text.size() + models::kMaxResolvedGrowth;
    std::string token;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        bool changed = false;
        for (const auto& [name, value] : variables) {
            token.assign("{{").append(name).append("}}");
            if (replace_all(out, token, value, budget)) changed = true;
        }
        if (out.find("{{$") != std::string::npos) {
            // One clock reading and one set of random values per pass.
            auto now = std::chrono::system_clock::now();
            auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
            std::uint32_t random_int = 0;
            random_bytes(reinterpret_cast<unsigned char*>(&random_int), sizeof random_int);
            if (replace_all(out, "{{$timestamp}}", std::to_string(secs), budget)) changed = true;
            if (replace_all(out, "{{$isoNow}}", iso_now_text(now), budget)) changed = true;
            if (replace_all(out, "{{$randomInt}}", std::to_string(random_int), budget)) changed = true;
            if (out.find("{{$uuid}}") != std::string::npos && replace_all(out, "{{$uuid}}", random_uuid_v4(), budget))
                changed = true;
        }
        if (!changed) break;
    }
    std::size_t pos = 0;
    while (true) {
        std::size_t open = out.find("{{", pos);
        if (open == std::string::npos) break;
        std::size_t close = out.find("}}", open + 2);
        if (close == std::string::npos) break;
        errors.push_back(fmt::format("Unresolved variable: {{{{ {} }}}}", std::string_view(out).substr(open + 2, close - open - 2)));
        pos = close + 2;
    }
    return out;
}

std::vector<JsonPathSegment> parse_json_path(std::string_view path) {
    std::vector<JsonPathSegment> out;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        std::uint64_t index = 0;
        if (std::size_t bracket = part.find('['); bracket != std::string_view::npos) {
            if (bracket > 0) push_key(out, part.substr(0, bracket));
            std::string_view rest = part.substr(bracket);
            std::size_t piece_start = 0;
            while (true) {
                std::size_t close = rest.find(']', piece_start);
                std::string_view piece = rest.substr(piece_start, close == std::string_view::npos ? std::string_view::npos : close - piece_start);
                if (!piece.empty() && piece.front() == '[' && parse_unsigned(piece.substr(1), index))
                    push_index(out, index);
                if (close == std::string_view::npos) break;
                piece_start = close + 1;
            }
        } else if (parse_unsigned(part, index)) {
            push_index(out, index);
        } else {
            push_key(out, part);
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

std::optional<std::string> lookup_json_path(const nlohmann::json& value, std::string_view path) {
    const nlohmann::json* cur = &value;
    for (const auto& seg : parse_json_path(path)) {
        if (const auto* key = std::get_if<JsonPathSegment::Key>(&seg.segment)) {
            if (!cur->is_object()) return std::nullopt;
            auto it = cur->find(key->name);
            if (it == cur->end()) return std::nullopt;
            cur = &*it;
        } else {
            auto idx = std::get<JsonPathSegment::Index>(seg.segment).index;
            if (!cur->is_array() || idx >= cur->size()) return std::nullopt;
            cur = &(*cur)[static_cast<std::size_t>(idx)];
        }
    }
    if (cur->is_string()) return cur->get<std::string>();
    json::Writer w;
    w.generic(*cur);
    return w.take();
}

std::optional<nlohmann::json> parse_json_text(std::string_view text) {
    auto doc = json::parse_document(text);
    if (!doc) return std::nullopt;
    return json::to_generic(*doc);
}

}  // namespace corvane_client::protocols
