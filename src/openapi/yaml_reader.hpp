// YAML text -> JSON tree, for API descriptions written in YAML.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace corvane_client::openapi {

struct YamlLimits {
    // Nodes of the converted tree, aliases counted at every place they
    // expand (a small text must not expand into a huge tree).
    std::size_t max_nodes = 1'000'000;
    // Nested mappings and sequences.
    int max_depth = 128;
};

// Exactly one YAML document, converted with the YAML 1.2 core schema:
// mappings become objects (keys as texts), sequences arrays, quoted scalars
// strings, plain scalars null, booleans, integers, floats (.inf, .nan) or
// strings. A plain scalar that resolved to a number or a boolean keeps its
// source text in the value's `str`, so that a field that wants a text can
// read `version: 1.0` as "1.0". The error is the reader's message with its
// position.
Result<json::Document, std::string> parse_yaml_document(std::string_view text, const YamlLimits& limits = {});

}  // namespace corvane_client::openapi
