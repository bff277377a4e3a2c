// The name-keyed maps of the OpenAPI model (paths, schemas, properties,
// responses, content, security scopes). Keys are unique; entries iterate in
// the order they were inserted, which for a read document is the order of
// the document. Nothing may rely on that order beyond convenience: equality
// ignores it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane_client::openapi {

template <class T>
class OrderedMap {
public:
    using Entry = std::pair<std::string, T>;

    OrderedMap() = default;
    OrderedMap(const OrderedMap& o) : entries_(o.entries_), index_(o.index_ ? std::make_unique<Index>(*o.index_) : nullptr) {}
    OrderedMap& operator=(const OrderedMap& o) {
        if (this != &o) {
            entries_ = o.entries_;
            index_ = o.index_ ? std::make_unique<Index>(*o.index_) : nullptr;
        }
        return *this;
    }
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(OrderedMap&&) noexcept = default;
    ~OrderedMap() = default;

    // Insert or replace; a replaced entry keeps its place.
    void insert_or_assign(std::string key, T value) {
        if (const std::size_t at = position(key); at != kAbsent) {
            entries_[at].second = std::move(value);
            return;
        }
        if (index_) index_->emplace(key, entries_.size());
        entries_.emplace_back(std::move(key), std::move(value));
        if (!index_ && entries_.size() > kScanned) {
            index_ = std::make_unique<Index>();
            index_->reserve(entries_.size());
            for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
        }
    }
    const T* find(std::string_view key) const {
        const std::size_t at = position(key);
        return at == kAbsent ? nullptr : &entries_[at].second;
    }
    T* find(std::string_view key) {
        const std::size_t at = position(key);
        return at == kAbsent ? nullptr : &entries_[at].second;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

    // Unordered comparison: the same keys with equal values.
    bool operator==(const OrderedMap& other) const {
        if (size() != other.size()) return false;
        for (const auto& [key, value] : entries_) {
            const T* theirs = other.find(key);
            if (!theirs || !(*theirs == value)) return false;
        }
        return true;
    }

private:
    // Most maps are small: up to this many entries a key is looked up by
    // going through them, and only larger maps keep a hash index.
    static constexpr std::size_t kScanned = 8;
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using Index = std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>>;

    std::size_t position(std::string_view key) const {
        if (index_) {
            auto it = index_->find(key);
            return it == index_->end() ? kAbsent : it->second;
        }
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) return i;
        return kAbsent;
    }

    std::vector<Entry> entries_;
    std::unique_ptr<Index> index_;  // only past kScanned entries
};

// A single owned child held through an indirection (a schema's "items"):
// copyable, compared by value, empty when absent.
template <class T>
class Box {
public:
    Box() = default;
    Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *p_; }
    T& operator*() { return *p_; }
    const T* operator->() const { return p_.get(); }
    T* operator->() { return p_.get(); }
    const T* get() const { return p_.get(); }
    void reset() { p_.reset(); }

    bool operator==(const Box& o) const {
        if (!p_ || !o.p_) return !p_ && !o.p_;
        return *p_ == *o.p_;
    }

private:
    std::unique_ptr<T> p_;
};

}  // namespace corvane_client::openapi
