// The pages and panels of the workspace around the request tabs: the
// history panel, the environments page, the settings page, the cookie
// manager page and the collection runner panel. Each is a pure function of
// its own state emitting its own message type; the main window maps them
// into the application message.
#pragma once

#include "services/collection_runner.hpp"
#include "ui/app/cookie_manager.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/app/environment_editor.hpp"
#include "ui/app/history_panel.hpp"
#include "ui/app/settings_form.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views {

Element<HistoryMessage> view_history_panel(const HistoryPanelState& panel, bool dark);

// Two columns from 940 logical pixels on, one below.
Element<EnvironmentMessage> view_environments(const EnvironmentEditorState& editor, bool dark, float width);

// Two columns from 1060 logical pixels on, one below.
Element<SettingsMessage> view_settings(const SettingsForm& form, bool dark, float width);

Element<CookieManagerMessage> view_cookie_manager(const CookieManagerState& state, bool dark);

Element<services::CollectionRunnerMessage> view_runner_panel(const services::CollectionRunState& run, bool dark);

}  // namespace corvane_client::ui::views
