#include "openapi/example_values.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "common/json.hpp"

namespace corvane_client::openapi {

namespace {

const char* string_example(const std::optional<std::string>& format) {
    if (!format) return "string";
    const std::string& f = *format;
    if (f == "uri" || f == "url") return "https://example.com";
    if (f == "email") return "user@example.com";
    if (f == "uuid") return "550e8400-e29b-41d4-a716-446655440000";
    if (f == "date") return "2024-01-01";
    if (f == "date-time") return "2024-01-01T00:00:00Z";
    if (f == "byte" || f == "binary") return "base64EncodedString";
    return "string";
}

std::string_view ref_name(std::string_view ref) {
    auto slash = ref.rfind('/');
    return slash == std::string_view::npos ? ref : ref.substr(slash + 1);
}

// One value of an example. Examples are built from these immutable nodes,
// so the example of a named schema can stand in many examples at once.
struct Node;
struct NodeMember {
    // a property name of the model or a key of an example, which stay where they are
    const std::string* key;
    const Node* value;
    std::string_view name() const { return *key; }
};
struct Node {
    enum class Kind : std::uint8_t { Generic, Text, Zero, ZeroReal, False, Array, Object };
    Kind kind = Kind::Zero;
    bool kept = false;       // the example of a named schema, kept for reuse
    std::uint32_t count = 0;  // members of an object; 0 or 1 item of an array
    union {
        const nlohmann::json* generic;  // an example or enum value of the document
        const char* text;
        const Node* item;
        const NodeMember* members;  // sorted by key, keys unique
    };
    Node() : generic(nullptr) {}

    bool is_object() const { return kind == Kind::Object || (kind == Kind::Generic && generic->is_object()); }
    bool is_string() const { return kind == Kind::Text || (kind == Kind::Generic && generic->is_string()); }
    std::string string_value() const { return kind == Kind::Text ? std::string(text) : generic->get<std::string>(); }
};

void write_node(json::Writer& w, const Node& n) {
    switch (n.kind) {
        case Node::Kind::Generic: w.generic(*n.generic); return;
        case Node::Kind::Text: w.string(n.text); return;
        case Node::Kind::Zero: w.integer(0); return;
        case Node::Kind::ZeroReal: w.number(0.0); return;
        case Node::Kind::False: w.boolean(false); return;
        case Node::Kind::Array:
            w.begin_array();
            if (n.count) write_node(w, *n.item);
            w.end_array();
            return;
        case Node::Kind::Object:
            w.begin_object();
            for (std::uint32_t i = 0; i < n.count; ++i) {
                w.key(n.members[i].name());
                write_node(w, *n.members[i].value);
            }
            w.end_object();
            return;
    }
}

nlohmann::json to_json(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Generic: return *n.generic;
        case Node::Kind::Text: return n.text;
        case Node::Kind::Zero: return 0;
        case Node::Kind::ZeroReal: return 0.0;
        case Node::Kind::False: return false;
        case Node::Kind::Array: {
            nlohmann::json list = nlohmann::json::array();
            if (n.count) list.push_back(to_json(*n.item));
            return list;
        }
        case Node::Kind::Object: {
            nlohmann::json object = nlohmann::json::object();
            for (std::uint32_t i = 0; i < n.count; ++i) object[*n.members[i].key] = to_json(*n.members[i].value);
            return object;
        }
    }
    return nullptr;
}

std::string pretty_node(const Node& n) {
    json::Writer w(2);
    write_node(w, n);
    return w.take();
}

// Blocks of T that never move once handed out.
template <class T>
class Arena {
public:
    T* make(std::size_t n) {
        if (n == 0) return nullptr;
        if (used_ + n > size_) {
            size_ = std::max<std::size_t>(kBlock, n);
            blocks_.push_back(std::make_unique<T[]>(size_));
            used_ = 0;
        }
        T* out = blocks_.back().get() + used_;
        used_ += n;
        return out;
    }

private:
    static constexpr std::size_t kBlock = 4096;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t used_ = 0, size_ = 0;
};

}  // namespace

// The example of a named schema depends on where it is reached from only
// through three things: the references above it (one of them met again
// ends that branch), the depth (a branch deeper than kMaxExampleDepth ends)
// and what is left of the budget. While the example is worked out, what it
// met of each is recorded: the named schemas it looked at, how deep it went
// and whether the depth cut a branch, the units it took and the faults it
// noted. A kept result is used again wherever none of the references above
// is among those it looked at, the depth leaves it the same room and the
// budget still holds its units: there the work would go exactly as before.
// A result that met a reference above it is not kept. One that spent the
// budget is kept only for a schema reached with no references above it, to
// be used again there at the same depth with the same budget left (a
// request body by reference starts so each time).
struct ExampleMaker::Impl {
    explicit Impl(const SchemaMap* named_map) : named(named_map) {
        if (!named) return;
        targets.reserve(named->size());
        for (const auto& [name, schema] : *named) {
            index.emplace(std::string_view(name), static_cast<std::uint32_t>(targets.size()));
            targets.push_back(&schema);
        }
        words = (targets.size() + 63) / 64;
        kept.resize(targets.size());
    }

    struct Kept {
        bool known = false;
        const Node* value = nullptr;
        std::size_t cost = 0;
        int entry_depth = 0;
        int deepest = 0;  // the deepest level looked at, below the entry
        bool cut = false;
        std::vector<std::uint64_t> looked_at;
        std::vector<std::string> notes;
    };

    // A named schema whose example is being worked out.
    struct Frame {
        std::size_t trail_size;  // references above it
        std::size_t remaining;
        bool exhausted;
        int entry_depth;
        int deepest;
        bool cut = false;
        bool met_above = false;
        std::vector<std::uint64_t> looked_at;
        std::vector<std::string> notes;
    };

    const SchemaMap* named;
    std::unordered_map<std::string_view, std::uint32_t> index;
    std::vector<const OpenApiSchema*> targets;
    std::size_t words = 0;
    std::vector<Kept> kept;
    // Named schemas reached with no references above, by (schema, depth,
    // budget left): the example and the budget after it.
    struct Exact {
        const Node* value = nullptr;
        std::size_t remaining = 0;
        bool exhausted = false;
        std::vector<std::string> notes;
    };
    std::map<std::tuple<std::uint32_t, int, std::size_t>, Exact> exact;
    std::vector<Frame> frames;
    std::vector<std::uint32_t> trail;
    // names above that name no schema here (only a caller's trail has them)
    std::vector<std::string> unnamed_trail;
    std::unordered_map<const nlohmann::json*, std::size_t> counts;
    Arena<Node> nodes;
    Arena<NodeMember> members;
    ExampleBudget* budget = nullptr;

    const Node* make(Node::Kind kind) {
        Node* n = nodes.make(1);
        n->kind = kind;
        return n;
    }
    const Node* generic(const nlohmann::json* j) {
        Node* n = nodes.make(1);
        n->kind = Node::Kind::Generic;
        n->generic = j;
        return n;
    }

    static void add_note(std::vector<std::string>& notes, const std::string& text) {
        if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
    }
    void note(std::string text) {
        if (!frames.empty()) add_note(frames.back().notes, text);
        budget->note(std::move(text));
    }
    void saw_depth(int depth) {
        if (!frames.empty()) frames.back().deepest = std::max(frames.back().deepest, depth);
    }
    void look_at(std::uint32_t target) {
        if (!frames.empty()) frames.back().looked_at[target / 64] |= std::uint64_t{1} << (target % 64);
    }
    // Fold what a finished (or reused) example met into the enclosing one.
    void fold(const std::vector<std::uint64_t>& looked_at, const std::vector<std::string>& notes, int deepest, bool cut) {
        if (frames.empty()) return;
        Frame& f = frames.back();
        for (std::size_t i = 0; i < words; ++i) f.looked_at[i] |= looked_at[i];
        for (const auto& n : notes) add_note(f.notes, n);
        f.deepest = std::max(f.deepest, deepest);
        f.cut = f.cut || cut;
    }

    std::size_t example_cost(const nlohmann::json& example) {
        auto [it, added] = counts.try_emplace(&example, 0);
        if (added) it->second = example_value_count(example);
        return it->second;
    }

    bool usable(const Kept& k, int depth) const {
        if (!k.known) return false;
        if (k.cut ? depth != k.entry_depth : depth + k.deepest > kMaxExampleDepth) return false;
        if (budget->remaining < k.cost) return false;
        for (std::uint32_t above : trail)
            if (k.looked_at[above / 64] >> (above % 64) & 1) return false;
        return true;
    }

    // The example of named schema `target`, reached at `depth`.
    const Node* follow(std::uint32_t target, int depth) {
        Kept& k = kept[target];
        if (usable(k, depth)) {
            budget->remaining -= k.cost;
            for (const auto& n : k.notes) budget->note(n);
            fold(k.looked_at, k.notes, depth + k.deepest, k.cut);
            return k.value;
        }
        const bool at_top = trail.empty() && unnamed_trail.empty() && !budget->exhausted;
        const auto exact_key = std::make_tuple(target, depth, budget->remaining);
        if (at_top) {
            if (auto found = exact.find(exact_key); found != exact.end()) {
                const Exact& e = found->second;
                budget->remaining = e.remaining;
                budget->exhausted = e.exhausted;
                for (const auto& n : e.notes) budget->note(n);
                return e.value;
            }
        }
        frames.push_back(Frame{trail.size(), budget->remaining, budget->exhausted, depth, depth});
        frames.back().looked_at.assign(words, 0);
        trail.push_back(target);
        const Node* value = example(*targets[target], depth);
        trail.pop_back();
        Frame f = std::move(frames.back());
        frames.pop_back();
        fold(f.looked_at, f.notes, f.deepest, f.cut);
        if (value) const_cast<Node*>(value)->kept = true;
        if (at_top) exact[exact_key] = Exact{value, budget->remaining, budget->exhausted, f.notes};
        if (!f.exhausted && !budget->exhausted && !f.met_above) {
            Kept& slot = kept[target];
            slot.known = true;
            slot.value = value;
            slot.cost = f.remaining - budget->remaining;
            slot.entry_depth = depth;
            slot.deepest = f.deepest - depth;
            slot.cut = f.cut;
            slot.looked_at = std::move(f.looked_at);
            slot.notes = std::move(f.notes);
        }
        return value;
    }

    const Node* object_of(std::vector<NodeMember>& list) {
        Node* n = nodes.make(1);
        n->kind = Node::Kind::Object;
        n->count = static_cast<std::uint32_t>(list.size());
        NodeMember* out = members.make(list.size());
        std::copy(list.begin(), list.end(), out);
        n->members = out;
        return n;
    }

    // The members of an example that is an object.
    void members_of(const Node& n, std::vector<NodeMember>& out) {
        if (n.kind == Node::Kind::Object) {
            out.insert(out.end(), n.members, n.members + n.count);
            return;
        }
        for (const auto& [key, value] : n.generic->items()) out.push_back(NodeMember{&key, generic(&value)});
    }

    static void sort_last_wins(std::vector<NodeMember>& list) {
        std::stable_sort(list.begin(), list.end(), [](const NodeMember& a, const NodeMember& b) { return a.name() < b.name(); });
        std::size_t kept_members = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i + 1 < list.size() && list[i + 1].name() == list[i].name()) continue;
            list[kept_members++] = list[i];
        }
        list.resize(kept_members);
    }

    const Node* example(const OpenApiSchema& schema, int depth) {
        const OpenApiSchema* s = &schema;
        for (;;) {
            if (depth > kMaxExampleDepth) {
                if (!frames.empty()) frames.back().cut = true;
                return nullptr;
            }
            saw_depth(depth);
            if (!budget->take(1)) return nullptr;
            if (s->fault) {
                note(s->fault->to_string());
                return nullptr;
            }
            if (s->example) {
                if (!budget->take(example_cost(*s->example))) return nullptr;
                return generic(&*s->example);
            }
            if (s->ref) {
                auto found = index.find(ref_name(*s->ref));
                if (found != index.end()) {
                    const std::uint32_t target = found->second;
                    look_at(target);
                    auto at = std::find(trail.begin(), trail.end(), target);
                    if (at != trail.end()) {
                        // the examples being worked out above that reference depend on it
                        const auto place = static_cast<std::size_t>(at - trail.begin());
                        for (auto f = frames.rbegin(); f != frames.rend() && f->trail_size > place; ++f) f->met_above = true;
                        return nullptr;
                    }
                    return follow(target, depth + 1);
                }
                if (!unnamed_trail.empty() &&
                    std::find(unnamed_trail.begin(), unnamed_trail.end(), ref_name(*s->ref)) != unnamed_trail.end())
                    return nullptr;
            }
            if (s->all_of) {
                std::vector<NodeMember> merged;
                for (const auto& part : *s->all_of) {
                    const Node* r = example(part, depth + 1);
                    if (r && r->is_object()) members_of(*r, merged);
                }
                sort_last_wins(merged);
                return object_of(merged);
            }
            if (s->one_of && !s->one_of->empty()) {
                s = &s->one_of->front();
                ++depth;
                continue;
            }
            if (s->any_of && !s->any_of->empty()) {
                s = &s->any_of->front();
                ++depth;
                continue;
            }
            break;
        }
        const std::string_view type = s->type ? std::string_view(*s->type) : std::string_view{};
        if (type == "string") {
            Node* n = nodes.make(1);
            n->kind = Node::Kind::Text;
            n->text = string_example(s->format);
            return n;
        }
        if (type == "integer") return make(Node::Kind::Zero);
        if (type == "number") return make(Node::Kind::ZeroReal);
        if (type == "boolean") return make(Node::Kind::False);
        if (type == "array") {
            const Node* item = s->items ? example(*s->items, depth + 1) : nullptr;
            Node* n = nodes.make(1);
            n->kind = Node::Kind::Array;
            n->count = item ? 1 : 0;
            n->item = item;
            return n;
        }
        if (type == "object") {
            std::vector<NodeMember> list;
            if (s->properties)
                for (const auto& [name, property] : *s->properties)
                    if (const Node* value = example(property, depth + 1)) list.push_back(NodeMember{&name, value});
            std::sort(list.begin(), list.end(), [](const NodeMember& a, const NodeMember& b) { return a.name() < b.name(); });
            return object_of(list);
        }
        if (s->enum_values && !s->enum_values->empty()) return generic(&s->enum_values->front());
        return nullptr;
    }

    // The example of a schema at the top (no references above it).
    const Node* top(const OpenApiSchema& schema, int depth, ExampleBudget& b) {
        budget = &b;
        const Node* n = example(schema, depth);
        budget = nullptr;
        return n;
    }

    static std::string text_of(const Node& n) {
        // the writer's text has room to grow; a body is kept as it is
        std::string text = pretty_node(n);
        text.shrink_to_fit();
        return text;
    }
};

std::size_t example_value_count(const nlohmann::json& v) {
    std::size_t n = 1;
    if (v.is_structured())
        for (const auto& child : v) n += example_value_count(child);
    return n;
}

ExampleMaker::ExampleMaker(const SchemaMap* named) : impl_(std::make_unique<Impl>(named)) {}
ExampleMaker::~ExampleMaker() = default;

ExampleMaker::Made ExampleMaker::body(const OpenApiSchema& schema, ExampleBudget& budget) {
    const Node* n = impl_->top(schema, 0, budget);
    return Made{n, n && n->kept};
}

std::string ExampleMaker::text(Made made) { return Impl::text_of(*static_cast<const Node*>(made.example)); }

std::optional<std::string> ExampleMaker::parameter_value(const OpenApiParameter& p, ExampleBudget& budget) {
    if (p.example) {
        if (p.example->is_string()) return p.example->get<std::string>();
        return pretty_json(*p.example);
    }
    if (p.schema) {
        const Node* n = impl_->top(*p.schema, 0, budget);
        if (!n) return std::nullopt;
        if (n->is_string()) return n->string_value();
        return impl_->text_of(*n);
    }
    if (!p.type) return std::nullopt;
    if (*p.type == "string") return "string";
    if (*p.type == "integer" || *p.type == "number") return "0";
    if (*p.type == "boolean") return "false";
    return std::nullopt;
}

std::optional<nlohmann::json> ExampleMaker::value(const OpenApiSchema& schema, std::vector<std::string>& trail,
                                                  int depth, ExampleBudget& budget) {
    impl_->trail.clear();
    impl_->unnamed_trail.clear();
    for (const auto& name : trail) {
        if (auto found = impl_->index.find(name); found != impl_->index.end()) impl_->trail.push_back(found->second);
        else impl_->unnamed_trail.push_back(name);
    }
    const Node* n = impl_->top(schema, depth, budget);
    impl_->trail.clear();
    impl_->unnamed_trail.clear();
    if (!n) return std::nullopt;
    return to_json(*n);
}

std::string pretty_json(const nlohmann::json& value) {
    json::Writer w(2);
    w.generic(value);
    return w.take();
}

std::optional<nlohmann::json> schema_example(const OpenApiSchema& schema, const SchemaMap* named,
                                             std::vector<std::string>& trail, int depth, ExampleBudget& budget) {
    ExampleMaker maker(named);
    return maker.value(schema, trail, depth, budget);
}

std::optional<std::string> schema_example_text(const OpenApiSchema& schema, const SchemaMap* named,
                                               std::vector<std::string>& trail, int depth) {
    ExampleBudget budget;
    auto value = schema_example(schema, named, trail, depth, budget);
    if (!value) return std::nullopt;
    return pretty_json(*value);
}

std::optional<std::string> parameter_example_value(const OpenApiParameter& p, const SchemaMap* named,
                                                   ExampleBudget& budget) {
    ExampleMaker maker(named);
    return maker.parameter_value(p, budget);
}

std::optional<std::string> parameter_example_value(const OpenApiParameter& p, const SchemaMap* named) {
    ExampleBudget budget;
    return parameter_example_value(p, named, budget);
}

}  // namespace corvane_client::openapi
