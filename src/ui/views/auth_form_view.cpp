/*
 * Builds the form that shows and edits one auth value, for any owner whose message type is Msg.
 * view_auth_form hands the value to a short-lived AuthForm, which chooses the fields by the
 * alternative the value holds. Typed text is first turned into an AuthEdit and then, through the
 * owner's edited callback, into the owner's message; choosing another auth type goes through
 * kind_selected instead. Nothing here changes the auth value, so a change shows only after the
 * owner has applied the message and built the form again.
 */
#include "ui/views/auth_form_view.hpp"

#include "common/overloaded.hpp"
#include "ui/app/graphql_tab.hpp"
#include "ui/theme/styles.hpp"
#include "ui/update/message.hpp"
#include "ui/views/oauth2_auth_view.hpp"

namespace corvane_client::ui::views {

namespace {

// The form of one auth value, for one owner's messages and look.
template <class Msg>
class AuthForm {
public:
    using w = Widgets<Msg>;
    using E = Element<Msg>;

    // Keeps references to messages and look, so both must outlive this object.
    AuthForm(AuthFormReveal reveal, const AuthFormMessages<Msg>& messages, const AuthFormLook& look)
        : reveal_(reveal), m_(messages), look_(look) {}

    // The callbacks set up here copy what they need out of m_ and don't capture this, because they
    // run after the AuthForm is gone.
    E build(const models::Auth& auth) const {
        using A = models::Auth;
        std::vector<std::string> kinds;
        for (auto k : kAuthKindOptions) kinds.push_back(label(k));
        std::vector<E> form;
        // There is no catch-all case, so a new alternative in the auth variant fails to compile
        // until it gets a form here.
        std::visit(Overloaded{
                       [&](const A::None&) { form.push_back(w::text("No authentication required.").size(14)); },
                       [&](const A::BearerToken& b) {
                           // Mask and switch read the same flag in opposite senses, which keeps
                           // them in step: with reveal_.token false the text is masked and the
                           // switch offers "Show".
                           form.push_back(w::row({input<AuthEdit::Token>("Bearer Token", b.token, !reveal_.token, "bearer-token"),
                                                  show_switch(reveal_.token, m_.toggle_token_shown)})
                                              .spacing(8)
                                              .align_y(Align::Center));
                       },
                       [&](const A::Basic& b) {
                           form.push_back(input<AuthEdit::BasicUser>("Username", b.user, false, "basic-user"));
                           // This password is always masked; the reveal flags used here cover only
                           // the bearer token and the API key value.
                           form.push_back(input<AuthEdit::BasicPass>("Password", b.pass, true, "basic-pass"));
                       },
                       [&](const A::ApiKey& k) {
                           form.push_back(input<AuthEdit::ApiKeyName>("Key Name", k.key, false, "api-key-name"));
                           form.push_back(w::row({input<AuthEdit::ApiKeyValue>("Value", k.value, !reveal_.key, "api-key-value"),
                                                  show_switch(reveal_.key, m_.toggle_key_shown)})
                                              .spacing(8)
                                              .align_y(Align::Center));
                           // Position 0 is Header and 1 is the query location. The selected index
                           // here and the callback below must keep the same mapping, or picking
                           // one would store the other. Only the query label varies with the
                           // owner's look.
                           form.push_back(w::pick_list(std::vector<std::string>{"Header", look_.query_location_label},
                                                       std::size_t(k.location == models::ApiKeyLocation::Query ? 1 : 0),
                                                       [edited = m_.edited](std::size_t i) {
                                                           return edited(AuthEdit{AuthEdit::ApiKeyLocation{
                                                               i == 1 ? models::ApiKeyLocation::Query
                                                                      : models::ApiKeyLocation::Header}});
                                                       })
                                              .padding(10)
                                              .style(pick_list_style)
                                              .id(look_.id_prefix + "api-key-location"));
                       },
                       [&](const A::Digest& d) {
                           form.push_back(w::text("Digest Authentication").size(14));
                           form.push_back(input<AuthEdit::DigestUser>("Username", d.user, false, "digest-user"));
                           form.push_back(input<AuthEdit::DigestPass>("Password", d.pass, true, "digest-pass"));
                       },
                       [&](const A::OAuth2& o) { form.push_back(view_oauth2_panel(*o.config, m_, look_)); },
                   },
                   auth.value);
        // The current kind's numeric value is used as the position in the list, so the enum values
        // must match the order of kAuthKindOptions. The callback goes the other way: picking
        // position 2 sends kAuthKindOptions.at(2).
        return w::scrollable(w::column({
                                           w::text("Authentication Type").size(16),
                                           w::pick_list(kinds, static_cast<std::size_t>(auth.kind()),
                                                        [selected = m_.kind_selected](std::size_t i) {
                                                            return selected(kAuthKindOptions.at(i));
                                                        })
                                               .padding(10)
                                               .style(pick_list_style)
                                               .id(look_.id_prefix + "auth-kind"),
                                           w::column(std::move(form)).spacing(10),
                                       })
                                 .spacing(15)
                                 .padding(20))
            .width(Fill)
            .height(Fill);
    }

private:
    // The Edit type says which field the text belongs to; text_edit<Edit> wraps the text
    // accordingly. The owner's prefix goes before the name to form the id, so "x-" and
    // "basic-user" give "x-basic-user".
    template <class Edit>
    E input(std::string placeholder, const std::string& value, bool secure, std::string_view name) const {
        return auth_input(std::move(placeholder), value, secure, text_edit<Edit>, m_, look_.id_prefix + std::string(name));
    }

    // "Show" while the text is masked, "Hide" (switched on) while it shows.
    E show_switch(bool shown, Msg message) const {
        // The new switch position is ignored: the owner gets the same message either way and has
        // to flip its own flag. The closure returns a copy, so it can be called repeatedly.
        return w::toggler(shown ? "Hide" : "Show", shown)
            .on_toggle([message = std::move(message)](bool) { return message; })
            .size(12)
            .style(toggle_style);
    }

    AuthFormReveal reveal_;
    const AuthFormMessages<Msg>& m_;
    const AuthFormLook& look_;
};

}  // namespace

// Chains two steps on each input: edit makes an AuthEdit from the text, and edited makes the
// owner's message from that. Both are held by value, so the element doesn't depend on messages
// staying alive.
template <class Msg>
Element<Msg> auth_input(std::string placeholder, const std::string& value, bool secure,
                        std::function<AuthEdit(std::string)> edit, const AuthFormMessages<Msg>& messages, std::string id) {
    return Widgets<Msg>::text_input(std::move(placeholder), value)
        .on_input([edit = std::move(edit), edited = messages.edited](std::string t) { return edited(edit(std::move(t))); })
        .secure(secure)
        .style(text_input_style)
        .padding(10)
        .width(Fill)
        .id(std::move(id));
}

template <class Msg>
Element<Msg> view_auth_form(const models::Auth& auth, AuthFormReveal reveal, const AuthFormMessages<Msg>& messages,
                            const AuthFormLook& look) {
    // The temporary lives until build has returned, so its references to messages and look hold
    // for as long as they are used.
    return AuthForm<Msg>(reveal, messages, look).build(auth);
}

// The two owners of the form.
template Element<TabMessage> auth_input(std::string, const std::string&, bool, std::function<AuthEdit(std::string)>,
                                        const AuthFormMessages<TabMessage>&, std::string);
// The template bodies are in this .cpp, so other sources can link only against the instantiations
// listed here. A further owner needs its own line for both functions.
template Element<GraphQLMessage> auth_input(std::string, const std::string&, bool, std::function<AuthEdit(std::string)>,
                                            const AuthFormMessages<GraphQLMessage>&, std::string);
template Element<TabMessage> view_auth_form(const models::Auth&, AuthFormReveal, const AuthFormMessages<TabMessage>&,
                                            const AuthFormLook&);
template Element<GraphQLMessage> view_auth_form(const models::Auth&, AuthFormReveal,
                                                const AuthFormMessages<GraphQLMessage>&, const AuthFormLook&);

}  // namespace corvane_client::ui::views
