// The state and update of the reusable key/value row editor, and the rows
// of a request tab's multipart and form bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "models/request.hpp"

namespace corvane_client::models {

struct KeyValueEditorRow {
    std::string key;
    std::string value;
    std::uint64_t id = 0;
    bool secret = false;
    bool operator==(const KeyValueEditorRow&) const = default;
};

struct KeyValueEditor {
    std::vector<KeyValueEditorRow> rows;
    std::string add_label;
    std::uint64_t next_id = 0;
};

struct KeyValueEditorMessage {
    struct KeyChanged { std::uint64_t id; std::string text; };
    struct ValueChanged { std::uint64_t id; std::string text; };
    struct ToggleSecret { std::uint64_t id; };
    struct AddRow {};
    struct RemoveRow { std::uint64_t id; };
    std::variant<KeyChanged, ValueChanged, ToggleSecret, AddRow, RemoveRow> value;

    template <class M>
    KeyValueEditorMessage(M m) : value(std::move(m)) {}
};

// One blank row (id 0), next id 1.
KeyValueEditor new_kv_editor(std::string add_label);
// Applies one message; a message for an id no row has changes nothing.
void update_kv_editor(KeyValueEditor& editor, KeyValueEditorMessage message);
// Replaces every row by rows made from the pairs (ids from 0); a name that is
// a sensitive header name (ASCII lower-cased) makes its row secret. An empty
// list leaves one blank row.
void rebuild_kv_rows(KeyValueEditor& editor, std::vector<std::pair<std::string, std::string>> pairs);

// One row per pair in order, ids from 0, none secret (no blank row).
std::vector<KeyValueEditorRow> pairs_to_editor_rows(const std::vector<std::pair<std::string, std::string>>& pairs);

struct MultipartRow {
    std::string name;
    std::string value;  // the text, or the file path of a file field
    std::optional<std::string> filename;
    std::uint64_t id = 0;
    bool is_file = false;
    bool operator==(const MultipartRow&) const = default;
};

// A tab's list of multipart (or form) rows with the id its next row gets.
struct MultipartRowList {
    std::vector<MultipartRow> rows;
    std::uint64_t next_id = 0;
};

// Replaces the rows by one per field (ids from 0); no blank row is added.
void rebuild_multipart_rows(MultipartRowList& list, const std::vector<MultipartField>& fields);

}  // namespace corvane_client::models
