// Fixture files of the OpenAPI tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string openapi_fixture(const std::string& name) {
    std::ifstream in(std::string(CORVANE_TEST_FIXTURES) + "/openapi/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
