/*
 * Checks how the settings form, which holds its fields as typed text, becomes a GlobalConfig and
 * is filled from one. Edits enter through update_settings_form or by plain assignment;
 * settings_form_to_global_config then parses the texts, putting a default where one cannot be
 * read, and settings_form_substitutions words what was replaced or left unused. fill_settings_form
 * goes the other way, and the round trip shows which values lose detail in the form. The last test
 * covers the reset and what a tab keeps when a new global config is saved.
 */
#include "ui/app/settings_form.hpp"

#include <gtest/gtest.h>

namespace corvane_client::ui::app {
namespace {

using Msg = SettingsMessage;

TEST(SettingsForm, NumericTextsReadAsTypedOrTakeTheirDefault) {
    struct Case {
        std::string text;
        std::uint64_t timeout;
    };
    // A number is digits with an optional leading plus and nothing else, so spaces, a minus sign
    // or an exponent give 30 seconds, while "0" is a real value. The last two rows straddle the
    // 64-bit limit: 2^64 - 1 is taken, 2^64 gives the default and neither wraps nor clamps.
    const Case cases[] = {{"", 30}, {" 5", 30}, {"5 ", 30}, {"-1", 30}, {"+", 30}, {"1e3", 30}, {"7x", 30},
                          {"+7", 7}, {"0", 0}, {"18446744073709551615", 18446744073709551615ull},
                          {"18446744073709551616", 30}};
    for (const auto& c : cases) {
        SettingsForm form;
        update_settings_form(form, Msg{Msg::TimeoutChanged{c.text}});
        EXPECT_EQ(form.timeout_text, c.text);  // stored as typed
        EXPECT_EQ(settings_form_to_global_config(form).request_config.timeout, (models::Duration{c.timeout, 0}))
            << '"' << c.text << '"';
    }

    SettingsForm form;
    form.max_redirects_text = "4294967296";  // one beyond 32 bits
    form.retry_count_text = "abc";
    form.backoff_text = "+250";
    form.max_body_size_text = "1";
    auto config = settings_form_to_global_config(form);
    EXPECT_EQ(config.request_config.max_redirects, 10u);
    // The policy is built from the number really used, so the fallback 10 shows up here as well.
    EXPECT_EQ(config.request_config.redirect_policy, models::RedirectPolicy::limited(10));
    EXPECT_EQ(config.request_config.retry.max_retries, 0u);
    EXPECT_EQ(config.request_config.retry.backoff_ms, 250u);
    EXPECT_EQ(config.max_body_size, 1048576u);
    EXPECT_EQ(settings_form_substitutions(form),
              (std::vector<std::string>{"Max redirects: \"4294967296\" is not a whole number; 10 is used",
                                        "Retry count: \"abc\" is not a whole number; 0 is used"}));

    // The field counts MiB and the config bytes. 17592186044415 is 2^44 - 1, the largest number
    // whose product with 2^20 fits 64 bits; one more would be 2^64, which is held at the maximum
    // instead of wrapping to 0.
    for (const auto& [text, bytes] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"17592186044415", 17592186044415ull * 1048576ull},
             {"17592186044416", 18446744073709551615ull},
             {"nope", 10485760ull}}) {
        form.max_body_size_text = text;
        EXPECT_EQ(settings_form_to_global_config(form).max_body_size, bytes) << text;
    }
}

TEST(SettingsForm, RedirectProxyAndTlsFieldsBuildTheConfig) {
    SettingsForm form;
    struct Case {
        bool follow;
        const char* max;
        models::RedirectPolicy policy;
    };
    // A typed 0 gives follow(), not a limit of zero hops; with following off, the number has no
    // effect.
    for (const auto& c : {Case{true, "0", models::RedirectPolicy::follow()},
                          Case{true, "3", models::RedirectPolicy::limited(3)},
                          Case{false, "3", models::RedirectPolicy::no_follow()}}) {
        form.follow_redirects = c.follow;
        form.max_redirects_text = c.max;
        EXPECT_EQ(settings_form_to_global_config(form).request_config.redirect_policy, c.policy) << c.max;
    }

    form.proxy_url_text = "http://proxy.test:8080";
    form.proxy_password_text = "typed";
    auto config = settings_form_to_global_config(form).request_config;
    ASSERT_TRUE(config.proxy);
    EXPECT_FALSE(config.proxy->auth);  // no user name: no credentials
    EXPECT_FALSE(config.proxy_url);
    EXPECT_EQ(settings_form_substitutions(form),
              (std::vector<std::string>{"Proxy: the password is not used without a user name"}));
    form.proxy_username_text = "me";
    config = settings_form_to_global_config(form).request_config;
    EXPECT_EQ(config.proxy->auth, (models::ProxyAuth{"me", "typed"}));
    // An empty URL drops the whole proxy, though the user name and password are still filled in.
    form.proxy_url_text.clear();
    EXPECT_FALSE(settings_form_to_global_config(form).request_config.proxy);

    // An empty path means no path, but blanks are kept as typed. An empty user agent is itself a
    // value and does not bring the default back.
    form.ca_cert_path_text = "  ";
    form.user_agent_text = "";
    config = settings_form_to_global_config(form).request_config;
    EXPECT_EQ(config.tls.ca_cert_path, std::optional<std::string>("  "));
    EXPECT_FALSE(config.tls.client_cert_path);
    EXPECT_EQ(config.user_agent, "");
}

TEST(SettingsForm, FillShowsTheConfigAndRoundTripsThroughSave) {
    models::GlobalConfig config;
    auto& c = config.request_config;
    // Some of this is finer than the form can show: 12.999 s is displayed as "12" and 1.5 MiB as
    // "1".
    c.timeout = {12, 999'000'000};
    c.redirect_policy = models::RedirectPolicy::limited(3);
    c.retry = {2, 500, true};
    c.proxy = models::ProxyConfig{"http://p.test:3128", models::ProxyAuth{"u", "pw"}};
    c.tls.verify_ssl = false;
    c.tls.client_key_path = "/k.pem";
    c.user_agent = "Agent/1";
    c.cookie_store = false;
    config.max_body_size = 1'572'864;  // 1.5 MiB

    SettingsForm form;
    form.code_theme = CodeTheme::Mocha;
    form.show_ai_button = false;
    fill_settings_form(form, config);
    EXPECT_EQ(form.timeout_text, "12");
    EXPECT_EQ(form.max_redirects_text, "3");
    EXPECT_EQ(form.retry_count_text, "2");
    EXPECT_EQ(form.backoff_text, "500");
    EXPECT_EQ(form.proxy_url_text, "http://p.test:3128");
    EXPECT_EQ(form.proxy_password_text, "pw");
    EXPECT_FALSE(form.verify_tls);
    EXPECT_EQ(form.client_key_path_text, "/k.pem");
    EXPECT_EQ(form.max_body_size_text, "1");
    EXPECT_EQ(form.code_theme, CodeTheme::Mocha);  // left alone
    EXPECT_FALSE(form.show_ai_button);

    const auto saved = settings_form_to_global_config(form).request_config;
    EXPECT_EQ(saved.proxy, c.proxy);
    EXPECT_EQ(saved.tls, c.tls);
    // The form does not hand this flag back; tab_config_after_save below keeps a tab's own.
    EXPECT_FALSE(saved.retry.allow_non_idempotent);

    c.redirect_policy = models::RedirectPolicy::no_follow();
    // Both proxy settings are now present: proxy still has its address, proxy_url is an empty
    // string.
    c.proxy_url = "";
    fill_settings_form(form, config);
    EXPECT_EQ(form.max_redirects_text, "10");
    EXPECT_FALSE(form.follow_redirects);
    EXPECT_EQ(form.proxy_url_text, "");  // the URL field wins even when empty
}

TEST(SettingsForm, ResetAndTabCopies) {
    SettingsForm form;
    form.timeout_text = "99";
    form.show_ai_button = false;
    form.code_theme = CodeTheme::Ocean;
    const auto defaults = reset_settings_form(form);
    EXPECT_EQ(defaults, (models::GlobalConfig{models::default_request_config(), 10485760}));
    SettingsForm fresh;
    fresh.code_theme = CodeTheme::Ocean;
    // Only the code theme had to be copied to make the two equal, so a reset spares it and
    // restores the rest.
    EXPECT_EQ(form, fresh);

    models::RequestConfig tab;
    tab.retry.allow_non_idempotent = true;
    models::RequestConfig global;
    global.timeout = {5, 0};
    const auto after = tab_config_after_save(tab, global);
    EXPECT_EQ(after.timeout, global.timeout);
    EXPECT_TRUE(after.retry.allow_non_idempotent);

    EXPECT_FALSE(update_settings_form(form, Msg{Msg::Save{}}));
    EXPECT_TRUE(update_settings_form(form, Msg{Msg::ShowAiButtonToggled{false}}));
    EXPECT_FALSE(form.show_ai_button);
}

}  // namespace
}  // namespace corvane_client::ui::app
