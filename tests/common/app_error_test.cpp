/*
 * Checks the text an AppError yields: a prefix fixed by the kind of error, then the message of its
 * cause, whichever factory built it.
 */
#include <gtest/gtest.h>

#include "common/app_error.hpp"

using corvane_client::AppError;
using corvane_client::DatabaseDriverError;
namespace json = corvane_client::json;

TEST(AppError, JsonErrorShowsPositionOnlyWhenPresent) {
    auto with = AppError::json(json::Error{"missing field `url`", 3, 7});
    EXPECT_EQ(with.to_string(), "Serialization error: missing field `url` at line 3 column 7");
    auto without = AppError::json(json::Error{"missing field `url`", 0, 0});
    EXPECT_EQ(without.to_string(), "Serialization error: missing field `url`");
}

// The driver's code 1 must not show in the text, or the two database forms would differ.
TEST(AppError, PairedVariantsShareTheirPrefix) {
    EXPECT_EQ(AppError::database("x").to_string(), AppError::database_driver({1, "x"}).to_string());
    EXPECT_EQ(AppError::database("x").to_string(), "Database error: x");
    EXPECT_EQ(AppError::io("y").prefix(), std::string("IO error: "));
    EXPECT_EQ(AppError::io_system(std::make_error_code(std::errc::no_such_file_or_directory)).prefix(),
              std::string("IO error: "));
    EXPECT_EQ(AppError::validation("").to_string(), "Validation error: ");
}

// The original is destroyed at the inner brace, so the copy must hold its own cause, code 14
// included.
TEST(AppError, CopyKeepsLibraryCauseAfterOriginalIsGone) {
    std::optional<AppError> copy;
    {
        AppError original = AppError::database_driver(DatabaseDriverError{14, "unable to open database file"});
        copy = original;
    }
    EXPECT_EQ(copy->to_string(), "Database error: unable to open database file");
    EXPECT_EQ(copy->driver_error()->code, 14);
}

TEST(AppError, UrlParseShowsParserMessage) {
    EXPECT_EQ(AppError::url_parse(corvane_client::UrlParseError::EmptyHost).to_string(),
              "URL parse error: empty host");
}
