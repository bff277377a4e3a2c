// The library behind the Secret Service store (make_secret_service_store).
//
// libsecret, and GLib with it, is loaded by the store's first operation, not
// at the program's start: a run that needs no credential does without it.
// When it cannot be loaded, every operation of the store fails with "the
// credential store (Secret Service) is not available: {cause}".
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "services/secret_store.hpp"

namespace corvane_client::services {

// The library the Secret Service store loads.
inline constexpr std::string_view kSecretServiceLibrary = "libsecret-1.so.0";
// The Secret Service store over another library file (tests name one that
// is missing).
std::shared_ptr<SecretStore> make_secret_service_store(std::string library, std::chrono::milliseconds timeout);

}  // namespace corvane_client::services
