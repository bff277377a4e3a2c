/*
 * Answers questions about nodes of the widget tree: what a kind is called, which groups it belongs
 * to, and what text or accessible name a node offers. Names are gathered by walking the children
 * and dropping icon glyphs, with the tooltip as the last resort. It also turns scroll positions
 * into fractions and numbers image handles.
 */
#include "ui/toolkit/element.hpp"

#include <algorithm>
#include <atomic>

namespace corvane_client::ui::toolkit {

// The switch has no default, so compilers can warn when a new kind is left out. The final return
// covers a value outside the enumeration.
std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::Column: return "column";
        case Kind::Row: return "row";
        case Kind::WrapRow: return "wrapping row";
        case Kind::Container: return "container";
        case Kind::Text: return "text";
        case Kind::Icon: return "icon";
        case Kind::Button: return "button";
        case Kind::TextInput: return "text input";
        case Kind::TextEditor: return "text editor";
        case Kind::PickList: return "pick list";
        case Kind::Checkbox: return "checkbox";
        case Kind::Toggler: return "toggler";
        case Kind::Scrollable: return "scrollable";
        case Kind::Stack: return "stack";
        case Kind::Tooltip: return "tooltip";
        case Kind::Image: return "image";
        case Kind::Space: return "space";
        case Kind::Rule: return "rule";
        case Kind::TabBar: return "tab bar";
        case Kind::ContextMenu: return "context menu";
        case Kind::Spinner: return "spinner";
        case Kind::ProgressBar: return "progress bar";
        case Kind::Sensor: return "visibility sensor";
        case Kind::Responsive: return "responsive region";
        case Kind::Map: return "message mapping";
    }
    return "element";
}

// A kind not listed counts as not interactive, so a new control has to be added here by hand.
bool is_interactive(Kind kind) {
    switch (kind) {
        case Kind::Button:
        case Kind::TextInput:
        case Kind::TextEditor:
        case Kind::PickList:
        case Kind::Checkbox:
        case Kind::Toggler:
        case Kind::TabBar: return true;
        default: return false;
    }
}

namespace detail {

// Always throws and does not return, with a message such as "<modifier> does not apply to a
// button".
void modifier_mismatch(std::string_view modifier, Kind kind) {
    throw std::logic_error(std::string(modifier) + " does not apply to a " + std::string(kind_name(kind)));
}

bool is_text_kind(Kind kind) {
    switch (kind) {
        case Kind::Text:
        case Kind::Icon:
        case Kind::TextInput:
        case Kind::TextEditor:
        case Kind::PickList:
        case Kind::Checkbox:
        case Kind::Toggler:
        case Kind::TabBar: return true;
        default: return false;
    }
}

bool is_box_kind(Kind kind) {
    switch (kind) {
        case Kind::Container:
        case Kind::Button:
        case Kind::TextInput:
        case Kind::TextEditor:
        case Kind::PickList:
        case Kind::Column:
        case Kind::Row:
        case Kind::WrapRow:
        case Kind::TabBar: return true;
        default: return false;
    }
}

}  // namespace detail

namespace {

// Drops glyphs of the icon font (three-byte UTF-8 sequences of the private
// use area U+E000..U+F8FF) and trims blanks.
std::string without_glyphs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // In UTF-8, 0xEE leads U+E000 to U+EFFF and 0xEF leads U+F000 to U+FFFF, so only these two
        // can begin a glyph of the icon range. The bytes EE 80 81, for example, decode to U+E001.
        if (c == 0xEE || c == 0xEF) {
            // A sequence cut off at the end of the text is not decoded; its bytes are copied as
            // they are.
            if (i + 2 < text.size()) {
                const char32_t cp = (char32_t(c & 0x0F) << 12) | (char32_t(text[i + 1] & 0x3F) << 6) |
                                    char32_t(text[i + 2] & 0x3F);
                if (is_icon_code_point(cp)) {
                    i += 3;
                    continue;
                }
            }
        }
        // Copying byte by byte keeps other multi-byte characters whole, since continuation bytes
        // (0x80 to 0xBF) cannot be taken for a lead byte.
        out += text[i++];
    }
    // Trimming comes after the glyphs are gone, so the blank between an icon and its label goes
    // too. Blanks inside the text stay, and a text of glyphs and blanks alone becomes empty.
    const auto first = out.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    const auto last = out.find_last_not_of(" \t\n");
    return out.substr(first, last - first + 1);
}

// Walks the tree depth first and appends to `out`, so the texts come in child order with one space
// between them. Texts left empty are skipped before the space is added, which avoids doubled or
// leading spaces.
void collect_text(const Node& node, std::string& out) {
    if (node.kind == Kind::Icon) return;
    if (node.kind == Kind::Text) {
        auto t = without_glyphs(node.text);
        if (t.empty()) return;
        if (!out.empty()) out += ' ';
        out += t;
        return;
    }
    if (node.kind == Kind::ContextMenu || node.kind == Kind::Responsive) {
        for (const auto& c : node.children) collect_text(*c, out);
        return;
    }
    for (const auto& c : node.children) collect_text(*c, out);
}

}  // namespace

std::string visible_text(const Node& node) {
    std::string out;
    collect_text(node, out);
    return out;
}

// Takes the first source that is not empty: the explicit name, returned unfiltered, then the text
// that suits the kind, then the tooltip. Inputs and pick lists use their placeholder, so what the
// user has entered does not become the name. An icon-only button has no visible text and gets its
// tooltip. The result is empty if all sources are.
std::string accessible_name_of(const Node& node, std::string_view tooltip) {
    if (!node.accessible_name.empty()) return node.accessible_name;
    std::string name;
    switch (node.kind) {
        case Kind::TextInput:
        case Kind::TextEditor:
        case Kind::PickList: name = without_glyphs(node.placeholder); break;
        case Kind::Checkbox:
        case Kind::Toggler:
        case Kind::Text: name = without_glyphs(node.text); break;
        default: name = visible_text(node); break;
    }
    if (name.empty()) name = without_glyphs(tooltip);
    return name;
}

// Gives 0 at the top and 1 at the bottom. Content 1000 high in a viewport of 400 has a range of
// 600, so offset 150 gives 0.25 and 700 is clamped to 1. Content that fits gives 0, which also
// avoids dividing by zero.
float Viewport::relative_offset_y() const {
    const float range = content_height - height;
    if (range <= 0) return 0;
    return std::clamp(offset_y, 0.0f, range) / range;
}

float Viewport::relative_offset_x() const {
    const float range = content_width - width;
    if (range <= 0) return 0;
    return std::clamp(offset_x, 0.0f, range) / range;
}

namespace {
// Atomic, so handles made on different threads still get different numbers.
std::atomic<std::uint64_t> image_counter{0};
}

ImageHandle ImageHandle::from_bytes(std::vector<std::uint8_t> bytes) {
    return sharing(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

// Every call takes a new number, even for a buffer that another handle already holds; the bytes
// are shared, not copied.
ImageHandle ImageHandle::sharing(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    return ImageHandle{++image_counter, std::move(bytes)};
}

}  // namespace corvane_client::ui::toolkit
