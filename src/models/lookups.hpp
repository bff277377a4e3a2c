// Header and small-list lookups. Header names compare ASCII
// case-insensitively (A-Z equal a-z, every other byte must be equal:
// text::iequals_ascii).
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "models/request.hpp"

namespace corvane_client::models {

// The first pair whose name equals `name`, or null.
const std::pair<std::string, std::string>* find_header_ignore_case(const HeaderList& headers, std::string_view name);
const std::pair<std::string, std::string>* find_content_type_pair(const HeaderList& headers);
bool has_user_agent_header(const HeaderList& headers);

// Filters for copying headers into another request: false drops the header.
bool is_not_authorization_header(std::string_view name);
bool is_not_body_header(std::string_view name);  // content-type/-length/-encoding, transfer-encoding
bool is_not_accept_encoding_header(std::string_view name);
bool is_not_content_length_header(std::string_view name);  // content-length and content-type

// The first record whose first member (a name) equals `name` exactly.
template <class Record>
const Record* find_named_entry(const std::vector<Record>& records, std::string_view name) {
    for (const auto& r : records)
        if (std::string_view(std::get<0>(r)) == name) return &r;
    return nullptr;
}

// The first record whose three text members equal the three texts exactly.
template <class Record>
const Record* find_matching_triple(const std::vector<Record>& records, std::string_view a, std::string_view b,
                                   std::string_view c) {
    for (const auto& r : records)
        if (std::string_view(std::get<0>(r)) == a && std::string_view(std::get<1>(r)) == b &&
            std::string_view(std::get<2>(r)) == c)
            return &r;
    return nullptr;
}

// For the candidates in order, the first entry of `available` equal to one.
template <class Candidate, class Entry>
const Entry* find_first_listed(const std::vector<Candidate>& candidates, const std::vector<Entry>& available) {
    for (const auto& c : candidates)
        for (const auto& e : available)
            if (std::string_view(e) == std::string_view(c)) return &e;
    return nullptr;
}

}  // namespace corvane_client::models
