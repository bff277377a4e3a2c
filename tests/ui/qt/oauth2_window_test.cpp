// OAuth 2.0 in the real window on Qt's offscreen platform: the code flow
// through the Auth tab's widgets with a test browser, a request carrying
// the token, and a restart on the same database and credential store.
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "qt_fixture.hpp"
#include "support/memory_secret_store.hpp"
#include "support/oauth2_server.hpp"
#include "ui/qt/app_window.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace fs = std::filesystem;
using corvane_client::data::oauth2::testing::FakeAuthorizationServer;
using corvane_client::data::oauth2::testing::FollowingBrowser;
using T = ui::update::TabMessage;
using namespace std::chrono_literals;

namespace {

template <class Pred>
bool wait_until(ui::qt::ProgramHost& host, Pred done, std::chrono::milliseconds limit = 5s) {
    return QTest::qWaitFor(
        [&] {
            host.process_events();
            return done();
        },
        static_cast<int>(limit.count()));
}

// Buttons draw their label (and icon) as child widgets: the label is the
// button's accessible name.
QAbstractButton* button_with_text(QWidget* window, const QString& text) {
    for (auto* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible() && (b->accessibleName().trimmed() == text || b->text().contains(text))) return b;
    return nullptr;
}

QLineEdit* input_with_placeholder(QWidget* window, const QString& placeholder) {
    for (auto* e : window->findChildren<QLineEdit*>())
        if (e->isVisible() && e->placeholderText() == placeholder) return e;
    return nullptr;
}

bool has_label(QWidget* window, const QString& text) {
    for (auto* label : window->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == text) return true;
    return false;
}

std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class OAuth2WindowTest : public corvane_test::QtTest {
protected:
    OAuth2WindowTest() {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("corvane-oauth2-window-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    ~OAuth2WindowTest() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    app::ShellContext context(FollowingBrowser& browser) {
        const auto path = dir_ / "corvane.db";
        app::ShellContext c{[path] { return corvane_client::AppResult<fs::path>(path); }, {}, store_, nullptr,
                            browser.launcher()};
        return c;
    }

    // The database file with its write-ahead log.
    std::string database_bytes() const {
        return file_bytes(dir_ / "corvane.db") + file_bytes(dir_ / "corvane.db-wal");
    }

    void shoot(QWidget* window, const std::string& name) {
        ASSERT_TRUE(window->grab().save(QString::fromStdString(screenshot_path(name).string())));
    }

    fs::path dir_;
    std::shared_ptr<corvane_test::InMemorySecretStore> store_ = std::make_shared<corvane_test::InMemorySecretStore>();
};

TEST_F(OAuth2WindowTest, CodeFlowTokenIsSentAndKeptOnlyInTheCredentialStore) {
    FakeAuthorizationServer server;
    FollowingBrowser browser;
    const std::string token(FakeAuthorizationServer::kAccessToken);
    const std::string refresh(FakeAuthorizationServer::kRefreshToken);
    {
        corvane_test::TestAppWindow window(context(browser));
        auto& host = window.host();
        auto& program = window.program();
        QWidget* w = host.window();
        host.show();
        ASSERT_TRUE(wait_until(host, [&] { return program.state().main_window.has_value(); }));

        // The Auth tab, OAuth 2.0, filled in through its inputs.
        program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::EditorTabSelected{app::RequestEditorTab::Auth}}}});
        program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::AuthTypeSelected{corvane_client::AuthKind::OAuth2}}}});
        host.process_events();
        const std::pair<const char*, std::string> fields[] = {{"Client ID", "corvane-window"},
                                                              {"Authorization URL", server.url("/authorize")},
                                                              {"Token URL", server.url("/token")}};
        for (const auto& [placeholder, text] : fields) {
            QLineEdit* input = input_with_placeholder(w, placeholder);
            ASSERT_NE(input, nullptr) << placeholder;
            input->setFocus();
            QTest::keyClicks(input, QString::fromStdString(text));
            host.process_events();
        }
        const auto& tab = program.state().tabs[0];
        const auto& config = *tab.auth.get<corvane_client::models::Auth::OAuth2>()->config;
        ASSERT_EQ(config.token_url, server.url("/token"));
        ASSERT_TRUE(config.pkce_enabled);

        QAbstractButton* authorize = button_with_text(w, "Get Authorization");
        ASSERT_NE(authorize, nullptr);
        QTest::mouseClick(authorize, Qt::LeftButton);
        ASSERT_TRUE(wait_until(host, [&] { return config.access_token == token; }));
        ASSERT_TRUE(wait_until(host, [&] { return has_label(w, "OAuth2 token received successfully"); }));
        // The listener's completion page, read by the browser once the code was handed over.
        EXPECT_TRUE(wait_until(host, [&] { return !browser.statuses().empty(); }));
        EXPECT_EQ(browser.statuses(), std::vector<int>{200});
        // The token inputs are masked.
        for (const char* placeholder : {"Access Token", "Refresh Token", "Client Secret"})
            EXPECT_EQ(input_with_placeholder(w, placeholder)->echoMode(), QLineEdit::Password) << placeholder;
        wait_until(host, [] { return false; }, 200ms);
        shoot(w, "oauth2-token-dark.png");

        // A request of the tab carries the token. The history panel is
        // shown, so the written row reaches its list.
        if (!program.state().show_history) program.dispatch(ui::update::Message{ui::update::ToggleHistory{}});
        program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::UrlChanged{server.url("/api/me")}}}});
        host.process_events();
        QTest::mouseClick(button_with_text(w, "Send"), Qt::LeftButton);
        ASSERT_TRUE(wait_until(host, [&] {
            return !server.requests_to("/api/me").empty() && !program.state().tabs[0].active_request_id;
        }));
        EXPECT_EQ(server.requests_to("/api/me")[0].header("authorization"), "Bearer " + token);
        ASSERT_TRUE(wait_until(host, [&] { return !program.state().history_panel.rows.empty(); }));
    }

    // The window is closed: the tokens are in the credential store only.
    EXPECT_EQ(store_->secret_of("oauth2:corvane-window:access_token"), token);
    EXPECT_EQ(store_->secret_of("oauth2:corvane-window:refresh_token"), refresh);
    ASSERT_TRUE(store_->secret_of("oauth2:corvane-window:pkce_verifier"));
    const std::string verifier = *store_->secret_of("oauth2:corvane-window:pkce_verifier");
    for (const std::string& secret : {token, refresh, verifier})
        EXPECT_EQ(database_bytes().find(secret), std::string::npos) << secret;

    // A restart on the same database and store: the history row of the
    // request is back, without the token; the store still holds it.
    {
        corvane_test::TestAppWindow window(context(browser));
        auto& host = window.host();
        auto& program = window.program();
        host.show();
        ASSERT_TRUE(wait_until(host, [&] { return program.state().main_window.has_value(); }));
        ASSERT_FALSE(program.state().history_panel.rows.empty());
        EXPECT_EQ(store_->secret_of("oauth2:corvane-window:access_token"), token);
    }
    for (const std::string& secret : {token, refresh, verifier})
        EXPECT_EQ(database_bytes().find(secret), std::string::npos) << secret;
}

}  // namespace
