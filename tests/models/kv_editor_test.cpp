/*
 * Drives the key-value editor through its messages and checks the rows, their ids and the id
 * counter after each stage. Messages address a row by id, not by position, so ids must stay unique
 * while rows come and go. Refilling from a list of pairs is the other way to change an editor: it
 * replaces the rows and numbers them from 0 again. The multipart list is refilled the same way but
 * treats an empty list differently.
 */
#include <gtest/gtest.h>

#include "models/kv_editor.hpp"

using namespace corvane_client::models;
using Msg = KeyValueEditorMessage;

namespace {

std::vector<std::uint64_t> ids(const KeyValueEditor& e) {
    std::vector<std::uint64_t> out;
    for (const auto& r : e.rows) out.push_back(r.id);
    return out;
}

}  // namespace

TEST(KvEditor, NewEditorAndMessages) {
    KeyValueEditor e = new_kv_editor("Add Header");
    EXPECT_EQ(e.rows, std::vector<KeyValueEditorRow>{KeyValueEditorRow{}});
    EXPECT_EQ(e.next_id, 1u);
    EXPECT_EQ(e.add_label, "Add Header");

    // Ids 1 and 2 are handed out, 1 is removed, and the next row gets 3 instead of the freed 1.
    update_kv_editor(e, Msg::AddRow{});
    update_kv_editor(e, Msg::AddRow{});
    update_kv_editor(e, Msg::RemoveRow{1});
    update_kv_editor(e, Msg::AddRow{});
    EXPECT_EQ(ids(e), (std::vector<std::uint64_t>{0, 2, 3}));

    update_kv_editor(e, Msg::KeyChanged{2, "Authorization"});
    update_kv_editor(e, Msg::ValueChanged{2, "v"});
    update_kv_editor(e, Msg::ValueChanged{99, "ignored"});
    update_kv_editor(e, Msg::ToggleSecret{3});
    // Typing a sensitive name leaves the secret flag off; a refill with the same name turns it on.
    // The message for id 99 matched no row and changed nothing.
    EXPECT_EQ(e.rows[1], (KeyValueEditorRow{"Authorization", "v", 2, false}));
    EXPECT_TRUE(e.rows[2].secret);
    update_kv_editor(e, Msg::ToggleSecret{3});
    EXPECT_FALSE(e.rows[2].secret);

    for (std::uint64_t id : {0, 2, 3}) update_kv_editor(e, Msg::RemoveRow{id});
    EXPECT_TRUE(e.rows.empty());
    // The counter outlives the rows: with the list empty, the new row still gets 4, not 0.
    update_kv_editor(e, Msg::AddRow{});
    EXPECT_EQ(ids(e), std::vector<std::uint64_t>{4});
}

TEST(KvEditor, RefillMarksSensitiveHeaderNames) {
    KeyValueEditor e = new_kv_editor("Add Param");
    for (int i = 0; i < 3; ++i) update_kv_editor(e, Msg::AddRow{});
    // The whole name is compared without regard to case, so X-API-KEY is marked secret while the
    // longer X-Api-Key-Id is not.
    rebuild_kv_rows(e, {{"Authorization", "a"}, {"Accept", "b"}, {"X-API-KEY", "c"}, {"X-Api-Key-Id", "d"}});
    EXPECT_EQ(e.rows, (std::vector<KeyValueEditorRow>{{"Authorization", "a", 0, true},
                                                       {"Accept", "b", 1, false},
                                                       {"X-API-KEY", "c", 2, true},
                                                       {"X-Api-Key-Id", "d", 3, false}}));
    EXPECT_EQ(e.next_id, 4u);
    EXPECT_EQ(e.add_label, "Add Param");

    // Refilling with nothing leaves one blank row with id 0, the same state as a new editor.
    rebuild_kv_rows(e, {});
    EXPECT_EQ(e.rows, std::vector<KeyValueEditorRow>{KeyValueEditorRow{}});
    EXPECT_EQ(e.next_id, 1u);
}

TEST(KvEditor, MultipartRefill) {
    MultipartRowList list;
    list.rows.push_back(MultipartRow{"old", "x", std::nullopt, 7, false});
    // The old row's id 7 has no effect on the new numbering. A file's path lands in the same field
    // as a text part's value, and the last flag tells the two apart.
    rebuild_multipart_rows(list, {{"t", MultipartValue::Text{"v"}}, {"f", MultipartValue::File{"/p", std::nullopt}}});
    EXPECT_EQ(list.rows, (std::vector<MultipartRow>{{"t", "v", std::nullopt, 0, false},
                                                     {"f", "/p", std::nullopt, 1, true}}));
    EXPECT_EQ(list.next_id, 2u);
    // Unlike the key-value editor, an empty refill adds no blank row, so the counter stays at 0.
    rebuild_multipart_rows(list, {});
    EXPECT_TRUE(list.rows.empty());
    EXPECT_EQ(list.next_id, 0u);
}
