// The message types' special members and their constructors from an
// alternative, instantiated here once.
#include "ui/update/message.hpp"

namespace corvane_client::ui::app {

CORVANE_DEFINE_VALUE_MEMBERS(TabMessage);
Message::Message(out_of_line::AlternativeRef alternative)
    : MessageVariant(out_of_line::make_variant<MessageVariant>(alternative)) {}
CORVANE_DEFINE_SPECIAL_MEMBERS(Message);

}  // namespace corvane_client::ui::app
