// The message types' special members, instantiated here once.
#include "ui/update/message.hpp"

namespace corvane_client::ui::app {

CORVANE_DEFINE_VALUE_MEMBERS(TabMessage);
CORVANE_DEFINE_VALUE_MEMBERS(Message);

}  // namespace corvane_client::ui::app
