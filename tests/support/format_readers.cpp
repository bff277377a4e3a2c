/*
 * Runs a node script on the format readers and hands its JSON answer to the test. The script
 * learns the install directory from an environment variable. A failure on the way is added to the
 * running test and gives back null JSON, so callers need not catch anything.
 */
#include "support/format_readers.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/test_deps.hpp"

namespace corvane_test {

std::string format_readers_dir() { return test_deps_dir() + "/format-readers"; }

std::string newman_script() { return format_readers_dir() + "/node_modules/newman/bin/newman.js"; }

nlohmann::json run_format_reader(const std::vector<std::string>& args) {
    if (!std::filesystem::exists(format_readers_dir() + "/node_modules")) {
        ADD_FAILURE() << "run scripts/bootstrap: the format readers are missing under " << format_readers_dir();
        return nullptr;
    }
    std::string command = "CORVANE_READERS_DIR='" + format_readers_dir() + "' node '" +
                          std::string(CORVANE_TEST_FIXTURES) + "/../support/format_readers/readers.js'";
    for (const auto& a : args) command += " '" + a + "'";
    // Error output joins the answer so that a failure message can show it; on success the script
    // must print nothing but JSON.
    command += " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot start node";
        return nullptr;
    }
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    const int status = pclose(pipe);
    // With exceptions off, output that is empty or not JSON gives a discarded value.
    auto answer = nlohmann::json::parse(output, nullptr, false);
    if (status != 0 || answer.is_discarded()) {
        ADD_FAILURE() << "readers.js " << (args.empty() ? "" : args[0]) << " failed (" << status << "):\n" << output;
        return nullptr;
    }
    return answer;
}

}  // namespace corvane_test
