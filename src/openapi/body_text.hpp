// The body text of an imported request, or none. An import gives many
// requests the same example body (one named schema, many operations), so
// copies share one immutable text instead of each holding its own.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane_client::openapi {

class BodyText {
public:
    BodyText() = default;
    BodyText(std::nullopt_t) {}  // NOLINT: none, as for std::optional
    explicit BodyText(std::string text) : text_(std::make_shared<std::string>(std::move(text))) {}
    BodyText& operator=(std::string text) {
        text_ = std::make_shared<std::string>(std::move(text));
        return *this;
    }

    bool has_value() const { return text_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const std::string& operator*() const { return *text_; }
    const std::string* operator->() const { return text_.get(); }
    std::string value_or(std::string_view fallback) const { return text_ ? *text_ : std::string(fallback); }
    // The text for one owner: moved out when no other copy shares it.
    std::optional<std::string> take() && {
        if (!text_) return std::nullopt;
        std::shared_ptr<std::string> mine = std::move(text_);
        if (mine.use_count() == 1) return std::move(*mine);
        return *mine;
    }

    friend bool operator==(const BodyText& a, const BodyText& b) {
        if (!a.text_ || !b.text_) return !a.text_ && !b.text_;
        return a.text_ == b.text_ || *a.text_ == *b.text_;
    }
    friend bool operator==(const BodyText& a, std::string_view text) { return a.text_ && *a.text_ == text; }
    friend std::ostream& operator<<(std::ostream& out, const BodyText& body);

private:
    // never changed once made, so copies may share it
    std::shared_ptr<std::string> text_;
};

}  // namespace corvane_client::openapi
