/*
 * Holds the editing logic for key/value rows and builds rows from stored pairs and multipart
 * fields. Rows are addressed by id rather than position, so a message still reaches its row after
 * others were removed. Each list's next_id must stay above every id in use; the rebuild functions
 * number rows from 0 and reset it to match.
 */
#include "models/kv_editor.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "common/redact.hpp"

namespace corvane_client::models {

namespace {

// The pointer is good only until rows is next changed in size. Ids are expected to be unique; the
// first match wins.
KeyValueEditorRow* row_with_id(KeyValueEditor& editor, std::uint64_t id) {
    for (auto& row : editor.rows)
        if (row.id == id) return &row;
    return nullptr;
}

}  // namespace

KeyValueEditor new_kv_editor(std::string add_label) {
    KeyValueEditor editor;
    // The default row has id 0, which is why next_id starts at 1.
    editor.rows.push_back(KeyValueEditorRow{});
    editor.add_label = std::move(add_label);
    editor.next_id = 1;
    return editor;
}

void update_kv_editor(KeyValueEditor& editor, KeyValueEditorMessage message) {
    struct Visitor {
        KeyValueEditor& editor;
        // Takes the message by non-const reference so that its text can be moved out. Editing a
        // key leaves the secret flag as it was; only a toggle or a rebuild sets it.
        void operator()(KeyValueEditorMessage::KeyChanged& m) const {
            if (auto* row = row_with_id(editor, m.id)) row->key = std::move(m.text);
        }
        void operator()(KeyValueEditorMessage::ValueChanged& m) const {
            if (auto* row = row_with_id(editor, m.id)) row->value = std::move(m.text);
        }
        void operator()(KeyValueEditorMessage::ToggleSecret& m) const {
            if (auto* row = row_with_id(editor, m.id)) row->secret = !row->secret;
        }
        void operator()(KeyValueEditorMessage::AddRow&) const {
            // Ids are not reused within a list: after rows 0, 1, 2 lose row 1, the next row gets
            // 3.
            editor.rows.push_back(KeyValueEditorRow{{}, {}, editor.next_id, false});
            ++editor.next_id;
        }
        void operator()(KeyValueEditorMessage::RemoveRow& m) const {
            // May remove the last row; no blank one takes its place here, unlike in
            // rebuild_kv_rows.
            std::erase_if(editor.rows, [&](const KeyValueEditorRow& r) { return r.id == m.id; });
        }
    };
    std::visit(Visitor{editor}, message.value);
}

void rebuild_kv_rows(KeyValueEditor& editor, std::vector<std::pair<std::string, std::string>> pairs) {
    editor.rows.clear();
    editor.rows.reserve(std::max<std::size_t>(pairs.size(), 1));
    std::uint64_t id = 0;
    for (auto& [name, value] : pairs) {
        // Must run before the next line moves name away.
        const bool secret = redact::is_sensitive_header_lower(text::ascii_lower(name));
        editor.rows.push_back(KeyValueEditorRow{std::move(name), std::move(value), id++, secret});
    }
    // An empty list ends with row 0 and next_id 1, the same state as a new editor; three pairs
    // give ids 0 to 2 and next_id 3.
    if (editor.rows.empty()) editor.rows.push_back(KeyValueEditorRow{{}, {}, id++, false});
    editor.next_id = id;
}

std::vector<KeyValueEditorRow> pairs_to_editor_rows(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<KeyValueEditorRow> rows;
    rows.reserve(pairs.size());
    // rows.size() is read before the push, so it equals the pair's index. A caller placing these
    // rows in an editor has to set next_id to at least their count.
    for (const auto& [name, value] : pairs) rows.push_back(KeyValueEditorRow{name, value, rows.size(), false});
    return rows;
}

void rebuild_multipart_rows(MultipartRowList& list, const std::vector<MultipartField>& fields) {
    list.rows.clear();
    list.rows.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const MultipartField& field = fields[i];
        MultipartRow row;
        row.name = field.name;
        row.id = i;
        if (const auto* text = std::get_if<MultipartValue::Text>(&field.value.value)) {
            row.value = text->text;
        } else {
            // Anything that is not text is taken to be a file; std::get would throw
            // std::bad_variant_access for another alternative.
            const auto& file = std::get<MultipartValue::File>(field.value.value);
            row.value = file.path;
            row.filename = file.filename;
            row.is_file = true;
        }
        list.rows.push_back(std::move(row));
    }
    list.next_id = fields.size();
}

}  // namespace corvane_client::models
