// The collection handler, headless on a database of its own: tree edits
// with their reloads and credential-store clean-up, Save / Save As / open
// of a request tab, and every import and export road through the file
// dialog tasks (answered by the memory platform).
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "common/redact.hpp"
#include "gated_store.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_history.hpp"
#include "import/collection_file.hpp"
#include "protocols/scripts_records.hpp"
#include "services/collection_export.hpp"
#include "services/collection_import.hpp"
#include "services/collection_ops.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"
#include "support/fake_chat_provider.hpp"
#include "support/test_deps.hpp"
#include "support/test_server.hpp"
#include "ui/handlers/collection/collection_handler.hpp"
#include "ui/views/collections_view.hpp"
#include "ui/views/graphql_view/graphql_view.hpp"
#include "ui/views/http_request_view/request_settings.hpp"
#include "ui/views/main_view.hpp"
#include "ui/views/workspace_pages.hpp"
#include "ui/views/testing.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace fs = std::filesystem;
namespace persistence = corvane_client::persistence;
namespace models = corvane_client::models;
using corvane_test::AppTest;
using corvane_test::has_toast;
using corvane_test::toasts;
using CM = corvane_client::ui::app::CollectionMessage;
namespace uit = corvane_client::ui::views::testing;
using KV = corvane_client::models::KeyValueEditorMessage;

namespace {

ui::update::Message col(CM m) { return ui::update::Message{ui::update::Collection{std::move(m)}}; }
// The message of a context menu's entry.
ui::update::Message col(const ui::toolkit::Element<ui::update::Message>& menu, const std::string& entry) {
    return uit::get(menu, uit::by_text(entry)).press();
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CollectionsTest : public AppTest {
protected:
    app::AppState& s() { return state(); }

    // Creates a collection by the panel's road and opens it.
    std::int32_t make_collection(const std::string& name) {
        send(col(CM{CM::NewCollectionNameChanged{name}}));
        EXPECT_TRUE(send_to_end(col(CM{CM::CreateCollection{}})));
        const auto& list = s().collections_view.collections;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name) {
                if (!ui::app::collection_is_open(s().collections_view, i)) {
                    EXPECT_TRUE(send_to_end(col(CM{CM::ToggleCollection{i}})));
                }
                return list[i].id;
            }
        ADD_FAILURE() << "collection " << name << " not created";
        return 0;
    }
    std::size_t position_of(std::int32_t id) {
        const auto& list = s().collections_view.collections;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == id) return i;
        return list.size();
    }
    std::int32_t make_folder(std::int32_t collection, std::optional<std::int32_t> parent, const std::string& name) {
        EXPECT_TRUE(send_to_end(col(CM{CM::StartNewFolder{collection, parent}})));
        send(col(CM{CM::NewFolderNameChanged{name}}));
        EXPECT_TRUE(send_to_end(col(CM{CM::CreateFolder{}})));
        for (const auto& f : s().collections_view.folders)
            if (f.name == name && f.collection_id == collection) return f.id;
        ADD_FAILURE() << "folder " << name << " not created";
        return 0;
    }
    // The active tab as a request with Bearer auth and a secret header.
    void edit_active_tab(const std::string& url) {
        auto& tab = s().tabs[s().active_tab];
        tab.url = url;
        tab.method = "POST";
        tab.auth.value = models::Auth::BearerToken{"tok-SECRET-1"};
        tab.headers.rows = {{"X-Api-Key", "hdr-SECRET-2", 0, true}, {"Accept", "application/json", 1, false}};
        tab.headers.next_id = 2;
        tab.body.set_text(R"({"a":1})");
    }
    std::vector<models::CollectionRequest> rows_of(std::int32_t collection) {
        auto rows = persistence::list_collection_requests(s().db, collection);
        EXPECT_TRUE(rows);
        return rows ? *rows : std::vector<models::CollectionRequest>{};
    }
    std::string database_bytes() { return slurp(db_file()) + slurp(fs::path(db_file().string() + "-wal")); }
    bool store_holds(std::string_view value) {
        for (const auto& [account, secret] : store_->entries())
            if (secret == value) return true;
        return false;
    }
    // Send in tab `index`, run until it is answered or has failed.
    bool send_tab(std::size_t index) {
        using Tab = ui::update::TabMessage;
        send(ui::update::Message{ui::update::Tab{index, Tab{Tab::Send{}}}});
        return settle([&] {
            const auto& state = s().tabs[index].response_state.value;
            return std::holds_alternative<app::ResponseState::Ready>(state) ||
                   std::holds_alternative<app::ResponseState::Failed>(state);
        });
    }
    // Runs the task of `m` until `done` holds.
    template <class Pred>
    void send_and_settle(ui::update::Message m, Pred done) {
        send(std::move(m));
        ASSERT_TRUE(settle(done));
    }
};

}  // namespace

TEST_F(CollectionsTest, TreeEditsReloadAndCleanTheCredentialStore) {
    boot();
    // An empty name creates nothing; a name of spaces is taken as typed.
    EXPECT_TRUE(send_to_end(col(CM{CM::CreateCollection{}})));
    EXPECT_TRUE(s().collections_view.collections.empty());
    const auto api = make_collection("API");
    const auto spaces = make_collection("  ");
    EXPECT_EQ(s().collections_view.collections.size(), 2u);
    EXPECT_TRUE(s().collections_view.new_collection_name.empty());

    const auto top = make_folder(api, std::nullopt, "Users");
    const auto sub = make_folder(api, top, "Admins");
    EXPECT_FALSE(s().collections_view.new_folder_collection.has_value()) << "the input closes after a create";

    // Two saved requests: one at the root, one in the nested folder.
    s().collections_view.selection.value = ui::app::TreeSelection::Collection{position_of(api)};
    edit_active_tab("http://127.0.0.1:1/root");
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequestAs{}})));
    s().collections_view.selection.value = ui::app::TreeSelection::Folder{sub};
    edit_active_tab("http://127.0.0.1:1/nested");
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequestAs{}})));
    auto rows = rows_of(api);
    ASSERT_EQ(rows.size(), 2u);
    const auto nested = rows[1];
    EXPECT_EQ(nested.folder_id, sub);
    EXPECT_EQ(s().collections_view.requests.size(), 2u);

    // Renames take any text, the empty one included.
    send(col(CM{CM::StartRenameFolder{top}}));
    send(col(CM{CM::RenameFolderInput{""}}));
    EXPECT_TRUE(send_to_end(col(CM{CM::SubmitRenameFolder{}})));
    EXPECT_EQ(ui::app::find_tree_folder(s().collections_view, top)->name, "");
    send(col(CM{CM::StartRenameRequest{nested.id}}));
    send(col(CM{CM::RenameRequestInput{"List admins"}}));
    EXPECT_TRUE(send_to_end(col(CM{CM::SubmitRenameRequest{}})));
    EXPECT_EQ(ui::app::find_tree_request(s().collections_view, nested.id)->name, "List admins");
    send(col(CM{CM::StartRenameCollection{position_of(spaces)}}));
    send(col(CM{CM::RenameCollectionInput{"Other"}}));
    EXPECT_TRUE(send_to_end(col(CM{CM::SubmitRenameCollection{}})));
    EXPECT_EQ(s().collections_view.collections[position_of(spaces)].name, "Other");

    // Moves by menu: to the root keeps the sort order; up and down swap.
    send(col(CM{CM::StartMoveRequest{nested.id}}));
    EXPECT_EQ(s().collections_view.moving_request_collection, api);
    EXPECT_TRUE(send_to_end(col(CM{CM::MoveRequestToFolder{nested.id, std::nullopt}})));
    EXPECT_FALSE(s().collections_view.moving_request.has_value());
    EXPECT_FALSE(ui::app::find_tree_request(s().collections_view, nested.id)->folder_id.has_value());
    EXPECT_EQ(ui::app::find_tree_request(s().collections_view, nested.id)->sort_order, nested.sort_order);
    EXPECT_TRUE(send_to_end(col(CM{CM::MoveRequestUp{nested.id}})));
    rows = rows_of(api);
    EXPECT_EQ(rows.front().id, nested.id) << "moved above the other root request";
    EXPECT_TRUE(send_to_end(col(CM{CM::MoveRequestUp{nested.id}})));  // the first: nothing to swap
    EXPECT_EQ(rows_of(api).front().id, nested.id);
    EXPECT_TRUE(send_to_end(col(CM{CM::MoveRequestToFolder{nested.id, sub}})));

    // Deleting the folder removes its sub-folder's request, then its secrets.
    std::string nested_key;
    for (const auto& r : rows_of(api))
        if (r.id == nested.id) nested_key = corvane_client::services::saved_request_key(r);
    auto entries_under = [&](const std::string& key) {
        std::size_t n = 0;
        for (const auto& [account, secret] : store_->entries())
            if (account.second.find(":" + key + ":") != std::string::npos) ++n;
        return n;
    };
    EXPECT_GT(entries_under(nested_key), 0u);
    send(col(CM{CM::AskDeleteFolder{top}}));
    EXPECT_EQ(s().collections_view.confirm_delete_folder, top);
    EXPECT_TRUE(send_to_end(col(CM{CM::DeleteFolder{top}})));
    EXPECT_FALSE(s().collections_view.confirm_delete_folder.has_value());
    EXPECT_EQ(rows_of(api).size(), 1u);
    EXPECT_EQ(ui::app::find_tree_folder(s().collections_view, sub), nullptr);
    EXPECT_EQ(entries_under(nested_key), 0u);

    // Deleting the collection: rows first, then its secrets; the list is rebuilt.
    send(col(CM{CM::AskDeleteCollection{position_of(api)}}));
    EXPECT_TRUE(send_to_end(col(CM{CM::DeleteCollection{position_of(api)}})));
    ASSERT_EQ(s().collections_view.collections.size(), 1u);
    EXPECT_EQ(s().collections_view.collections[0].name, "Other");
    EXPECT_TRUE(rows_of(api).empty());
    EXPECT_FALSE(store_holds("tok-SECRET-1"));
    EXPECT_FALSE(store_holds("hdr-SECRET-2"));
}

TEST_F(CollectionsTest, VariablesSaveWithSecretsInTheStore) {
    boot();
    const auto id = make_collection("Vars");
    const auto p = position_of(id);
    EXPECT_TRUE(send_to_end(col(CM{CM::ToggleVariables{p}})));
    send(col(CM{CM::AddVariable{p}}));
    send(col(CM{CM::AddVariable{p}}));
    send(col(CM{CM::VariableNameChanged{p, 0, "host"}}));
    send(col(CM{CM::VariableValueChanged{p, 0, "example.com"}}));
    send(col(CM{CM::VariableNameChanged{p, 1, "token"}}));
    send(col(CM{CM::VariableValueChanged{p, 1, "var-SECRET-3"}}));
    send(col(CM{CM::ToggleVariableSecret{p, 1}}));
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveVariables{p}})));
    EXPECT_TRUE(s().notifications.empty());
    EXPECT_FALSE(s().collections_view.variables_collection.has_value());
    EXPECT_EQ(s().collections_view.collections[p].variables.size(), 2u);
    EXPECT_TRUE(store_holds("var-SECRET-3"));
    EXPECT_EQ(database_bytes().find("var-SECRET-3"), std::string::npos);
    // Reopened from the database, the secret value is restored.
    ASSERT_TRUE(run_to_end(ui::handlers::collection::reload_collections(s())));
    EXPECT_EQ(s().collections_view.collections[p].variables[1].second, "var-SECRET-3");
}

TEST_F(CollectionsTest, SaveMovesEveryCredentialIntoTheStoreAndOpenBringsThemBack) {
    boot();
    // Nothing selected: a warning, nothing written.
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
    EXPECT_TRUE(has_toast(s(), "Select a collection or folder to save this request."));
    const auto id = make_collection("Save");
    s().collections_view.selection.value = ui::app::TreeSelection::Collection{position_of(id)};

    // A credential in the URL is refused.
    edit_active_tab("https://user:pw@example.com/a");
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
    EXPECT_TRUE(has_toast(s(), "Move credentials from the URL to the Auth tab before saving this request."));
    EXPECT_TRUE(rows_of(id).empty());

    // Bearer auth, a secret header and a token in the query.
    edit_active_tab("https://example.com/items?token=qry-SECRET-4&page=2#top");
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
    ASSERT_TRUE(has_toast(s(), "Request saved")) << toasts(s());
    auto rows = rows_of(id);
    ASSERT_EQ(rows.size(), 1u);
    const auto first = rows[0];
    EXPECT_EQ(first.name, "POST https://example.com/items?token=__redact");
    EXPECT_EQ(first.url, "https://example.com/items#top");
    EXPECT_EQ(s().tabs[s().active_tab].saved_request_id, first.id);
    const std::string bytes = database_bytes();
    for (std::string secret : {"tok-SECRET-1", "hdr-SECRET-2", "qry-SECRET-4"}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in the database file";
        EXPECT_TRUE(store_holds(secret)) << secret << " not in the store";
    }
    bool page_kept = false;
    for (const auto& [k, v] : first.params) {
        if (k == "token") { EXPECT_TRUE(v.starts_with("__corvane_secret_field_")) << v; }
        if (k == "page") page_kept = v == "2";
    }
    EXPECT_TRUE(page_kept);

    // Save again: the same row, a new revision, nothing left under the old key.
    const std::string old_key = corvane_client::services::saved_request_key(first);
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
    rows = rows_of(id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, first.name);
    EXPECT_NE(corvane_client::services::saved_request_key(rows[0]), old_key);
    for (const auto& [account, secret] : store_->entries())
        EXPECT_EQ(account.second.find(old_key + ":"), std::string::npos) << account.second;

    // Save As inserts a second row and relinks the tab.
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequestAs{}})));
    rows = rows_of(id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(s().tabs[s().active_tab].saved_request_id, rows[1].id);

    // Open the first: a new tab with every secret restored.
    const std::size_t tabs = s().tabs.size();
    send_and_settle(col(CM{CM::OpenRequest{rows[0].id}}), [&] { return s().tabs.size() == tabs + 1; });
    const auto& opened = s().tabs.back();
    EXPECT_EQ(s().active_tab, tabs);
    EXPECT_EQ(opened.saved_request_id, rows[0].id);
    EXPECT_EQ(opened.method, "POST");
    EXPECT_EQ(opened.raw_format, corvane_client::RawBodyFormat::Json);
    EXPECT_EQ(opened.body.text(), R"({"a":1})");
    ASSERT_NE(opened.auth.get<models::Auth::BearerToken>(), nullptr);
    EXPECT_EQ(opened.auth.get<models::Auth::BearerToken>()->token, "tok-SECRET-1");
    bool header = false, param = false;
    for (const auto& r : opened.headers.rows)
        if (r.key == "X-Api-Key") header = r.secret && r.value == "hdr-SECRET-2";
    for (const auto& r : opened.params.rows)
        if (r.key == "token") param = r.secret && r.value == "qry-SECRET-4";
    EXPECT_TRUE(header);
    EXPECT_TRUE(param);
    EXPECT_EQ(opened.headers.next_id, opened.headers.rows.size());

    // A secret field whose entry went missing opens as "__redacted__" with a warning.
    for (const auto& [account, secret] : store_->entries())
        if (secret == "hdr-SECRET-2") { ASSERT_TRUE(store_->remove(account.first, account.second)); }
    send_and_settle(col(CM{CM::OpenRequest{rows[0].id}}), [&] { return s().tabs.size() == tabs + 2; });
    for (const auto& r : s().tabs.back().headers.rows)
        if (r.key == "X-Api-Key") { EXPECT_EQ(r.value, "__redacted__"); }
    EXPECT_TRUE(has_toast(s(), "Validation error: Enter values for secret fields: X-Api-Key"))
        << toasts(s());

    // The linked row deleted: Save refuses until Save As.
    EXPECT_TRUE(send_to_end(col(CM{CM::DeleteRequest{rows[0].id}})));
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
    EXPECT_TRUE(has_toast(s(), "The original request was deleted. Select a destination and use Save As."));
}

// A request saved without scripts keeps them empty all the way: opened from
// the tree its editors are empty, a Save without an edit writes back what
// was stored, and the collection file made of it imports without asking for
// a review of scripts.
TEST_F(CollectionsTest, AnEmptyScriptStaysEmptyThroughOpenSaveExportAndImport) {
    boot();
    const auto id = make_collection("Quiet");
    s().collections_view.selection.value = ui::app::TreeSelection::Collection{position_of(id)};
    s().tabs[s().active_tab].url = "https://example.com/quiet";
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
    ASSERT_TRUE(has_toast(s(), "Request saved")) << toasts(s());
    auto rows = rows_of(id);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(rows[0].scripts);
    const std::string stored = *rows[0].scripts;
    auto empty_scripts = [](const std::optional<std::string>& text) {
        if (!text) return false;
        auto scripts = corvane_client::protocols::parse_request_scripts(*text);
        return scripts && *scripts == corvane_client::protocols::RequestScripts{};
    };
    EXPECT_TRUE(empty_scripts(stored)) << stored;

    const std::size_t tabs = s().tabs.size();
    send_and_settle(col(CM{CM::OpenRequest{rows[0].id}}), [&] { return s().tabs.size() == tabs + 1; });
    EXPECT_EQ(s().tabs.back().pre_request_script.text(), "");
    EXPECT_EQ(s().tabs.back().post_response_script.text(), "");
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
    rows = rows_of(id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].scripts, stored);

    // The collection file, as the command line's export writes it.
    auto file = corvane_client::services::load_collection_for_export(s().db, store_.get(), id);
    ASSERT_TRUE(file) << file.error().to_string();
    ASSERT_EQ(file->requests.size(), 1u);
    EXPECT_TRUE(empty_scripts(file->requests[0].scripts)) << file->requests[0].scripts.value_or("(none)");
    const fs::path path = db_file().parent_path() / "quiet.json";
    std::ofstream(path, std::ios::binary) << corvane_client::import_::write_collection_file(*file);

    s().notifications = app::NotificationQueue{5};
    const std::size_t before = s().collections_view.collections.size();
    platform.queue_answer(path);
    send_and_settle(col(CM{CM::ImportCollectionFile{}}),
                    [&] { return s().collections_view.collections.size() == before + 1; });
    EXPECT_TRUE(has_toast(s(), "Imported 1 requests into Quiet")) << toasts(s());
    for (const auto& n : s().notifications.items())
        EXPECT_NE(n.kind, app::NotificationKind::Warning) << n.text;
    std::int32_t imported = 0;
    for (const auto& c : s().collections_view.collections) imported = std::max(imported, c.id);
    const auto again = rows_of(imported);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(empty_scripts(again[0].scripts)) << again[0].scripts.value_or("(none)");
}

// A credential the saved request keeps in the store, lost by the store:
// Send in the opened tab says so on the tab and sends nothing, until the
// user enters the credential again.
TEST_F(CollectionsTest, ASendWithoutACredentialTheStoreLostIsRefusedOnTheTab) {
    corvane_test::TestServer server([](const corvane_test::TestRequest& r) {
        return corvane_test::TestResponse::text(200, r.header("Authorization").value_or("none"));
    });
    boot();
    run_subscriptions();
    const auto id = make_collection("Lost");
    s().collections_view.selection.value = ui::app::TreeSelection::Collection{position_of(id)};
    edit_active_tab(server.url("/lost"));
    ASSERT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
    const auto row = rows_of(id).at(0);
    for (const auto& [account, secret] : store_->entries())
        if (secret == "tok-SECRET-1") { ASSERT_TRUE(store_->remove(account.first, account.second)); }
    const std::size_t tabs = s().tabs.size();
    send_and_settle(col(CM{CM::OpenRequest{row.id}}), [&] { return s().tabs.size() == tabs + 1; });
    const std::size_t index = s().tabs.size() - 1;
    const auto sent = [&] { return send_tab(index); };

    ASSERT_TRUE(sent());
    const auto* failed = std::get_if<app::ResponseState::Failed>(&s().tabs[index].response_state.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error, "The credential for Bearer token of '" + row.name +
                                 "' is missing from the credential store: enter it again or import the collection "
                                 "again");
    EXPECT_EQ(server.request_count(), 0u);

    s().tabs[index].auth.value = models::Auth::BearerToken{"tok-typed-3"};
    ASSERT_TRUE(sent());
    ASSERT_EQ(server.request_count(), 1u) << toasts(s());
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok-typed-3");
}

// The same for a password the saved request marks as stored: a Basic
// auth password and the password of its own proxy.
TEST_F(CollectionsTest, ASendWithoutAPasswordTheStoreLostIsRefusedOnTheTab) {
    corvane_test::TestServer server([](const corvane_test::TestRequest& r) {
        return corvane_test::TestResponse::text(200, r.header("Authorization").value_or("none"));
    });
    corvane_test::TestServer proxy([](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, "via proxy");
    });
    boot();
    run_subscriptions();
    struct Case {
        std::string what;
        std::string secret;
        std::function<void(app::RequestTab&)> shape;
        std::string label;
        std::function<void(app::RequestTab&)> fill;
        corvane_test::TestServer* reached;
    };
    const std::vector<Case> cases = {
        {"a Basic password", "basic-SECRET-4",
         [](app::RequestTab& t) { t.auth.value = models::Auth::Basic{"alice", "basic-SECRET-4"}; }, "Basic auth password",
         [](app::RequestTab& t) { t.auth.value = models::Auth::Basic{"alice", "typed-4"}; }, &server},
        {"a proxy password", "proxy-SECRET-5",
         [&](app::RequestTab& t) {
             t.auth.value = models::Auth::None{};
             t.config.inherit_network_settings = false;
             t.config.proxy = models::ProxyConfig{proxy.url(""), models::ProxyAuth{"pu", "proxy-SECRET-5"}};
         },
         "proxy password", [](app::RequestTab& t) { t.config.proxy->auth->password = "typed-5"; }, &proxy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto id = make_collection("Lost " + c.what);
        s().collections_view.selection.value = ui::app::TreeSelection::Collection{position_of(id)};
        s().tabs[s().active_tab].saved_request_id.reset();
        edit_active_tab(server.url("/lost"));
        s().tabs[s().active_tab].headers.rows.clear();
        c.shape(s().tabs[s().active_tab]);
        ASSERT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
        const auto row = rows_of(id).at(0);
        ASSERT_TRUE(store_holds(c.secret));
        for (const auto& [account, secret] : store_->entries())
            if (secret == c.secret) { ASSERT_TRUE(store_->remove(account.first, account.second)); }
        const std::size_t tabs = s().tabs.size();
        send_and_settle(col(CM{CM::OpenRequest{row.id}}), [&] { return s().tabs.size() == tabs + 1; });
        const std::size_t index = s().tabs.size() - 1;
        const auto sent = [&] { return send_tab(index); };
        const std::size_t reached_before = c.reached->request_count();
        const std::size_t sent_before = server.request_count() + proxy.request_count();
        ASSERT_TRUE(sent());
        const auto* failed = std::get_if<app::ResponseState::Failed>(&s().tabs[index].response_state.value);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->error, "The credential for " + c.label + " of '" + row.name +
                                     "' is missing from the credential store: enter it again or import the "
                                     "collection again");
        EXPECT_EQ(server.request_count() + proxy.request_count(), sent_before) << "nothing went out";

        c.fill(s().tabs[index]);
        ASSERT_TRUE(sent());
        EXPECT_EQ(c.reached->request_count(), reached_before + 1) << toasts(s());
    }
}

// A secret variable of the collection whose entry the store lost: the
// editor shows the row's mark, Send of a tab that uses it is refused on the
// tab with nothing sent, one that does not use it goes out, and once the
// value is entered again the variable is sent.
TEST_F(CollectionsTest, ASendThatUsesASecretVariableTheStoreLostIsRefusedOnTheTab) {
    corvane_test::TestServer server([](const corvane_test::TestRequest& r) {
        return corvane_test::TestResponse::text(200, r.header("X-Value").value_or("none"));
    });
    boot();
    run_subscriptions();
    const auto id = make_collection("Lost vars");
    const auto p = position_of(id);
    const auto set_token = [&](const std::string& value, bool first) {
        EXPECT_TRUE(send_to_end(col(CM{CM::ToggleVariables{p}})));
        if (first) {
            send(col(CM{CM::AddVariable{p}}));
            send(col(CM{CM::VariableNameChanged{p, 0, "tok"}}));
            send(col(CM{CM::ToggleVariableSecret{p, 0}}));
        }
        send(col(CM{CM::VariableValueChanged{p, 0, value}}));
        EXPECT_TRUE(send_to_end(col(CM{CM::SaveVariables{p}})));
    };
    set_token("var-SECRET-7", true);
    for (const auto& [account, secret] : store_->entries())
        if (secret == "var-SECRET-7") { ASSERT_TRUE(store_->remove(account.first, account.second)); }
    ASSERT_TRUE(run_to_end(ui::handlers::collection::reload_collections(s())));
    EXPECT_EQ(s().collections_view.collections[p].variables,
              (models::NamedValues{{"tok", std::string(corvane_client::redact::kRedacted)}}));

    s().collections_view.selection.value = ui::app::TreeSelection::Collection{p};
    const std::size_t index = s().active_tab;
    auto& tab = s().tabs[index];
    tab.saved_request_id.reset();
    tab.url = server.url("/vars");
    tab.headers.rows = {{"X-Value", "{{tok}}", 0, false}};
    tab.headers.next_id = 1;
    ASSERT_TRUE(send_tab(index));
    const auto* failed = std::get_if<app::ResponseState::Failed>(&s().tabs[index].response_state.value);
    ASSERT_NE(failed, nullptr) << toasts(s());
    EXPECT_EQ(failed->error, "The credential for variable tok of '" + app::tab_title(s().tabs[index], index) +
                                 "' is missing from the credential store: enter it again or import the collection "
                                 "again");
    EXPECT_EQ(server.request_count(), 0u);

    s().tabs[index].headers.rows[0].value = "plain";
    ASSERT_TRUE(send_tab(index));
    ASSERT_EQ(server.request_count(), 1u) << toasts(s());

    set_token("typed-7", false);
    s().tabs[index].headers.rows[0].value = "{{tok}}";
    ASSERT_TRUE(send_tab(index));
    ASSERT_EQ(server.request_count(), 2u) << toasts(s());
    EXPECT_EQ(server.requests()[1].header("X-Value"), "typed-7");
}

// The global settings' proxy password lost by the store: the window
// starts, and every send on the global settings (a request tab, the
// GraphQL tab) is refused with the command line's words, while a saved
// request with settings of its own goes out and a run fails one without;
// a Save of the settings that leaves the password empty keeps it lost over
// a restart, and typing it again sends. A store that cannot be read at the
// start stops nothing.
TEST_F(CollectionsTest, TheGlobalProxyPasswordTheStoreLostStopsTheSendsOnTheGlobalSettings) {
    corvane_test::TestServer proxy([](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, "via proxy");
    });
    corvane_test::TestServer own_proxy([](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, "via own proxy");
    });
    using SM = app::SettingsMessage;
    auto settings = [](auto m) { return ui::update::Message{ui::update::Settings{SM{std::move(m)}}}; };
    const auto save_settings = [&] {
        send(settings(SM::Save{}));
        ASSERT_TRUE(settle([&] { return !s().settings_job; }));
        ASSERT_TRUE(has_toast(s(), "Settings saved")) << toasts(s());
    };
    boot();
    send(settings(SM::ProxyUrlChanged{proxy.url("")}));
    send(settings(SM::ProxyUsernameChanged{"pu"}));
    send(settings(SM::ProxyPasswordChanged{"global-SECRET-6"}));
    save_settings();
    // A saved request with a proxy of its own.
    const auto id = make_collection("Own proxy");
    s().collections_view.selection.value = ui::app::TreeSelection::Collection{position_of(id)};
    auto& tab = s().tabs[s().active_tab];
    tab.url = "http://127.0.0.1:1/own";
    tab.config.proxy = models::ProxyConfig{own_proxy.url(""), std::nullopt};
    ASSERT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
    const auto own = rows_of(id).at(0);
    for (const auto& [account, secret] : store_->entries())
        if (secret == "global-SECRET-6" && account.second.find("global") != std::string::npos) {
            ASSERT_TRUE(store_->remove(account.first, account.second));
        }

    const std::string lost =
        "The global proxy password is missing from the credential store: enter it again in the settings";
    const auto refused = [&](std::size_t index) {
        const std::size_t before = proxy.request_count();
        if (!send_tab(index)) return std::string("no answer");
        const auto* failed = std::get_if<app::ResponseState::Failed>(&s().tabs[index].response_state.value);
        if (proxy.request_count() != before) return std::string("sent");
        return failed ? failed->error : std::string("not failed");
    };
    for (const bool saved_again : {false, true}) {
        SCOPED_TRACE(saved_again ? "after a save of the settings without the password" : "at the start");
        if (saved_again) save_settings();
        boot();
        run_subscriptions();
        s().tabs[0].url = "http://127.0.0.1:1/global";
        EXPECT_EQ(refused(0), lost);
        s().graphql_tab.endpoint = "http://127.0.0.1:1/graphql";
        send(ui::update::Message{ui::update::GraphQL{app::GraphQLMessage{app::GraphQLMessage::Execute{}}}});
        ASSERT_TRUE(settle([&] {
            return !std::holds_alternative<app::GraphQLRequestState::Sending>(s().graphql_tab.response.request_state.value);
        }));
        const auto* graphql = std::get_if<app::GraphQLRequestState::Failed>(&s().graphql_tab.response.request_state.value);
        ASSERT_NE(graphql, nullptr);
        EXPECT_EQ(graphql->text, lost);
        EXPECT_EQ(proxy.request_count(), 0u);
    }
    if (!ui::app::collection_is_open(s().collections_view, position_of(id))) {
        ASSERT_TRUE(send_to_end(col(CM{CM::ToggleCollection{position_of(id)}})));
    }
    send_and_settle(col(CM{CM::OpenRequest{own.id}}), [&] { return s().tabs.size() == 2; });
    ASSERT_TRUE(send_tab(1));
    EXPECT_EQ(own_proxy.request_count(), 1u) << "settings of its own go out";
    // A run fails a saved request without settings of its own as the
    // command line does.
    persistence::NewCollectionRequest inherits;
    inherits.collection_id = make_collection("Inherits");
    inherits.name = "GET inherits";
    inherits.method = "GET";
    inherits.url = "http://127.0.0.1:1/run";
    ASSERT_TRUE(persistence::insert_collection_request(s().db, inherits));
    using RM = corvane_client::services::CollectionRunnerMessage;
    send(ui::update::Message{ui::update::Runner{
        RM{RM::Start{"Inherits", rows_of(inherits.collection_id), inherits.collection_id}}}});
    ASSERT_TRUE(settle([&] { return s().runner_job && s().runner_job->prepared.size() == 1; }));
    const auto& prepared = s().runner_job->prepared[0];
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), "Validation error: The credential for global proxy password of 'GET inherits' is "
                                "missing from the credential store: enter it again or import the collection again");

    send(settings(SM::ProxyPasswordChanged{"typed-6"}));
    save_settings();
    ASSERT_TRUE(send_tab(0));
    EXPECT_EQ(proxy.request_count(), 1u) << toasts(s());
    EXPECT_FALSE(std::holds_alternative<app::ResponseState::Failed>(s().tabs[0].response_state.value));

    // A store that cannot be read at the start has lost nothing: the
    // request goes out as before.
    store_->set_unavailable("locked");
    boot();
    run_subscriptions();
    s().tabs[0].url = "http://127.0.0.1:1/locked";
    ASSERT_TRUE(send_tab(0));
    EXPECT_EQ(proxy.request_count(), 2u) << toasts(s());
    store_->set_unavailable(std::nullopt);
}

// A history entry restored into the tab of a saved request makes that tab
// another request: Save then writes a new saved request and the one the
// tab came from keeps what was saved.
TEST_F(CollectionsTest, HistoryEntryRestoredIntoASavedRequestsTabNeverOverwritesIt) {
    boot();
    const auto id = make_collection("Kept");
    s().collections_view.selection.value = ui::app::TreeSelection::Collection{position_of(id)};
    auto& tab = s().tabs[s().active_tab];
    tab.url = "https://example.com/kept?page=1";
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
    ASSERT_EQ(rows_of(id).size(), 1u);
    const auto saved = rows_of(id)[0];
    ASSERT_EQ(s().tabs[s().active_tab].saved_request_id, saved.id);

    models::HttpRequest past;
    past.url = "https://example.com/other?api_key=__redacted__";
    const auto entry = persistence::insert_history_entry(s().db, "GET", past.url, 200, std::int64_t{5}, "1700000000",
                                                         models::http_request_to_json(past), std::nullopt);
    ASSERT_TRUE(entry);
    send(ui::update::Message{ui::update::History{ui::app::HistoryMessage{ui::app::HistoryMessage::Restore{*entry}}}});
    EXPECT_EQ(s().tabs[s().active_tab].url, past.url);
    EXPECT_FALSE(s().tabs[s().active_tab].saved_request_id);

    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
    const auto rows = rows_of(id);
    ASSERT_EQ(rows.size(), 2u) << toasts(s());
    for (const auto& row : rows)
        if (row.id == saved.id) {
            EXPECT_EQ(row.url, saved.url);
            EXPECT_EQ(row.params, saved.params);
        }
}

TEST_F(CollectionsTest, ImportsThroughTheFileDialogsWithOneToastPerFailure) {
    boot();
    const fs::path dir = db_file().parent_path();
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    };
    auto collections = [&] { return s().collections_view.collections.size(); };

    // Cancelled: nothing at all.
    send_and_settle(col(CM{CM::ImportCollectionFile{}}), [&] { return platform.asked().size() == 1; });
    settle_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(s().notifications.empty());
    ASSERT_TRUE(platform.asked()[0].filter);
    EXPECT_EQ(platform.asked()[0].filter->name, "Corvane or Postman Collection");

    // Unreadable, not UTF-8 and not the format: one error toast in the
    // import's own form, the cause naming the file only where the file
    // itself could not be taken; nothing written.
    struct Case {
        CM start;
        fs::path file;
        std::string toast;  // the whole text, or its start and then the reader's cause
        bool whole;
    };
    const std::vector<Case> failures = {
        {CM{CM::ImportCollectionFile{}}, dir / "missing.json", "Import failed: missing.json cannot be read", true},
        {CM{CM::ImportHar{}}, write("latin1.har", "{\"log\":\xe9}"), "Invalid HAR file: latin1.har is not UTF-8 text", true},
        {CM{CM::ImportOpenApi{}}, write("latin1.yaml", "a: \xe9"), "Invalid OpenAPI spec: latin1.yaml is not UTF-8 text", true},
        {CM{CM::ImportCollectionFile{}}, write("notes.json", "not json"), "Import failed: ", false},
        {CM{CM::ImportOpenApi{}}, write("empty.yaml", ""), "Invalid OpenAPI spec: ", false},
        {CM{CM::ImportHar{}}, write("bad.har", "[1,2]"), "Invalid HAR file: ", false},
    };
    for (const auto& c : failures) {
        s().notifications = app::NotificationQueue{5};
        platform.queue_answer(c.file);
        send_and_settle(col(c.start), [&] { return !s().notifications.empty(); });
        ASSERT_EQ(s().notifications.items().size(), 1u) << c.file;
        EXPECT_EQ(s().notifications.items()[0].kind, app::NotificationKind::Error);
        const std::string& text = s().notifications.items()[0].text;
        if (c.whole) {
            EXPECT_EQ(text, c.toast);
        } else {
            EXPECT_TRUE(text.starts_with(c.toast)) << text;
            // The reader's cause follows the form directly.
            EXPECT_FALSE(text.starts_with(c.toast + c.file.filename().string())) << text;
        }
        EXPECT_EQ(collections(), 0u) << c.file;
    }

    // A Postman collection with folders.
    const std::string postman = R"({"info":{"name":"Shop","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
      "item":[{"name":"Orders","item":[{"name":"List","request":{"method":"GET","url":"https://shop.test/orders"}},
                                         {"name":"Refunds","item":[{"name":"One","request":{"method":"GET","url":"https://shop.test/refunds/1"}}]}]},
              {"name":"Ping","request":{"method":"GET","url":"https://shop.test/ping"}}]})";
    s().notifications = app::NotificationQueue{5};
    platform.queue_answer(write("shop.json", postman));
    send_and_settle(col(CM{CM::ImportCollectionFile{}}), [&] { return collections() == 1; });
    EXPECT_TRUE(has_toast(s(), "Imported 3 requests into Shop")) << toasts(s());
    const auto shop = s().collections_view.collections[0].id;
    auto folders = persistence::list_collection_folders(s().db, shop);
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->size(), 2u);

    // An OpenAPI document of the example set.
    const fs::path petstore = fs::path(test_deps_dir()) / "oas-examples" / "3.0" / "json" / "petstore.json";
    platform.queue_answer(petstore);
    send_and_settle(col(CM{CM::ImportOpenApi{}}), [&] { return collections() == 2; });
    std::int32_t pets = 0;
    for (const auto& c : s().collections_view.collections)
        if (c.id != shop) pets = c.id;
    const auto pet_rows = rows_of(pets);
    EXPECT_FALSE(pet_rows.empty());
    EXPECT_TRUE(has_toast(s(), "Imported " + std::to_string(pet_rows.size()) + " endpoints from OpenAPI spec"))
        << toasts(s());

    // A HAR archive with two hosts: two top-level folders.
    const std::string resp =
        R"("response":{"status":200,"statusText":"OK","httpVersion":"HTTP/1.1","cookies":[],"headers":[],)"
        R"("content":{"size":0,"mimeType":"text/plain"},"redirectURL":""},"cache":{},"timings":{"send":0,"wait":0,"receive":0})";
    const std::string har = R"({"log":{"version":"1.2","creator":{"name":"t","version":"1"},"entries":[
      {"startedDateTime":"2026-01-01T00:00:00Z","time":0,"request":{"method":"GET","url":"https://a.test/x","httpVersion":"HTTP/1.1",
       "cookies":[],"headers":[],"queryString":[],"headersSize":-1,"bodySize":0},)" + resp + R"(},
      {"startedDateTime":"2026-01-01T00:00:01Z","time":0,"request":{"method":"POST","url":"https://b.test/y","httpVersion":"HTTP/1.1",
       "cookies":[],"headers":[{"name":"Content-Type","value":"application/json"}],"queryString":[],
       "postData":{"mimeType":"application/json","text":"{\"k\":1}"},"headersSize":-1,"bodySize":7},)" + resp + R"(}]}})";
    platform.queue_answer(write("two.har", har));
    send_and_settle(col(CM{CM::ImportHar{}}), [&] { return collections() == 3; });
    std::int32_t archive = 0;
    for (const auto& c : s().collections_view.collections)
        if (c.id != shop && c.id != pets) archive = c.id;
    folders = persistence::list_collection_folders(s().db, archive);
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->size(), 2u);
    const auto har_rows = rows_of(archive);
    ASSERT_EQ(har_rows.size(), 2u);
    EXPECT_EQ(har_rows[1].body_type, models::BodyType::Json);
}

// A freshly imported collection shows its count while closed; "New
// Folder" on it opens it with the name field, and Enter there creates the
// folder as the check button does.
TEST_F(CollectionsTest, ClosedCollectionShowsItsCountAndOpensForANewFolder) {
    boot();
    std::string items;
    for (int i = 0; i < 10; ++i)
        items += (i ? "," : "") + std::string(R"({"name":"r)") + std::to_string(i) +
                 R"(","request":{"method":"GET","url":"https://ten.test/)" + std::to_string(i) + R"("}})";
    const fs::path file = db_file().parent_path() / "ten.json";
    std::ofstream(file) << R"({"info":{"name":"Ten","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},"item":[)"
                        << items << "]}";
    platform.queue_answer(file);
    send_and_settle(col(CM{CM::ImportCollectionFile{}}), [&] { return s().collections_view.collections.size() == 1; });
    const auto ten = s().collections_view.collections[0].id;
    ASSERT_FALSE(ui::app::collection_is_open(s().collections_view, 0));
    auto panel = ui::views::view_collections_panel(s());
    EXPECT_TRUE(uit::find(panel, uit::by_text(" (10)"))) << "the closed collection counts its stored requests";
    // The count holds after a reload as after the import.
    ASSERT_TRUE(run_to_end(ui::handlers::collection::reload_collections(s())));
    EXPECT_TRUE(uit::find(ui::views::view_collections_panel(s()), uit::by_text(" (10)")));
    // One imported by the command line meanwhile counts its requests once
    // the panel, opened again, has read the list.
    {
        auto cli = persistence::open_database(db_file());
        ASSERT_TRUE(cli);
        ASSERT_TRUE(corvane_client::services::import_collection_text(
            *cli, *store_,
            R"({"info":{"name":"Three","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},"item":[)"
            R"({"name":"a","request":{"method":"GET","url":"https://three.test/a"}},)"
            R"({"name":"b","request":{"method":"GET","url":"https://three.test/b"}},)"
            R"({"name":"c","request":{"method":"GET","url":"https://three.test/c"}}]})",
            std::nullopt));
    }
    if (s().show_collections) {
        EXPECT_TRUE(send_to_end(ui::update::Message{ui::update::ToggleCollections{}}));
    }
    EXPECT_TRUE(send_to_end(ui::update::Message{ui::update::ToggleCollections{}}));
    ASSERT_EQ(s().collections_view.collections.size(), 2u);
    EXPECT_TRUE(uit::find(ui::views::view_collections_panel(s()), uit::by_text(" (3)"))) << "the command line's collection";

    EXPECT_TRUE(send_to_end(col(uit::get(panel, uit::by_text("Ten")).context_menu(), "New Folder")));
    EXPECT_TRUE(ui::app::collection_is_open(s().collections_view, 0));
    panel = ui::views::view_collections_panel(s());
    EXPECT_TRUE(uit::find(panel, uit::by_text("GET r9"))) << "its contents were loaded as it opened";
    send(uit::get(panel, uit::by_id("new-folder-name")).input("Drafts"));
    EXPECT_TRUE(send_to_end(uit::get(ui::views::view_collections_panel(s()), uit::by_id("new-folder-name")).submit()));
    auto folders = persistence::list_collection_folders(s().db, ten);
    ASSERT_TRUE(folders);
    ASSERT_EQ(folders->size(), 1u);
    EXPECT_EQ(folders->front().name, "Drafts");
    EXPECT_FALSE(uit::find(ui::views::view_collections_panel(s()), uit::by_id("new-folder-name")));
}

TEST_F(CollectionsTest, ExportsAreRedactedAndReimportEqual) {
    boot();
    const auto id = make_collection("Orders");
    const auto p = position_of(id);
    // A secret variable, a saved request with Bearer auth, a secret header and a
    // secret query value, and a stored row with a URL password.
    EXPECT_TRUE(send_to_end(col(CM{CM::ToggleVariables{p}})));
    send(col(CM{CM::AddVariable{p}}));
    send(col(CM{CM::VariableNameChanged{p, 0, "api_token"}}));
    send(col(CM{CM::VariableValueChanged{p, 0, "var-SECRET-3"}}));
    send(col(CM{CM::ToggleVariableSecret{p, 0}}));
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveVariables{p}})));
    const auto folder = make_folder(id, std::nullopt, "Admin");
    s().collections_view.selection.value = ui::app::TreeSelection::Folder{folder};
    edit_active_tab("https://api.test/orders?api_key=qry-SECRET-4&page=1");
    EXPECT_TRUE(send_to_end(col(CM{CM::SaveRequest{}})));
    persistence::NewCollectionRequest raw;
    raw.collection_id = id;
    raw.name = "Legacy";
    raw.method = "GET";
    raw.url = "https://bob:url-SECRET-5@api.test/legacy";
    ASSERT_TRUE(persistence::insert_collection_request(s().db, raw));
    ASSERT_TRUE(run_to_end(ui::handlers::collection::reload_collection_contents(s(), id)));
    const std::size_t request_count = rows_of(id).size();
    ASSERT_EQ(request_count, 2u);

    const fs::path dir = db_file().parent_path();
    // Re-imports add collections that sort before "Orders": each export
    // takes the collection's position afresh.
    struct Case {
        std::function<CM(std::size_t)> start;
        std::string file;
        std::string filter;
        std::string default_name;
        CM import;
    };
    const std::vector<Case> cases = {
        {[](std::size_t at) { return CM{CM::ExportPostman{at}}; }, "orders.postman.json", "Postman Collection", "Orders.json", CM{CM::ImportCollectionFile{}}},
        {[](std::size_t at) { return CM{CM::ExportHar{at}}; }, "orders.har", "HTTP Archive (HAR)", "Orders.har", CM{CM::ImportHar{}}},
        {[](std::size_t at) { return CM{CM::ExportOpenApi{at}}; }, "orders.openapi.json", "OpenAPI Spec", "Orders.json", CM{CM::ImportOpenApi{}}},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / c.file;
        const std::size_t asked = platform.asked().size();
        platform.queue_answer(file);
        send_and_settle(col(c.start(position_of(id))), [&] { return fs::exists(file); });
        ASSERT_GT(platform.asked().size(), asked);
        const auto options = platform.asked().back();
        ASSERT_TRUE(options.filter);
        EXPECT_EQ(options.filter->name, c.filter);
        EXPECT_EQ(options.default_name, c.default_name);
        const std::string text = slurp(file);
        for (std::string secret : {"tok-SECRET-1", "hdr-SECRET-2", "var-SECRET-3", "qry-SECRET-4", "url-SECRET-5"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << c.file << ":\n" << text;

        // Re-imported: the same number of requests, the same methods and paths.
        const std::size_t before = s().collections_view.collections.size();
        platform.queue_answer(file);
        send_and_settle(col(c.import), [&] { return s().collections_view.collections.size() == before + 1; });
        std::int32_t imported = 0;
        for (const auto& col_ : s().collections_view.collections) imported = std::max(imported, col_.id);
        const auto again = rows_of(imported);
        ASSERT_EQ(again.size(), request_count) << c.file;
        std::multiset<std::string> want, got;
        for (const auto& r : rows_of(id)) want.insert(r.method);
        for (const auto& r : again) got.insert(r.method);
        EXPECT_EQ(got, want) << c.file;
    }
    // A cancelled export dialog shows nothing.
    s().notifications = app::NotificationQueue{5};
    send(col(CM{CM::ExportHar{position_of(id)}}));
    settle_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(s().notifications.empty());
}

// A saved GraphQL request opens in the GraphQL view with its operation
// name, so the next Send of a query with several operations picks the
// saved one, not the name typed before.
TEST_F(CollectionsTest, OpeningASavedGraphQLRequestTakesItsOperationName) {
    boot();
    const auto id = make_collection("GraphQL");
    persistence::NewCollectionRequest raw;
    raw.collection_id = id;
    raw.name = "Two operations";
    raw.method = "POST";
    raw.url = "https://graphql.example.test/graphql";
    raw.body = R"({"query": "query First { a } query Second { b }", "operationName": "Second"})";
    raw.body_type = models::BodyType::Graphql;
    auto saved = persistence::insert_collection_request(s().db, raw);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(run_to_end(ui::handlers::collection::reload_collection_contents(s(), id)));
    s().graphql_tab.operation_name = "First";

    send_and_settle(col(CM{CM::OpenRequest{saved->id}}),
                    [&] { return s().mode == corvane_client::WorkspaceMode::GraphQL; });
    EXPECT_EQ(s().graphql_tab.query_editor.text(), "query First { a } query Second { b }");
    EXPECT_EQ(app::snapshot_graphql_tab(s().graphql_tab).operation_name, "Second");
}

// An import, an export and an open that wait on the credential store leave
// the window answering: `update` returns at once, the panel says what runs
// (the import and export controls off meanwhile), and the result comes
// when the store answers.
TEST_F(CollectionsTest, ImportsExportsAndOpensWaitOnTheStoreInTheBackground) {
    auto gated = std::make_shared<corvane_test::GatedStore>(store_);
    shell_store = gated;
    boot();
    const auto id = make_collection("Existing");
    auto panel = [&] { return ui::views::view_collections_panel(s()); };
    auto offered = [&](const std::string& name) { return uit::get(panel(), uit::by_text(name)).enabled(); };
    auto timed_send = [&](ui::update::Message m) {
        const auto start = std::chrono::steady_clock::now();
        send(std::move(m));
        return std::chrono::steady_clock::now() - start;
    };

    const std::string postman = R"({"info":{"name":"Tokens","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
      "item":[{"name":"Me","request":{"method":"GET","url":"https://api.test/me",
               "auth":{"type":"bearer","bearer":[{"key":"token","value":"tok-SECRET-9","type":"string"}]}}}]})";
    gated->shut();
    EXPECT_LT(timed_send(col(CM{CM::CollectionFileLoaded{postman, "tokens.json", std::nullopt}})),
              std::chrono::milliseconds(500));
    EXPECT_TRUE(uit::find(panel(), uit::by_text("Importing tokens.json...")));
    for (const char* control : {"Collection", "HAR", "OpenAPI"}) EXPECT_FALSE(offered(control)) << control;
    EXPECT_FALSE(uit::get(ui::views::collection_context_menu(position_of(id), id, ui::theme::app_palette(true), false),
                          uit::by_text("Export as HAR"))
                     .enabled());
    EXPECT_EQ(s().collections_view.collections.size(), 1u);
    gated->open();
    ASSERT_TRUE(settle([&] { return s().collections_view.collections.size() == 2; })) << toasts(s());
    EXPECT_TRUE(has_toast(s(), "Imported 1 requests into Tokens")) << toasts(s());
    EXPECT_TRUE(store_holds("tok-SECRET-9"));
    EXPECT_TRUE(s().collections_view.jobs.empty());
    for (const char* control : {"Collection", "HAR", "OpenAPI"}) EXPECT_TRUE(offered(control)) << control;

    std::int32_t tokens = 0;
    for (const auto& c : s().collections_view.collections)
        if (c.name == "Tokens") tokens = c.id;

    // An export reads the secrets it redacts in the background too.
    const fs::path exported = db_file().parent_path() / "tokens.har";
    platform.queue_answer(exported);
    gated->shut();
    EXPECT_LT(timed_send(col(CM{CM::ExportHar{position_of(tokens)}})), std::chrono::milliseconds(500));
    EXPECT_TRUE(uit::find(panel(), uit::by_text("Exporting Tokens...")));
    EXPECT_FALSE(offered("Collection"));
    gated->open();
    ASSERT_TRUE(settle([&] { return fs::exists(exported) && fs::file_size(exported) > 0; }));
    EXPECT_EQ(slurp(exported).find("tok-SECRET-9"), std::string::npos);
    EXPECT_TRUE(s().collections_view.jobs.empty());

    const auto rows = rows_of(tokens);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(run_to_end(ui::handlers::collection::reload_collection_contents(s(), tokens)));
    const std::size_t tabs = s().tabs.size();
    gated->shut();
    EXPECT_LT(timed_send(col(CM{CM::OpenRequest{rows[0].id}})), std::chrono::milliseconds(500));
    EXPECT_EQ(s().tabs.size(), tabs);
    EXPECT_TRUE(uit::find(panel(), uit::by_text("Opening Me...")));
    EXPECT_TRUE(offered("Collection")) << "opening a request leaves the imports offered";
    gated->open();
    ASSERT_TRUE(settle([&] { return s().tabs.size() == tabs + 1; }));
    const auto* bearer = s().tabs.back().auth.get<models::Auth::BearerToken>();
    ASSERT_NE(bearer, nullptr);
    EXPECT_EQ(bearer->token, "tok-SECRET-9");
    EXPECT_TRUE(s().collections_view.jobs.empty());
}

TEST(CollectionImportFile, ReadsUtf8TextAndNamesTheFile) {
    const fs::path dir = fs::temp_directory_path() / ("corvane-import-file-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "ok.json") << "{}";
    std::ofstream(dir / "bin.har", std::ios::binary) << std::string("\xff\xfe", 2);
    auto ok = ui::handlers::collection::read_import_file(dir / "ok.json");
    EXPECT_EQ(ok.text, "{}");
    EXPECT_EQ(ok.file_name, "ok.json");
    EXPECT_FALSE(ok.error);
    auto bin = ui::handlers::collection::read_import_file(dir / "bin.har");
    EXPECT_FALSE(bin.text);
    EXPECT_EQ(bin.error, "bin.har is not UTF-8 text");
    auto gone = ui::handlers::collection::read_import_file(dir / "gone.json");
    EXPECT_EQ(gone.file_name, "gone.json");
    EXPECT_EQ(gone.error, "gone.json cannot be read");
    fs::remove_all(dir);
}

// Every change of the tree, the environments, a tab's sessions, the GraphQL
// tab's save, a run's preparation and the settings that reads, writes or
// deletes in the credential store leaves the window answering while the
// store is held: `update` returns at once, the page says what runs (the
// control that started it off meanwhile), and the change lands whole when
// the store answers.
TEST_F(CollectionsTest, ChangesThatTouchTheStoreWaitOnItInTheBackground) {
    using EM = ui::app::EnvironmentMessage;
    auto env = [](auto m) { return ui::update::Message{ui::update::Environment{EM{std::move(m)}}}; };
    auto gated = std::make_shared<corvane_test::GatedStore>(store_);
    shell_store = gated;
    boot();
    const auto id = make_collection("Store");
    const auto folder = make_folder(id, std::nullopt, "Inner");
    auto panel = [&] { return ui::views::view_collections_panel(s()); };
    auto panel_says = [&](const std::string& text) { return uit::find(panel(), uit::by_text(text)).has_value(); };
    auto page = [&] { return ui::views::view_environments(s().environment_editor, true, 1000); };
    auto page_says = [&](const std::string& text) { return uit::find(page(), uit::by_text(text)).has_value(); };
    auto save_offered = [&] { return uit::get(panel(), uit::by_text("Save request")).enabled(); };
    auto linked_row = [&]() -> std::optional<models::CollectionRequest> {
        const auto& tab = s().tabs[s().active_tab];
        for (const auto& r : rows_of(id))
            if (tab.saved_request_id == r.id) return r;
        return std::nullopt;
    };
    std::int32_t env_id = 0;
    std::string old_key;
    using T = ui::update::TabMessage;
    using GM = app::GraphQLMessage;
    using RM = corvane_client::services::CollectionRunnerMessage;
    using SM = app::SettingsMessage;
    auto active = [&]() -> app::RequestTab& { return s().tabs[s().active_tab]; };
    auto tab_msg = [&](auto m) { return ui::update::Message{ui::update::Tab{s().active_tab, T{std::move(m)}}}; };
    auto settings_msg = [](auto m) { return ui::update::Message{ui::update::Settings{SM{std::move(m)}}}; };
    auto settings_says = [&](const std::string& text) {
        return uit::find(ui::views::http_request_view::view_request_settings(active()), uit::by_text(text)).has_value();
    };
    auto session_control_on = [&](auto which) { return uit::get(ui::views::http_request_view::view_request_settings(active()), which).enabled(); };
    // The assistant, with a provider of our own on 127.0.0.1.
    corvane_test::FakeChatProvider chat;
    auto ai = [](auto m) { return ui::update::Message{ui::update::Ai{corvane_client::ai::AiMessage{std::move(m)}}}; };
    using AM = corvane_client::ai::msg::SaveProvider;
    namespace am = corvane_client::ai::msg;
    auto assistant_says = [&](const std::string& text) {
        return uit::find(ui::views::view(s()), uit::by_text(text)).has_value();
    };
    auto provider_id = [&] { return s().ai.providers.at(0).id.value(); };

    struct Case {
        const char* what;
        std::function<void()> before;  // run with the store open
        std::function<ui::update::Message()> message;
        std::function<bool()> says_running;  // and the control that started it is off
        std::function<bool()> landed;
    };
    const Case cases[] = {
        {"save as into the folder",
         [&] {
             s().collections_view.selection.value = ui::app::TreeSelection::Folder{folder};
             edit_active_tab("http://127.0.0.1:1/inner");
         },
         [&] { return col(CM{CM::SaveRequestAs{}}); },
         [&] { return panel_says("Saving POST http://127.0.0.1:1/inner...") && !save_offered(); },
         [&] { return linked_row() && store_holds("tok-SECRET-1") && has_toast(s(), "Request saved"); }},
        {"save as at the root",
         [&] {
             s().collections_view.selection.value = ui::app::TreeSelection::Collection{position_of(id)};
             edit_active_tab("http://127.0.0.1:1/root");
         },
         [&] { return col(CM{CM::SaveRequestAs{}}); },
         [&] { return panel_says("Saving POST http://127.0.0.1:1/root...") && !save_offered(); },
         [&] { return rows_of(id).size() == 2 && linked_row() && linked_row()->url == "http://127.0.0.1:1/root"; }},
        {"save again",
         [&] { old_key = corvane_client::services::saved_request_key(*linked_row()); },
         [&] { return col(CM{CM::SaveRequest{}}); },
         [&] { return panel_says("Saving POST http://127.0.0.1:1/root...") && !save_offered(); },
         [&] {
             const auto row = linked_row();
             return rows_of(id).size() == 2 && row && corvane_client::services::saved_request_key(*row) != old_key;
         }},
        {"delete the folder", [] {}, [&] { return col(CM{CM::DeleteFolder{folder}}); },
         [&] { return panel_says("Deleting Inner..."); },
         [&] { return rows_of(id).size() == 1 && ui::app::find_tree_folder(s().collections_view, folder) == nullptr; }},
        {"delete the request", [] {}, [&] { return col(CM{CM::DeleteRequest{linked_row()->id}}); },
         [&] { return panel_says("Deleting POST http://127.0.0.1:1/root..."); },
         [&] { return rows_of(id).empty() && !store_holds("tok-SECRET-1") && s().collections_view.requests.empty(); }},
        {"save the variables",
         [&] {
             const auto p = position_of(id);
             send(col(CM{CM::ToggleVariables{p}}));
             send(col(CM{CM::AddVariable{p}}));
             send(col(CM{CM::VariableNameChanged{p, 0, "token"}}));
             send(col(CM{CM::VariableValueChanged{p, 0, "var-SECRET-3"}}));
             send(col(CM{CM::ToggleVariableSecret{p, 0}}));
         },
         [&] { return col(CM{CM::SaveVariables{position_of(id)}}); },
         [&] { return panel_says("Saving the variables of Store..."); },
         [&] { return store_holds("var-SECRET-3"); }},
        {"delete the collection", [] {}, [&] { return col(CM{CM::DeleteCollection{position_of(id)}}); },
         [&] { return panel_says("Deleting Store..."); },
         [&] { return s().collections_view.collections.empty() && !store_holds("var-SECRET-3"); }},
        {"save an environment",
         [&] {
             send(env(EM::NewEnvironmentNameChanged{"Dev"}));
             ASSERT_TRUE(send_to_end(env(EM::CreateEnvironment{})));
             env_id = s().environments.at(0).id;
             send(env(EM::Variables{KV{KV::AddRow{}}}));
             send(env(EM::Variables{KV{KV::KeyChanged{0, "token"}}}));
             send(env(EM::Variables{KV{KV::ValueChanged{0, "env-SECRET-5"}}}));
             send(env(EM::Variables{KV{KV::ToggleSecret{0}}}));
         },
         [&] { return env(EM::SaveEnvironment{}); },
         [&] { return page_says("Saving environment...") && !uit::get(page(), uit::by_text("Save")).enabled(); },
         [&] { return store_holds("env-SECRET-5") && has_toast(s(), "Environment saved"); }},
        // The list read back restores Dev's secret: that waits too.
        {"create an environment", [&] { send(env(EM::NewEnvironmentNameChanged{"Stage"})); },
         [&] { return env(EM::CreateEnvironment{}); },
         [&] { return page_says("Creating environment...") && !uit::get(page(), uit::by_text("Create")).enabled(); },
         [&] { return s().environments.size() == 2 && has_toast(s(), "Environment created"); }},
        {"delete an environment", [&] { send(env(EM::RequestDelete{env_id})); },
         [&] { return env(EM::ConfirmDelete{env_id}); },
         [&] { return page_says("Deleting environment..."); },
         [&] { return s().environments.size() == 1 && !store_holds("env-SECRET-5") && has_toast(s(), "Environment deleted"); }},
        {"save a session",
         [&] {
             edit_active_tab("http://127.0.0.1:1/session");
             send(tab_msg(T::SessionNameChanged{"Login"}));
         },
         [&] { return tab_msg(T::SaveSession{"Login"}); },
         [&] { return settings_says("Saving session...") && !session_control_on(uit::by_id("session-save")); },
         [&] {
             return active().sessions.size() == 1 && store_holds("hdr-SECRET-2") && active().new_session_name.empty() &&
                    has_toast(s(), "Session saved: Login");
         }},
        {"load the session",
         [&] {
             active().headers.rows.clear();
             active().auth.value = models::Auth::None{};
         },
         [&] { return tab_msg(T::LoadSession{active().sessions.at(0).id}); },
         [&] { return settings_says("Loading session...") && !session_control_on(uit::by_text("Login")); },
         [&] {
             const auto* bearer = active().auth.get<models::Auth::BearerToken>();
             return active().current_session && !active().headers.rows.empty() &&
                    active().headers.rows[0].value == "hdr-SECRET-2" && bearer && bearer->token == "tok-SECRET-1";
         }},
        {"save a GraphQL request to a collection",
         [&] {
             s().graphql_tab.auth.value = models::Auth::BearerToken{"gql-SECRET-7"};
             s().graphql_tab.save_menu_open = true;
         },
         [&] { return ui::update::Message{ui::update::GraphQL{GM{GM::SaveToCollection{std::nullopt, 0}}}}; },
         [&] {
             s().graphql_tab.save_menu_open = true;
             const auto view = ui::views::graphql_view::view_graphql(s().graphql_tab, true, 1200, 800);
             s().graphql_tab.save_menu_open = false;
             return uit::find(view, uit::by_text("Saving to collection...")) &&
                    !uit::get(view, uit::by_text("Save to Collection")).enabled();
         },
         [&] {
             const auto& list = s().collections_view.collections;
             return store_holds("gql-SECRET-7") && s().graphql_tab.save_status == "Saved to collection" &&
                    list.size() == 1 && list[0].name == "My Collection";
         }},
        {"start a run", [] {},
         [&] {
             const auto id = s().collections_view.collections.at(0).id;
             return ui::update::Message{ui::update::Runner{RM{RM::Start{"My Collection", rows_of(id), id}}}};
         },
         [&] {
             return !s().runner_job &&
                    uit::find(ui::views::view_runner_panel(*s().runner.state, true), uit::by_text("Preparing 1 requests..."));
         },
         [&] {
             const auto& job = s().runner_job;
             // Each request prepared, or why not (a saved GraphQL operation runs in its own view).
            return job && job->prepared.size() == 1 && !s().runner.state->preparing;
         }},
        {"save the settings",
         [&] {
             send(settings_msg(SM::ProxyUrlChanged{"http://127.0.0.1:3128"}));
             send(settings_msg(SM::ProxyUsernameChanged{"pu"}));
             send(settings_msg(SM::ProxyPasswordChanged{"proxy-SECRET-8"}));
             s().page = app::Page::Settings;
         },
         [&] { return settings_msg(SM::Save{}); },
         [&] {
             const auto view = ui::views::view(s());
             return uit::find(view, uit::by_text("Saving settings...")) &&
                    !uit::get(view, uit::by_text("Save settings")).enabled() &&
                    !uit::get(view, uit::by_text("Reset defaults")).enabled();
         },
         [&] { return store_holds("proxy-SECRET-8") && has_toast(s(), "Settings saved") && !s().settings_job; }},
        {"save an AI provider with its key",
         [&] {
             s().page = app::Page::Workspace;
             s().mode = corvane_client::WorkspaceMode::Ai;
             send(ai(am::ToggleAiSettings{}));
             send(ai(am::ProviderKindSelected{persistence::AiProviderKind::Custom}));
             send(ai(am::ProviderNameChanged{"Local"}));
             send(ai(am::BaseUrlChanged{chat.base_url()}));
             send(ai(am::ModelChanged{"test-model"}));
             send(ai(am::ApiKeyChanged{"ai-SECRET-9"}));
         },
         [&] { return ai(AM{}); },
         [&] { return assistant_says(" Saving provider...") && s().ai.saving_provider; },
         [&] { return store_holds("ai-SECRET-9") && s().ai.providers.size() == 1 && has_toast(s(), "Provider added"); }},
        {"ask the provider in the chat",
         [&] {
             run_subscriptions();
             s().ai.composer = "Say hello";
         },
         [&] { return ai(am::SendMessage{}); },
         [&] { return s().ai.streaming && s().ai.conversation.size() == 2; },
         [&] {
             const auto& c = s().ai.conversation;
             return !s().ai.streaming && c.size() == 2 && c.back().content == "Hello, world" &&
                    chat.requests().size() == 1 && chat.requests()[0].header("Authorization") == "Bearer ai-SECRET-9";
         }},
        {"list the edited provider's models with its stored key",
         [&] {
             send(ai(am::EditProvider{0}));
             ASSERT_TRUE(settle([&] { return s().ai.key_stored; }));
             s().ai.model_suggestions.clear();
         },
         [&] { return ai(am::FetchModels{}); },
         [&] { return s().ai.fetching_models; },
         [&] {
             const auto& listed = s().ai.model_suggestions;
             return std::set<std::string>(listed.begin(), listed.end()) == std::set<std::string>{"test-model", "other-model"} &&
                    chat.requests().back().header("Authorization") == "Bearer ai-SECRET-9";
         }},
        {"remove the AI provider and its key",
         [&] {
             send(ai(am::CancelProviderEdit{}));
             send(ai(am::AskRemoveProvider{provider_id()}));
         },
         [&] { return ai(am::RemoveProvider{provider_id()}); },
         [&] { return assistant_says("Removing provider...") && s().ai.removing_provider; },
         [&] { return s().ai.providers.empty() && !store_holds("ai-SECRET-9"); }},
        {"store the tokens of an OAuth 2.0 answer",
         [&] {
             auto gql = [](auto m) { return ui::update::Message{ui::update::GraphQL{GM{std::move(m)}}}; };
             send(gql(GM::AuthTypeSelected{static_cast<std::uint8_t>(corvane_client::AuthKind::OAuth2)}));
             send(gql(app::graphql_auth_edited(app::AuthEdit{app::AuthEdit::ClientId{"table-client"}})));
         },
         [&] {
             corvane_client::data::oauth2::OAuth2TokenResponse answer;
             answer.access_token = "oauth-SECRET-10";
             answer.token_type = "Bearer";
             return ui::update::Message{ui::update::GraphQLOAuth2Token{ui::update::OAuth2TokenResult{answer}}};
         },
         [&] {
             const auto* auth = s().graphql_tab.auth.get<models::Auth::OAuth2>();
             return auth && auth->config->access_token == "oauth-SECRET-10" &&
                    has_toast(s(), "OAuth2 token received successfully");
         },
         [&] { return store_holds("oauth-SECRET-10"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        ASSERT_FALSE(c.landed());
        gated->shut();
        const auto start = std::chrono::steady_clock::now();
        send(c.message());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_TRUE(c.says_running());
        EXPECT_FALSE(c.landed());
        gated->open();
        ASSERT_TRUE(settle([&] {
            return c.landed() && s().collections_view.jobs.empty() && !s().environment_editor.running;
        })) << toasts(s());
    }

    // A run stopped while its requests are prepared never starts.
    const auto collection = s().collections_view.collections.at(0).id;
    gated->shut();
    send(ui::update::Message{ui::update::Runner{RM{RM::Start{"My Collection", rows_of(collection), collection}}}});
    send(ui::update::Message{ui::update::Runner{RM{RM::Stop{}}}});
    EXPECT_FALSE(s().runner.state->preparing);
    EXPECT_FALSE(uit::find(ui::views::view_runner_panel(*s().runner.state, true), uit::by_text("Preparing 1 requests...")));
    gated->open();
    settle_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(s().runner_job);
    EXPECT_TRUE(s().runner.state->stopped);
}

// A collection whose delete waits on the credential store leaves the tree
// and the save targets as the delete starts; a save aimed at it, or at a
// collection another program deleted, is refused with a message naming
// the collection, never the database's own words.
TEST_F(CollectionsTest, ACollectionBeingDeletedTakesNoSave) {
    auto gated = std::make_shared<corvane_test::GatedStore>(store_);
    shell_store = gated;
    boot();
    const auto id = make_collection("Store");
    const auto other = make_collection("Other");
    s().collections_view.selection.value = ui::app::TreeSelection::Collection{position_of(id)};
    edit_active_tab("http://127.0.0.1:1/kept");
    ASSERT_TRUE(send_to_end(col(CM{CM::SaveRequestAs{}})));
    ASSERT_TRUE(s().tabs[s().active_tab].saved_request_id);
    const auto linked = *s().tabs[s().active_tab].saved_request_id;
    s().collections_view.selection.value = ui::app::TreeSelection::Request{linked};
    auto panel = [&] { return ui::views::view_collections_panel(s()); };
    auto note = [&] { return ui::views::save_target_text(s().collections_view, s().tabs[s().active_tab].saved_request_id); };
    EXPECT_EQ(note(), "Save updates POST http://127.0.0.1:1/kept");

    gated->shut();
    send(col(CM{CM::AskDeleteCollection{position_of(id)}}));
    send(col(CM{CM::DeleteCollection{position_of(id)}}));
    // Gone from the tree at once; the selection that named it with it.
    ASSERT_EQ(s().collections_view.collections.size(), 1u);
    EXPECT_EQ(s().collections_view.collections[0].id, other);
    EXPECT_FALSE(uit::find(panel(), uit::by_text("Store")));
    EXPECT_TRUE(uit::find(panel(), uit::by_text("Deleting Store...")));
    EXPECT_TRUE(s().collections_view.selection.is_none());
    EXPECT_EQ(note(), "The saved request was deleted: use Save As");
    send(col(CM{CM::SaveRequest{}}));
    EXPECT_TRUE(has_toast(s(), "Request could not be saved: Validation error: Collection 'Store' not found")) << toasts(s());
    gated->open();
    ASSERT_TRUE(jobs_end());
    ASSERT_EQ(s().collections_view.collections.size(), 1u);
    EXPECT_TRUE(rows_of(id).empty());
    EXPECT_EQ(note(), "The saved request was deleted: use Save As");

    // Deleted by another program while the tree still shows it: the save's
    // write fails on the missing collection and says so.
    s().collections_view.selection.value = ui::app::TreeSelection::Collection{position_of(other)};
    auto elsewhere = persistence::open_database(db_file());
    ASSERT_TRUE(elsewhere);
    ASSERT_TRUE(elsewhere->execute("DELETE FROM collections WHERE id = ?1", other).ok());
    ASSERT_TRUE(send_to_end(col(CM{CM::SaveRequestAs{}})));
    EXPECT_TRUE(has_toast(s(), "Request could not be saved: Validation error: Collection 'Other' not found")) << toasts(s());
    EXPECT_EQ(toasts(s()).find("FOREIGN KEY"), std::string::npos) << toasts(s());
}
