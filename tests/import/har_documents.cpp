/*
 * Splices the caller's pieces unescaped into fixed JSON templates and reads fixture files whole.
 * Since nothing is checked here, a test can pass a wrongly typed or malformed piece and see how
 * the reader takes it.
 */
#include "import/har_documents.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace corvane_client::test_har {

std::string entry(std::string_view request, std::string_view response, std::string_view time) {
    return fmt::format(R"({{"startedDateTime":"2024-01-01T00:00:00.000Z","time":{},"request":{},"response":{},)"
                       R"("timings":{{"send":0,"wait":0,"receive":0}}}})",
                       time, request, response);
}

std::string document(std::string_view entries, std::string_view creator_name, std::string_view version) {
    return fmt::format(R"({{"log":{{"version":"{}","creator":{{"name":"{}","version":"1"}},"entries":[{}]}}}})", version,
                       creator_name, entries);
}

std::string fixture(std::string_view name) {
    // Binary mode keeps the bytes as stored, with no line-end translation.
    std::ifstream in(std::string(CORVANE_TEST_FIXTURES) + "/har/" + std::string(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace corvane_client::test_har
