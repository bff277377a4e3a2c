#include "openapi/reading.hpp"

#include <algorithm>
#include <tuple>

#include "common/url.hpp"

namespace corvane_client::openapi::detail {

void normalize(Value& v) {
    if (v.is_array()) {
        for (auto& item : v.items) normalize(item);
        return;
    }
    if (!v.is_object()) return;
    auto& members = v.members;
    // stable: of equal names the later one stays later, and is kept
    std::stable_sort(members.begin(), members.end(),
                     [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        if (out != i) members[out] = std::move(members[i]);
        ++out;
    }
    members.resize(out);
    for (auto& m : members) normalize(m.value);
}

std::vector<const json::Member*> members_in_document_order(const Value& object) {
    std::vector<const json::Member*> order;
    order.reserve(object.members.size());
    for (const auto& m : object.members) order.push_back(&m);
    std::stable_sort(order.begin(), order.end(), [](const json::Member* a, const json::Member* b) {
        return std::tie(a->key_end.line, a->key_end.column) < std::tie(b->key_end.line, b->key_end.column);
    });
    return order;
}

Err read_text(const Value& v, std::string& out) {
    if (v.is_string()) {
        out = v.str;
        return std::nullopt;
    }
    if ((v.kind == json::Kind::Bool || v.is_number()) && !v.str.empty()) {
        out = v.str;
        return std::nullopt;
    }
    return json::invalid_type(v, "a string");
}

Err read_optional_text(const Value& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    std::string text;
    if (auto e = read_text(v, text)) return e;
    out = std::move(text);
    return std::nullopt;
}

Err read_bool(const Value& v, bool& out) {
    if (v.kind != json::Kind::Bool) return json::invalid_type(v, "a boolean");
    out = v.boolean;
    return std::nullopt;
}

Err read_text_list(const Value& v, std::vector<std::string>& out) {
    return read_list(v, out, [](const Value& item, std::string& text) { return read_text(item, text); });
}

Err read_example(const Value& v, std::optional<nlohmann::json>& out) {
    if (v.is_null()) out.reset();
    else out = json::to_generic(v);
    return std::nullopt;
}

void write_optional_text(json::Writer& w, std::string_view key, const std::optional<std::string>& text) {
    if (text) w.key(key).string(*text);
}

void write_text_list(json::Writer& w, const std::vector<std::string>& list) {
    w.begin_array();
    for (const auto& text : list) w.string(text);
    w.end_array();
}

namespace {

// One reference token of a JSON pointer: "~1" is "/", "~0" is "~".
std::string unescape_token(std::string_view token) {
    std::string out;
    out.reserve(token.size());
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
            out += token[i + 1] == '0' ? '~' : '/';
            ++i;
        } else {
            out += token[i];
        }
    }
    return out;
}

const Value* follow_pointer(const Value& root, std::string_view ref) {
    if (ref.empty() || ref[0] != '#') return nullptr;
    std::string pointer = url::percent_decode(ref.substr(1));
    const Value* at = &root;
    std::string_view rest = pointer;
    if (rest.empty()) return at;
    if (rest[0] != '/') return nullptr;
    while (!rest.empty()) {
        rest.remove_prefix(1);
        auto slash = rest.find('/');
        std::string token = unescape_token(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (at->is_object()) {
            at = at->find(token);
        } else if (at->is_array()) {
            std::size_t index = 0;
            if (token.empty() || token.size() > 9 || !std::all_of(token.begin(), token.end(), ::isdigit)) return nullptr;
            index = std::stoul(token);
            at = index < at->items.size() ? &at->items[index] : nullptr;
        } else {
            return nullptr;
        }
        if (!at) return nullptr;
    }
    return at;
}

}  // namespace

std::optional<std::string> reference_of(const Value& v) {
    if (!v.is_object()) return std::nullopt;
    const Value* ref = v.find("$ref");
    if (!ref || !ref->is_string()) return std::nullopt;
    return ref->str;
}

const Value* resolve_local_ref(const Value& root, std::string_view ref) {
    constexpr int kMaxHops = 32;
    const Value* at = follow_pointer(root, ref);
    for (int hop = 0; at && hop < kMaxHops; ++hop) {
        auto next = reference_of(*at);
        if (!next) return at;
        at = follow_pointer(root, *next);
    }
    return nullptr;
}

}  // namespace corvane_client::openapi::detail
