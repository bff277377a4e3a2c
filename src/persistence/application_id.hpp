// The application id in the header of the files this program creates.
#pragma once

#include <cstdint>

#include "persistence/database.hpp"

namespace corvane_client::persistence {

// "CRVN". init_schema gives it to a file that held no table yet; files made
// before the program set one have 0. A file with it has recorded from its
// start what older files may lack (see global_config_store.hpp).
inline constexpr std::int32_t kApplicationId = 0x4352564E;
// The file's application id.
AppResult<std::int32_t> application_id(const Database& db);

}  // namespace corvane_client::persistence
