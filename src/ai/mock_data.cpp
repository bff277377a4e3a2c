/*
 * Builds the prompt for generated mock data and decides whether the answer can be used. An answer
 * first loses its code fence, then goes to the reader of its format, and the text that passed is
 * returned as it was checked. Each reader only judges the text and builds no document from it; the
 * CSV and XML readers are callback parsers that are created and freed within one call.
 */
#include "ai/mock_data.hpp"

#include <charconv>
#include <limits>

#include <csv.h>
#include <expat.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/answers.hpp"
#include "common/text.hpp"

namespace corvane_client::ai {

std::string_view mock_data_format_label(MockDataFormat format) {
    switch (format) {
        case MockDataFormat::Json: return "JSON";
        case MockDataFormat::Csv: return "CSV";
        case MockDataFormat::Xml: return "XML";
    }
    // Reached only by a value outside the enumerators, such as a cast number.
    return "JSON";
}

std::string_view mock_data_content_type(MockDataFormat format) {
    switch (format) {
        case MockDataFormat::Json: return "application/json";
        case MockDataFormat::Csv: return "text/csv";
        case MockDataFormat::Xml: return "application/xml";
    }
    return "application/json";
}

std::optional<std::uint32_t> parse_unsigned_in_range(std::string_view text, std::uint32_t min, std::uint32_t max) {
    auto t = text::trim(text);
    // from_chars accepts no plus sign, so one is removed here; a second one fails the digit check,
    // as do "-5" and "1.5".
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // Too many digits for 32 bits, such as "4294967296", set `ec` and give none instead of a
    // wrapped number.
    if (ec != std::errc() || end != t.data() + t.size() || n < min || n > max) return std::nullopt;
    return n;
}

std::optional<std::uint32_t> parse_mock_record_count(std::string_view text) {
    return parse_unsigned_in_range(text, 1, kMaxMockRecords);
}

std::string mock_data_prompt(std::uint32_t count, MockDataFormat format, std::string_view description) {
    const auto label = mock_data_format_label(format);
    // The description is an argument and not part of the format string, so braces in it stay as
    // they are.
    return fmt::format(
        "Generate {} mock data records in {} format: {}. Return ONLY the data in {} format with no explanation and "
        "no markdown code fences.",
        count, label, description, label);
}

bool is_single_json_value(std::string_view text) {
    // `accept` reads the whole text iteratively: trailing content fails it,
    // deep nesting cannot exhaust the stack.
    return nlohmann::json::accept(text);
}

namespace {

// The state both CSV callbacks share through libcsv's data pointer. For "a,b" followed by "1,2,3"
// the width is set to 2, then the count of 3 clears `consistent`.
struct CsvShape {
    std::size_t fields_in_row = 0;
    std::optional<std::size_t> width;  // of the first row
    bool consistent = true;
};

void csv_field(void*, std::size_t, void* data) { ++static_cast<CsvShape*>(data)->fields_in_row; }

void csv_row_end(int, void* data) {
    auto& shape = *static_cast<CsvShape*>(data);
    if (!shape.width) shape.width = shape.fields_in_row;
    else if (*shape.width != shape.fields_in_row) shape.consistent = false;
    // The count starts again for each row; otherwise the second row would include the fields of
    // the first.
    shape.fields_in_row = 0;
}

}  // namespace

bool is_consistent_csv(std::string_view text) {
    csv_parser parser;
    // CSV_STRICT makes misplaced quotes an error, and CSV_STRICT_FINI does the same for a quoted
    // field still open at the end.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) return false;
    csv_set_delim(&parser, CSV_COMMA);
    csv_set_quote(&parser, CSV_QUOTE);
    CsvShape shape;
    // csv_parse returns the number of bytes it handled; fewer than given means that it stopped at
    // an error.
    bool ok = csv_parse(&parser, text.data(), text.size(), csv_field, csv_row_end, &shape) == text.size();
    // Ends a last row that has no line break, so `shape` is complete only after this call. In
    // "a,b\n1,2" the second row is counted here.
    if (ok) ok = csv_fini(&parser, csv_field, csv_row_end, &shape) == 0;
    csv_free(&parser);
    // A text without a single row leaves `width` unset and is refused.
    return ok && shape.consistent && shape.width.has_value();
}

namespace {

void XMLCALL refuse_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* parser = static_cast<XML_Parser>(data);
    // XML_FALSE makes the stop final: XML_Parse then returns an error status, and the document
    // counts as not well-formed.
    XML_StopParser(parser, XML_FALSE);
}

}  // namespace

bool is_well_formed_xml(std::string_view text) {
    // XML_Parse takes its length as an int, so a longer text is refused before the cast below.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return false;
    // External entities are never loaded (no handler is set), and a
    // document type declaration stops the parser before any entity of it
    // could be declared.
    XML_SetUserData(parser, parser);
    XML_SetStartDoctypeDeclHandler(parser, refuse_doctype);
    // XML_TRUE marks this as the last piece of input, which turns an element still open at the end
    // into an error.
    const auto status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    XML_ParserFree(parser);
    return status == XML_STATUS_OK;
}

Result<std::string, std::string> check_generated_mock_data(MockDataFormat format, std::string_view answer) {
    std::string data = strip_code_fence(answer);
    // Checked ahead of the formats, so an empty answer gets its own message and not one about
    // invalid data.
    if (data.empty()) return unexpected(std::string("The provider returned no data. Try increasing Max tokens."));
    switch (format) {
        case MockDataFormat::Json:
            if (!is_single_json_value(data))
                return unexpected(
                    std::string("The provider returned invalid JSON. Try fewer records or increase Max tokens."));
            break;
        case MockDataFormat::Csv:
            if (!is_consistent_csv(data))
                return unexpected(std::string("The provider returned CSV with inconsistent columns."));
            break;
        case MockDataFormat::Xml:
            if (!is_well_formed_xml(data))
                return unexpected(
                    std::string("The provider returned invalid XML. Try fewer records or increase Max tokens."));
            break;
    }
    return data;
}

}  // namespace corvane_client::ai
