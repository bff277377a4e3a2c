// Generated mock data: its three formats, the record count, the prompt that
// asks a provider for it, and the check of what came back. The check reads
// the answer with a JSON, a CSV (libcsv) and an XML (Expat) reader; nothing
// of the data is run or stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane_client::ai {

enum class MockDataFormat : std::uint8_t { Json, Csv, Xml };

// "JSON", "CSV", "XML".
std::string_view mock_data_format_label(MockDataFormat format);
// "application/json", "text/csv", "application/xml".
std::string_view mock_data_content_type(MockDataFormat format);

inline constexpr std::uint32_t kMaxMockRecords = 100;

// The trimmed text as an unsigned decimal (an optional leading "+", then
// digits only) within min..max, else none.
std::optional<std::uint32_t> parse_unsigned_in_range(std::string_view text, std::uint32_t min, std::uint32_t max);

// The trimmed text as an unsigned decimal (an optional leading "+") in
// 1..100, else none.
std::optional<std::uint32_t> parse_mock_record_count(std::string_view text);

// "Generate {count} mock data records in {format} format: {description}.
// Return ONLY the data in {format} format with no explanation and no
// markdown code fences."
std::string mock_data_prompt(std::uint32_t count, MockDataFormat format, std::string_view description);

// The answer without its code fence, trimmed, when it is data of the
// format; else the error text to show:
// - nothing left: "The provider returned no data. Try increasing Max tokens."
// - JSON: exactly one value, blanks around it allowed;
// - CSV: comma and double quote, every row as wide as the first, no
//   reading error;
// - XML: well-formed with one root element and no document type
//   declaration.
Result<std::string, std::string> check_generated_mock_data(MockDataFormat format, std::string_view answer);

// The checks on their own (on the text as given).
bool is_single_json_value(std::string_view text);
bool is_consistent_csv(std::string_view text);
bool is_well_formed_xml(std::string_view text);

}  // namespace corvane_client::ai
