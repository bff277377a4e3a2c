// The toolkit is drawn in the look's colours and styles: inside
// corvane_client::ui::toolkit they are reached by their plain names.
#pragma once

namespace corvane_client::ui::theme {}

namespace corvane_client::ui::toolkit {
using namespace corvane_client::ui::theme;
}  // namespace corvane_client::ui::toolkit
