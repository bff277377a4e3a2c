// What shows a text, a glyph or a picture: texts, icons and images.
#include <cstdint>

#include <QLabel>
#include <QPixmap>

#include "ui/qt/convert.hpp"
#include "ui/qt/kind_parts.hpp"
#include "ui/qt/widgets.hpp"

namespace corvane_client::ui::qt {

namespace {

// Shows texts, icon glyphs and pictures in QLabel widgets. Icons and pictures use the label made
// here, whose plain text format keeps Qt from reading markup in a string, while texts use a
// TextLabel that can also elide and wrap. patch compares each property with the one last applied,
// so that an unchanged node leaves the label alone.
QLabel* plain_label() {
    auto* label = new QLabel();
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A text, or a glyph of the icon font.
class LabelPart final : public KindPart {
public:
    explicit LabelPart(bool icon) : icon_(icon) {}

    // icon_ fixes the widget's class for good; the casts to TextLabel in patch rely on it.
    QWidget* create(Renderer::Impl&, Rec&) override { return icon_ ? plain_label() : new TextLabel(); }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        auto* label = static_cast<QLabel*>(rec.widget);
        if (icon_) {
            if (text_.update(node.text)) {
                label->setText(to_qstring(node.text));
                // The comparison with elided() also catches a node that changes only its eliding,
                // with the same text.
                ++r.stats.text_sets;
            }
        } else if (auto* text = static_cast<TextLabel*>(label); text_.update(node.text) || text->elided() != node.elide) {
            text->set_content(to_qstring(node.text), node.elide);
            ++r.stats.text_sets;
        }
        r.apply_font(font_, label, node, r.default_text_size);
        r.apply_text_color(style_, label, node);
        const Qt::Alignment align = horizontal(node.align_x) | vertical_align_of(node.align_y);
        if (label->alignment() != align) {
            label->setAlignment(align);
            ++r.stats.property_sets;
        }
        // Wrapping needs a width that is not taken from the text itself, so a Shrink width stays
        // on one line, as do icons and elided texts.
        const bool wrap = !icon_ && !node.elide && node.width.mode != Length::Mode::Shrink;
        if (wrap_.update(wrap)) {
            if (icon_) label->setWordWrap(wrap);
            else static_cast<TextLabel*>(label)->set_wrap(wrap);
        }
    }

private:
    bool icon_;
    Given<std::string> text_;
    Given<FontKey> font_;
    Given<TextStyle> style_;
    Given<bool> wrap_;
};

// A picture, decoded once per image handle (scaled to a fixed size).
class ImagePart final : public KindPart {
public:
    QWidget* create(Renderer::Impl&, Rec&) override { return plain_label(); }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        // The id alone decides: the same id returns before the bytes are decoded or the size is
        // read.
        if (shown_ == node.image.id) return;
        QPixmap pm;
        // Without bytes, or with bytes Qt cannot decode, pm stays null and setPixmap clears the
        // picture shown before.
        if (node.image.bytes) pm.loadFromData(node.image.bytes->data(), static_cast<uint>(node.image.bytes->size()));
        // Scaled only when both sides are fixed, and within them: a 200 by 100 picture in a 50 by
        // 50 box becomes 50 by 25.
        if (node.width.mode == Length::Mode::Fixed && node.height.mode == Length::Mode::Fixed && !pm.isNull())
            pm = pm.scaled(static_cast<int>(node.width.value), static_cast<int>(node.height.value), Qt::KeepAspectRatio,
                           Qt::SmoothTransformation);
        static_cast<QLabel*>(rec.widget)->setPixmap(pm);
        shown_ = node.image.id;
        ++r.stats.property_sets;
    }

private:
    std::uint64_t shown_ = 0;  // no image yet: a new label shows none
};

}  // namespace

std::unique_ptr<KindPart> make_label_part(Kind kind) {
    if (kind == Kind::Image) return std::make_unique<ImagePart>();
    return std::make_unique<LabelPart>(kind == Kind::Icon);
}

}  // namespace corvane_client::ui::qt
