// The saved-request record of imported parts and the script editors' texts.
#include <gtest/gtest.h>

#include "ai/workspace_helpers.hpp"

namespace {
namespace ai = corvane_client::ai;
namespace protocols = corvane_client::protocols;
}  // namespace

TEST(WorkspaceHelpers, NewCollectionRequest) {
    const auto r = ai::build_new_collection_request(3, std::nullopt, "List", "GET", "https://a.test/items",
                                                    {{"Accept", "application/json"}}, {{"page", "1"}}, std::nullopt);
    EXPECT_EQ(r.collection_id, 3);
    EXPECT_FALSE(r.folder_id);
    EXPECT_EQ(r.headers, (corvane_client::persistence::NamedValues{{"Accept", "application/json"}}));
    EXPECT_EQ(r.params, (corvane_client::persistence::NamedValues{{"page", "1"}}));
    EXPECT_FALSE(r.body);
    EXPECT_EQ(r.body_type, corvane_client::models::BodyType::Text) << "also without a body";
    EXPECT_EQ(r.auth_type, corvane_client::persistence::AuthType::None);
    EXPECT_FALSE(r.auth_data || r.config_json || r.scripts);
    EXPECT_EQ(ai::build_new_collection_request(3, 9, "n", "POST", "u", {}, {}, "b").folder_id, 9);
}

TEST(WorkspaceHelpers, ScriptEditorTexts) {
    protocols::RequestScripts scripts;
    scripts.js_pre_request = "pm.environment.set('a', 1);";
    scripts.js_post_response = " \n\t";
    scripts.post_response = {protocols::ScriptAction::AssertStatus{200}};
    const auto loaded = ai::load_scripts(scripts);
    EXPECT_EQ(loaded.scripts, scripts);
    EXPECT_EQ(loaded.pre_request_text, "pm.environment.set('a', 1);");
    EXPECT_EQ(loaded.post_response_text, *protocols::script_actions_to_json(scripts.post_response))
        << "blank JavaScript shows the steps";
    EXPECT_NE(loaded.post_response_text.find("\n  "), std::string::npos) << "two-space indentation";

    // Without steps the editors show the texts as stored: an empty script
    // stays empty rather than becoming "[]".
    const auto empty = ai::load_scripts({});
    EXPECT_EQ(empty.pre_request_text, "");
    EXPECT_EQ(empty.post_response_text, "");
    protocols::RequestScripts blank;
    blank.js_pre_request = " \n";
    EXPECT_EQ(ai::load_scripts(blank).pre_request_text, " \n");
}
