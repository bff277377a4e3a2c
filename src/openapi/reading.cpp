/*
 * Gives the readers their shared machinery: contexts that know their place in the document,
 * records whose fields are pulled by name, small value readers and the lookup of local references.
 * A reader derives a child context for a part it enters, and the JSON pointer text is put together
 * only when a fault needs it. A record first maps its fields to members, then collects faults
 * while fields are pulled, and `finish` hands out the one that comes first. Member order means the
 * sorted order that `normalize` leaves, so that has to run before the readers do.
 */
#include "openapi/reading.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "common/url.hpp"

namespace corvane_client::openapi {

std::string ReadFault::to_string() const {
    if (!pointer || pointer->empty()) return message;
    return fmt::format("{} at {}", message, *pointer);
}

namespace detail {

ReadContext ReadContext::step(const ReadContext* parent, std::string_view key, std::size_t index,
                              std::string_view base) const {
    // The copy carries the root, warnings, options and `where` along; only the place is replaced.
    ReadContext other = *this;
    other.parent = parent;
    other.key = key;
    other.index = index;
    other.base = base;
    return other;
}

// The child keeps a pointer to this context and a view of the name, so both have to outlive it.
ReadContext ReadContext::at(std::string_view member) const { return step(this, member, kNoIndex, {}); }
ReadContext ReadContext::at(std::size_t element) const { return step(this, {}, element, {}); }
// Without a parent the walk in `pointer` stops here and starts from the given text: rebased to
// "/components/parameters/limit", a member "schema" below is placed at
// "/components/parameters/limit/schema".
ReadContext ReadContext::rebased(std::string_view pointer) const { return step(nullptr, {}, kNoIndex, pointer); }

std::string ReadContext::pointer() const {
    // The links run from the inside out, so they are gathered first and written in reverse.
    // Members "paths", "/pets" and "get" give "/paths/~1pets/get". The base is pointer text
    // already and is not escaped again.
    std::vector<const ReadContext*> chain;
    const ReadContext* top = this;
    for (; top->parent; top = top->parent) chain.push_back(top);
    std::string out(top->base);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out += '/';
        if ((*it)->index != kNoIndex) {
            out += std::to_string((*it)->index);
            continue;
        }
        for (char c : (*it)->key) {
            if (c == '~') out += "~0";
            else if (c == '/') out += "~1";
            else out += c;
        }
    }
    return out;
}

Record::Record(const ReadContext& ctx, const Value& v, std::string_view expected,
               const std::vector<std::string_view>& fields, std::size_t array_limit)
    : ctx_(ctx), v_(v), expected_(expected), fields_(fields) {
    // The member table stays unfilled in the array form; `locate` answers from positions before it
    // would look there.
    if (v.is_array()) {
        array_ = true;
        array_size_ = std::min(v.items().size(), array_limit);
        return;
    }
    if (!v.is_object()) {
        // With this set, `field` reads nothing and `finish` reports it ahead of other faults.
        shape_ = json::invalid_type(v, expected);
        return;
    }
    if (fields_.size() > kInPlace) {
        more_.resize(fields_.size());
        // `first_member_` points into the record itself or into its own vector, which is why a
        // record must not be copied.
        first_member_ = more_.data();
    }
    std::fill_n(first_member_, fields_.size(), kNone);
    const auto members = v.members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::size_t field = field_index(members.key(i));
        // Members that are no field of the record are passed over without a fault.
        if (field == fields_.size()) continue;
        if (first_member_[field] == kNone) {
            first_member_[field] = i;
        } else {
            // a tree that was not normalised: the reader stops at the first repeat
            note(i, json::duplicate_field(fields_[field], {}));
            // Members after the repeat stay unmapped. A required one among them is then noted as
            // missing, but with an order past the last member, so the repeat still wins.
            break;
        }
    }
}

namespace {

// Names of members and fields are short, and most that differ differ in
// length or in their first byte. A field's name given by the same literal
// as in the field list is mostly the same bytes in the program.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.data() == b.data() || a.empty() || (a[0] == b[0] && a == b));
}

}  // namespace

std::size_t Record::field_index(std::string_view key) const {
    std::size_t field = 0;
    while (field < fields_.size() && !same_name(fields_[field], key)) ++field;
    return field;
}

bool Record::locate(std::string_view key, bool required, Value& value, std::size_t& order) {
    // fields are pulled in their order, so the next one is most likely this one
    const std::size_t field =
        next_field_ < fields_.size() && same_name(fields_[next_field_], key) ? next_field_ : field_index(key);
    // An unknown key gives `fields_.size()`, so the next guess fails its bounds check and falls
    // back to the search.
    next_field_ = field + 1;
    if (array_) {
        if (field < array_size_) {
            value = v_.items()[field];
            order = field;
            return true;
        }
        if (required)
            note(array_size_,
                 json::invalid_length(field, json::struct_expected_with_len(expected_, fields_.size()), {}));
        return false;
    }
    if (field < fields_.size() && first_member_[field] != kNone) {
        order = first_member_[field];
        value = v_.members().value(order);
        return true;
    }
    // Missing fields rank after the present members and by field number among themselves: with 3
    // members, missing field 2 gets order 5, and a fault in member 1 goes before it.
    if (required) note(v_.members().size() + field, json::missing_field(key, {}));
    return false;
}

void Record::note(std::size_t order, ReadFault f) {
    // Strictly less, so of two faults with the same order the first one noted stays. Missing
    // fields of the array form share one order, and the first one pulled is reported.
    if (!best_ || order < best_->first) best_.emplace(order, std::move(f));
}

Err Record::finish() {
    if (shape_) return shape_;
    // The fault is moved out, so this is to be called once, after the last field.
    if (best_) return std::move(best_->second);
    return std::nullopt;
}

void normalize(json::Document& document) { document.sort_members_last_wins(); }

std::vector<std::size_t> members_in_document_order(const Value& object) {
    const auto members = object.members();
    std::vector<std::pair<json::Pos, std::size_t>> order;
    order.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) order.emplace_back(members[i].key_end, i);
    // Stable, so members with equal positions, such as ones that carry none, keep their name
    // order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.line, a.first.column) < std::tie(b.first.line, b.first.column);
    });
    std::vector<std::size_t> indices;
    indices.reserve(order.size());
    for (const auto& [pos, i] : order) indices.push_back(i);
    return indices;
}

Err read_text(const Value& v, std::string& out) {
    if (v.is_string()) {
        out = std::string(v.str());
        return std::nullopt;
    }
    // A number or boolean without source text is refused like any other value that is not a
    // string.
    if ((v.kind() == json::Kind::Bool || v.is_number()) && !v.str().empty()) {
        out = std::string(v.str());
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
    if (v.kind() != json::Kind::Bool) return json::invalid_type(v, "a boolean");
    out = v.boolean();
    return std::nullopt;
}

Err read_text_list(const ReadContext& ctx, const Value& v, std::vector<std::string>& out) {
    return read_list(ctx, v, out, [](const ReadContext&, const Value& item, std::string& text) { return read_text(item, text); });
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
        // One pass from left to right, so what an escape yields is not read again: "~01" becomes
        // "~1", not "/". A "~" before anything else stays as it is.
        if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
            out += token[i + 1] == '0' ? '~' : '/';
            ++i;
        } else {
            out += token[i];
        }
    }
    return out;
}

Value follow_pointer(const Value& root, std::string_view ref) {
    if (ref.empty() || ref[0] != '#') return nullptr;
    // Percent escapes are undone before the split, so "%2F" separates tokens while "~1" does not.
    std::string pointer = url::percent_decode(ref.substr(1));
    Value at = root;
    std::string_view rest = pointer;
    if (rest.empty()) return at;
    if (rest[0] != '/') return nullptr;
    // Each turn starts at a "/". So "#/" has one empty token and names the member "" of the root,
    // while "#" alone is the root itself.
    while (!rest.empty()) {
        rest.remove_prefix(1);
        auto slash = rest.find('/');
        std::string token = unescape_token(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (at->is_object()) {
            at = at->find(token);
        } else if (at->is_array()) {
            std::size_t index = 0;
            // At most nine digits, so `stoul` neither overflows nor throws.
            if (token.empty() || token.size() > 9 || !std::all_of(token.begin(), token.end(), ::isdigit)) return nullptr;
            index = std::stoul(token);
            at = index < at->items().size() ? at->items()[index] : nullptr;
        } else {
            return nullptr;
        }
        if (!at) return nullptr;
    }
    return at;
}

}  // namespace

std::optional<std::string_view> reference_of(const Value& v) {
    if (!v.is_object()) return std::nullopt;
    Value ref = v.find("$ref");
    if (!ref || !ref->is_string()) return std::nullopt;
    return std::string_view(ref->str());
}

ResolvedRef resolve_local_ref(const Value& root, std::string_view ref) {
    // Bounds the walk, so references that point at each other end without a target. A chain of 32
    // references still resolves, a longer one does not.
    constexpr int kMaxHops = 32;
    Value at = follow_pointer(root, ref);
    for (int hop = 0; at && hop < kMaxHops; ++hop) {
        auto next = reference_of(*at);
        // The pointer is a view into the last reference's text, either the caller's `ref` or text
        // of the document, and is valid only as long as that text.
        if (!next) return ResolvedRef{at, ref.substr(1)};
        ref = *next;
        at = follow_pointer(root, ref);
    }
    return ResolvedRef{};
}

}  // namespace detail

}  // namespace corvane_client::openapi
