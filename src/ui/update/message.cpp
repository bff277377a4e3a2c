// The message types' special members and their constructors from an
// alternative, instantiated here once.
#include "ui/update/message.hpp"

namespace corvane_client::ui::update {

CORVANE_DEFINE_VALUE_MEMBERS(TabMessage);
CORVANE_DEFINE_VARIANT_MEMBERS(Message, MessageVariant);

}  // namespace corvane_client::ui::update
