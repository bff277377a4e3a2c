// The message types' special members, instantiated here once.
#include "ui/update/message.hpp"

namespace corvane_client::ui::app {

TabMessage::TabMessage() = default;
TabMessage::TabMessage(const TabMessage&) = default;
TabMessage::TabMessage(TabMessage&&) noexcept = default;
TabMessage& TabMessage::operator=(const TabMessage&) = default;
TabMessage& TabMessage::operator=(TabMessage&&) noexcept = default;
TabMessage::~TabMessage() = default;

Message::Message() = default;
Message::Message(const Message&) = default;
Message::Message(Message&&) noexcept = default;
Message& Message::operator=(const Message&) = default;
Message& Message::operator=(Message&&) noexcept = default;
Message::~Message() = default;

}  // namespace corvane_client::ui::app
