// Provider configuration: the form's checks, API keys in the credential
// store, saving, removing and the default provider.
#include <gtest/gtest.h>

#include "ai/provider_config.hpp"
#include "support/assistant_fixture.hpp"
#include "persistence/database_ai.hpp"

namespace {

using namespace ai_assist_test;
using corvane_client::persistence::list_ai_provider_configs;

constexpr const char* kUrlError =
    "Enter an HTTPS API base URL or an HTTP localhost URL. Use the base path with no credentials, query string, or "
    "fragment.";
constexpr const char* kHostError = "Select Custom for a third-party OpenAI-compatible endpoint.";

class ProviderConfigTest : public AssistantTest {
protected:
    // The form filled for a new provider of `kind`.
    void fill(AiProviderKind kind, std::string name, std::string key = "") {
        state.form_kind = kind;
        ai::apply_provider_preset(state);
        state.form_name = std::move(name);
        state.form_api_key = std::move(key);
    }
    std::vector<AiProviderConfig> stored() {
        auto list = list_ai_provider_configs(db);
        EXPECT_TRUE(list.ok());
        return list ? *list : std::vector<AiProviderConfig>{};
    }
};

}  // namespace

TEST(ProviderChecks, BaseUrls) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.test/v1", true},
        {"http://localhost:11434", true},
        {"http://127.0.0.1:8080/v1", true},
        {"http://[::1]:9/v1", true},
        {"http://LOCALHOST", true},
        {"http://example.test/v1", false},
        {"http://10.0.0.2/v1", false},
        {"https://user:pw@api.example.test", false},
        {"https://user@api.example.test", false},
        {"https://api.example.test/v1?", false},
        {"https://api.example.test/v1?x=1", false},
        {"https://api.example.test/v1#", false},
        {"ftp://api.example.test", false},
        {"api.example.test/v1", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(ai::is_allowed_base_url(url), ok) << url;

    EXPECT_TRUE(ai::matches_preset_host(AiProviderKind::OpenAI, "https://API.openai.com/v2"));
    EXPECT_FALSE(ai::matches_preset_host(AiProviderKind::OpenAI, "https://gateway.example.test/v1"));
    EXPECT_FALSE(ai::matches_preset_host(AiProviderKind::Anthropic, "not a url"));
    EXPECT_TRUE(ai::matches_preset_host(AiProviderKind::Custom, "https://gateway.example.test/v1"));
    EXPECT_TRUE(ai::matches_preset_host(AiProviderKind::Ollama, "http://127.0.0.1:1"));
}

TEST(ProviderChecks, NumbersAndKeys) {
    const std::pair<const char*, std::optional<std::uint32_t>> tokens[] = {
        {"+8192", 8192}, {" 200000 ", 200000}, {"1", 1}, {"0", std::nullopt},
        {"200001", std::nullopt}, {"-5", std::nullopt}, {"abc", std::nullopt}, {"4294967297", std::nullopt},
    };
    for (const auto& [text, expected] : tokens) EXPECT_EQ(ai::parse_max_tokens(text), expected) << text;

    const std::pair<const char*, std::optional<float>> temperatures[] = {
        {"0", 0.0f}, {"2", 2.0f}, {" 0.7 ", 0.7f}, {"+1.5", 1.5f}, {"2.01", std::nullopt},
        {"-0.1", std::nullopt}, {"nan", std::nullopt}, {"warm", std::nullopt}, {"1.0x", std::nullopt},
    };
    for (const auto& [text, expected] : temperatures) EXPECT_EQ(ai::parse_temperature(text), expected) << text;
    EXPECT_EQ(ai::shortest_float_text(0.7f), "0.7");
    EXPECT_EQ(ai::shortest_float_text(1.0f), "1");

    const std::pair<const char*, std::optional<std::string>> keys[] = {
        {"  sk-abc123 \n", "sk-abc123"},
        {"sk-abc 123", std::nullopt},
        {"sk-abc\n123", std::nullopt},
        {"sk-abc\xC2\xA0" "123", std::nullopt},  // no-break space
        {"sk-abc\xC2\x85" "123", std::nullopt},  // C1 control
        {"sk-abc\x7f", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [text, expected] : keys) EXPECT_EQ(ai::single_line_api_key(text), expected) << text;
}

TEST_F(ProviderConfigTest, FormValidationOrderAndResult) {
    fill(AiProviderKind::OpenAI, " Work ");
    state.form_base_url = "  https://api.openai.com/v1/// ";
    state.form_model = " gpt-4o ";
    state.form_max_tokens = "+8192";
    state.form_temperature = "1";
    auto ok = ai::validated_provider_form(state);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->base_url, "https://api.openai.com/v1");
    EXPECT_EQ(ok->name, "Work");
    EXPECT_EQ(ok->model, "gpt-4o");
    EXPECT_EQ(ok->max_tokens, 8192u);
    EXPECT_EQ(ok->temperature, 1.0f);

    state.form_max_tokens = "0";
    state.form_temperature = "3";
    EXPECT_EQ(ai::validated_provider_form(state).error(), "Max tokens must be between 1 and 200,000.");
    state.form_max_tokens = "100";
    EXPECT_EQ(ai::validated_provider_form(state).error(), "Temperature must be between 0 and 2.");
    state.form_temperature = "0";
    state.form_base_url = "https://gateway.example.test/v1";
    EXPECT_EQ(ai::validated_provider_form(state).error(), kHostError);
    state.form_kind = AiProviderKind::Custom;
    state.form_model = " ";
    EXPECT_EQ(ai::validated_provider_form(state).error(), "Enter a model ID or select a model.");
    state.form_base_url = "http://gateway.example.test/v1";
    EXPECT_EQ(ai::form_endpoint_config(state).error(), kUrlError);
}

TEST_F(ProviderConfigTest, FirstProviderBecomesDefaultAndKeyGoesOnlyToTheStore) {
    fill(AiProviderKind::OpenAI, "Work", " sk-live-5551 ");
    auto effects = settle(ai::save_provider(state, env()));
    EXPECT_EQ(notices(effects), std::vector<std::string>{"Provider added"});
    ASSERT_EQ(state.providers.size(), 1u);
    EXPECT_TRUE(state.providers[0].is_default);
    EXPECT_EQ(state.selected_provider, 0u);
    EXPECT_FALSE(state.ai_settings_open);
    EXPECT_EQ(stored(), state.providers);
    const int id = *state.providers[0].id;
    EXPECT_EQ(store.secret_of("ai:provider-" + std::to_string(id) + "-OpenAI:api_key"), "sk-live-5551");
    EXPECT_EQ(state.form_api_key, "") << "the form is reset";

    // The key is nowhere in the database file's rows.
    auto rows = db.prepare("SELECT provider || name || base_url || model FROM ai_provider_configs");
    ASSERT_TRUE(rows.ok());
    while (*rows->step()) {
        corvane_client::persistence::RowReader r(*rows);
        EXPECT_EQ(r.text(0).find("sk-live"), std::string::npos);
    }

    // A second one is not the default; the same name of the same kind is
    // refused in any letter case, another kind may share it.
    fill(AiProviderKind::OpenAI, "WORK", "sk-2222");
    EXPECT_EQ(notices(settle(ai::save_provider(state, env()))), std::vector<std::string>{"Choose a unique name for this provider."});
    fill(AiProviderKind::Anthropic, "Work", "sk-ant-3333");
    EXPECT_EQ(notices(settle(ai::save_provider(state, env()))), std::vector<std::string>{"Provider added"});
    EXPECT_FALSE(state.providers[1].is_default);
    EXPECT_EQ(state.selected_provider, 1u);
}

TEST_F(ProviderConfigTest, EditingKeepsTheStoredKeyAndMovesALegacyOne) {
    // A provider whose key lies only under the older account.
    AiProviderConfig legacy = provider_config(AiProviderKind::OpenAI, "Old", "https://api.openai.com/v1", "gpt-4o");
    legacy.is_default = true;
    legacy = add_provider(legacy);
    ASSERT_TRUE(store.write("com.corvane.client", "ai:OpenAI_Old:api_key", "sk-legacy-777").ok());
    auto key = ai::load_provider_api_key(legacy, store);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, "sk-legacy-777");

    settle(handle(msg::EditProvider{0}));
    EXPECT_TRUE(state.key_stored);
    EXPECT_EQ(state.editing_provider_id, legacy.id);
    state.form_name = "Renamed";
    EXPECT_EQ(notices(settle(ai::save_provider(state, env()))), std::vector<std::string>{"Provider updated"});
    const std::string account = "ai:provider-" + std::to_string(*legacy.id) + "-OpenAI:api_key";
    EXPECT_EQ(store.secret_of(account), "sk-legacy-777");
    EXPECT_EQ(store.secret_of("ai:OpenAI_Old:api_key"), std::nullopt) << "the older entry is removed";
    EXPECT_EQ(stored()[0].name, "Renamed");
    EXPECT_TRUE(stored()[0].is_default);

    // Switching the form to another hosted kind needs a new key.
    settle(handle(msg::EditProvider{0}));
    settle(handle(msg::ProviderKindSelected{AiProviderKind::Anthropic}));
    EXPECT_FALSE(state.key_stored);
    EXPECT_EQ(notices(settle(ai::save_provider(state, env()))), std::vector<std::string>{"Enter an API key for Anthropic."});

    // With one, the key follows the kind and the old kind's entry goes.
    handle(msg::ApiKeyChanged{"sk-ant-888"});
    EXPECT_EQ(notices(settle(ai::save_provider(state, env()))), std::vector<std::string>{"Provider updated"});
    EXPECT_EQ(store.secret_of(account), std::nullopt);
    EXPECT_EQ(store.secret_of("ai:provider-" + std::to_string(*legacy.id) + "-Anthropic:api_key"), "sk-ant-888");
}

TEST_F(ProviderConfigTest, ALegacyKeySharedByAnotherProviderStays) {
    AiProviderConfig a = add_provider(provider_config(AiProviderKind::Ollama, "Box", "http://localhost:11434", "llama3.1"));
    AiProviderConfig b = a;
    b.id.reset();
    b = add_provider(b);  // the same kind and name: the same older account
    ASSERT_TRUE(store.write("com.corvane.client", "ai:Ollama_Box:api_key", "shared-key").ok());

    state.remove_confirmation = a.id;
    settle(ai::delete_provider(state, env(), *a.id));
    EXPECT_EQ(store.secret_of("ai:Ollama_Box:api_key"), "shared-key");
    state.remove_confirmation = b.id;
    settle(ai::delete_provider(state, env(), *b.id));
    EXPECT_EQ(store.secret_of("ai:Ollama_Box:api_key"), std::nullopt);
}

TEST_F(ProviderConfigTest, AFailedCommitPutsTheKeyEntryBack) {
    // Saving a provider trips a deferred foreign key: COMMIT fails after
    // the key was written.
    ASSERT_TRUE(db.execute_batch("CREATE TABLE guard_parent (id INTEGER PRIMARY KEY);"
                                 "CREATE TABLE guard_child (ref INTEGER REFERENCES guard_parent(id) "
                                 "DEFERRABLE INITIALLY DEFERRED);"
                                 "CREATE TRIGGER guard AFTER UPDATE ON ai_provider_configs "
                                 "BEGIN INSERT INTO guard_child VALUES (999); END;")
                    .ok());
    fill(AiProviderKind::OpenAI, "Work", "sk-first-111");
    ASSERT_EQ(notices(settle(ai::save_provider(state, env()))), std::vector<std::string>{"Provider added"});
    const std::string account = "ai:provider-" + std::to_string(*state.providers[0].id) + "-OpenAI:api_key";

    settle(handle(msg::EditProvider{0}));
    handle(msg::ApiKeyChanged{"sk-second-222"});
    handle(msg::ModelChanged{"gpt-4o"});
    const auto effects = settle(ai::save_provider(state, env()));
    ASSERT_EQ(notices(effects).size(), 1u);
    EXPECT_EQ(notices(effects)[0].rfind("Could not save the provider: ", 0), 0u) << notices(effects)[0];
    EXPECT_EQ(store.secret_of(account), "sk-first-111") << "the earlier key is back";
    EXPECT_EQ(stored()[0].model, "gpt-4.1-mini") << "the row is unchanged";
    EXPECT_EQ(state.providers[0].model, "gpt-4.1-mini");
    EXPECT_EQ(state.form_model, "gpt-4o") << "the form keeps what the user typed";

    // A store that cannot restore says so.
    store.fail_writes_after(1);
    EXPECT_EQ(notices(settle(ai::save_provider(state, env()))),
              std::vector<std::string>{"Could not save the provider or restore the previous keychain entry."});
}

TEST_F(ProviderConfigTest, KeychainFailuresLeaveTheDatabaseAsItWas) {
    fill(AiProviderKind::OpenAI, "Work", "sk-x-123");
    store.fail_writes_after(0);
    EXPECT_EQ(notices(settle(ai::save_provider(state, env()))),
              std::vector<std::string>{"Could not save the API key in the system keychain."});
    store.set_unavailable("locked");
    EXPECT_EQ(notices(settle(ai::save_provider(state, env()))), std::vector<std::string>{"Could not access the system keychain."});
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(state.providers.empty());

    AiProviderConfig p;
    p.id = 4;
    p.name = "Work";
    EXPECT_EQ(ai::load_provider_api_key(p, store).error(), "Could not read the API key for Work from the system keychain.");
}

TEST_F(ProviderConfigTest, RemovingTheDefaultMovesItAndTheSelection) {
    std::vector<AiProviderConfig> added;
    for (const char* name : {"A", "B", "C"}) {
        AiProviderConfig c = provider_config(AiProviderKind::Custom, name, "http://localhost:1", "m");
        c.is_default = std::string(name) == "B";
        added.push_back(add_provider(c));
    }
    ASSERT_TRUE(store.write("com.corvane.client", "ai:provider-" + std::to_string(*added[1].id) + "-Custom:api_key", "k-b").ok());

    // Without confirmation nothing happens.
    state.selected_provider = 1;
    settle(ai::delete_provider(state, env(), *added[1].id));
    EXPECT_EQ(state.providers.size(), 3u);

    state.remove_confirmation = added[1].id;
    settle(ai::delete_provider(state, env(), *added[1].id));
    ASSERT_EQ(state.providers.size(), 2u);
    EXPECT_TRUE(state.providers[0].is_default) << "the first remaining provider";
    EXPECT_FALSE(state.providers[1].is_default);
    EXPECT_EQ(state.selected_provider, 0u) << "the removed one was selected";
    EXPECT_EQ(stored()[0].name, "A");
    EXPECT_TRUE(stored()[0].is_default);
    EXPECT_EQ(store.secret_of("ai:provider-" + std::to_string(*added[1].id) + "-Custom:api_key"), std::nullopt);
    EXPECT_FALSE(state.remove_confirmation);

    // A selection after the removed one moves down with it.
    state.selected_provider = 1;
    state.remove_confirmation = added[0].id;
    settle(ai::delete_provider(state, env(), *added[0].id));
    EXPECT_EQ(state.selected_provider, 0u);
    EXPECT_EQ(state.providers[0].name, "C");

    ai::set_default_provider(state, env(), 0);
    EXPECT_TRUE(stored()[0].is_default);
}

TEST_F(ProviderConfigTest, ActiveProviderErrors) {
    // The selected provider's road: its configuration, then a client with
    // its stored key.
    auto active = [&]() -> corvane_client::Result<bool, std::string> {
        auto config = ai::selected_provider_config(state);
        if (!config) return corvane_client::unexpected(std::move(config).error());
        auto client = ai::provider_client_for(*config, store, http);
        if (!client) return corvane_client::unexpected(std::move(client).error());
        return true;
    };
    EXPECT_EQ(active().error(), "Add an AI provider in AI Settings.");
    add_provider(provider_config(AiProviderKind::OpenAI, "Main", "https://api.openai.com/v1", "gpt-4o"));
    EXPECT_EQ(active().error(), "Add an API key for Main in AI Settings.");
    state.providers[0].temperature = 2.5f;
    EXPECT_EQ(active().error(),
              "Review the selected provider's endpoint, model, and generation settings in AI Settings.");
    state.providers[0].temperature = 1;
    state.providers[0].base_url = "https://elsewhere.example.test/v1";
    EXPECT_EQ(active().error(),
              "Review the selected provider's endpoint, model, and generation settings in AI Settings.");

    // Ollama and Custom go on without a key, also when the lookup fails.
    state.providers[0].provider = AiProviderKind::Custom;
    store.set_unavailable("locked");
    EXPECT_TRUE(active().ok());
}

TEST_F(ProviderConfigTest, EditingAProviderThatIsNoLongerListedSavesItAsNew) {
    // An update of a row that is gone would change nothing and still say
    // "Provider updated"; the form's provider is stored as a new one.
    fill(AiProviderKind::Ollama, "Box");
    state.editing_provider_id = 41;
    EXPECT_EQ(notices(settle(ai::save_provider(state, env()))), std::vector<std::string>{"Provider added"});
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_NE(stored()[0].id, 41);
    EXPECT_EQ(state.providers, stored());
}
