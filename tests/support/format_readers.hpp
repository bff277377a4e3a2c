// The format readers that the bootstrap installs from the committed lock
// file under tests/support/format_readers (newman, postman-collection,
// har-validator, swagger-parser), run as black boxes through readers.js.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane_test {

// Where the bootstrap installed the packages (a package.json and node_modules).
std::string format_readers_dir();
// The newman command-line script, to be run with node.
std::string newman_script();

// `node readers.js ARGS...`: its JSON answer. Fails the calling test and
// gives null when the readers are missing or answer anything else.
nlohmann::json run_format_reader(const std::vector<std::string>& args);

}  // namespace corvane_test
