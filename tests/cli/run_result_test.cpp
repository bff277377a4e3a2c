#include "cli/run_result.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "common/base64.hpp"

namespace cli = corvane_client::cli;
namespace models = corvane_client::models;

namespace {

models::HttpResponse response(std::uint16_t status, std::string body = "ok") {
    models::HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.size = r.body.size();
    r.duration = models::Duration{0, 5'000'000};
    return r;
}

struct Printed {
    std::string out, err;
};

Printed print(const cli::CliRunResult& record, cli::OutputFormat format) {
    std::ostringstream out, err;
    cli::CliOutput output{out, err};
    cli::print_run_result(record, format, output);
    return {out.str(), err.str()};
}

}  // namespace

TEST(RunResult, SuccessIsTheTwoHundredRange) {
    const std::pair<std::uint16_t, bool> cases[] = {{199, false}, {200, true}, {299, true}, {300, false}, {404, false}};
    for (auto [status, success] : cases) {
        auto record = cli::cli_run_result(models::HttpRequest{}, response(status), {});
        EXPECT_EQ(record.success, success) << status;
        EXPECT_EQ(cli::cli_failure_message(record),
                  success ? std::nullopt : std::optional<std::string>("HTTP " + std::to_string(status)));
    }
    cli::CliRunResult failed;
    EXPECT_EQ(cli::cli_failure_message(failed), "Request failed");
    failed.error = "pre-request script failed";
    EXPECT_EQ(cli::cli_failure_message(failed), "pre-request script failed");
}

TEST(RunResult, CredentialsAreTakenOutOfEveryText) {
    models::HttpRequest request;
    request.method = models::HttpMethod(models::HttpMethod::Kind::Post);
    request.url = "http://user:pa55w0rd@127.0.0.1:8080/x?token=abc123&q=1";
    request.headers = {{"authorization", "Bearer s3cr3t-tok"}, {"X-Custom", "v-s3cr3t-tok"}, {"X-Marked", "plain"}};
    request.config.secret_header_names = {"x-marked"};
    request.body = R"({"note":"s3cr3t-tok"})";
    const std::vector<std::string> secrets = {"s3cr3t-tok", "pa55w0rd"};

    auto answer = response(200, R"({"password":"hunter22","echo":"s3cr3t-tok"})");
    answer.headers = {{"SET-COOKIE", "sid=1"}, {"Set-Cookie", "b=2"}, {"X-Echo", "s3cr3t-tok"}};
    answer.duration = models::Duration{1, 999'900'000};

    auto record = cli::cli_run_result(request, answer, secrets);
    EXPECT_EQ(record.request.method, "POST");
    EXPECT_EQ(record.request.url, "http://__redacted__@127.0.0.1:8080/x?token=__redacted__&q=1");
    EXPECT_EQ(record.request.headers, (cli::NamedPairs{{"authorization", "__redacted__"},
                                                        {"X-Custom", "v-__redacted__"},
                                                        {"X-Marked", "__redacted__"}}));
    EXPECT_EQ(record.request.body, R"({"note":"__redacted__"})");
    ASSERT_TRUE(record.response);
    EXPECT_EQ(record.response->headers, (cli::NamedPairs{{"SET-COOKIE", "__redacted__"},
                                                          {"Set-Cookie", "__redacted__"},
                                                          {"X-Echo", "__redacted__"}}));
    EXPECT_EQ(record.response->body.find("hunter22"), std::string::npos);
    EXPECT_EQ(record.response->body.find("s3cr3t-tok"), std::string::npos);
    EXPECT_EQ(record.duration_ms, 1999u);

    for (auto format : {cli::OutputFormat::Text, cli::OutputFormat::Json, cli::OutputFormat::Csv}) {
        auto printed = print(record, format);
        for (const char* secret : {"s3cr3t", "pa55w0rd", "abc123", "hunter22", "sid=1"}) {
            EXPECT_EQ(printed.out.find(secret), std::string::npos) << secret << " in " << printed.out;
        }
    }
}

TEST(RunResult, TextForm) {
    auto empty = response(204, "");
    empty.headers = {{"X-A", "1"}, {"X-B", "2"}};
    auto printed = print(cli::cli_run_result(models::HttpRequest{}, empty, {}), cli::OutputFormat::Text);
    EXPECT_EQ(printed.out, "Status: 204\nSize: 0 bytes\nDuration: 5ms\n\nHeaders:\n  X-A: 1\n  X-B: 2\n\nBody:\n\n");
    EXPECT_EQ(printed.err, "");

    auto cut = response(200, "abc");
    cut.size = 10;
    cut.truncated = true;
    printed = print(cli::cli_run_result(models::HttpRequest{}, cut, {}), cli::OutputFormat::Text);
    EXPECT_EQ(printed.out,
              "Status: 200\nSize: 10 bytes\nDuration: 5ms\n\nHeaders:\n"
              "Response body truncated at the configured limit.\n\nBody:\nabc\n");

    cli::CliRunResult failed;
    failed.error = "Validation error: boom";
    EXPECT_EQ(print(failed, cli::OutputFormat::Text).err, "Error: Validation error: boom\n");
    EXPECT_EQ(print(failed, cli::OutputFormat::Csv).err, "error: Validation error: boom\n");
    EXPECT_EQ(print(failed, cli::OutputFormat::Csv).out, "");
    EXPECT_EQ(print(cli::CliRunResult{}, cli::OutputFormat::Text).err, "");
}

TEST(RunResult, JsonFormKeepsFieldOrderAndWritesNulls) {
    models::HttpRequest request;
    request.url = "http://h/";
    auto record = cli::cli_run_result(request, response(200, "a,b"), {});
    record.success = false;
    record.error = "Assertion failed";
    EXPECT_EQ(print(record, cli::OutputFormat::Json).out,
              "{\n"
              "  \"success\": false,\n"
              "  \"request\": {\n"
              "    \"method\": \"GET\",\n"
              "    \"url\": \"http://h/\",\n"
              "    \"headers\": [],\n"
              "    \"body\": null\n"
              "  },\n"
              "  \"response\": {\n"
              "    \"status\": 200,\n"
              "    \"headers\": [],\n"
              "    \"body\": \"a,b\",\n"
              "    \"size\": 3,\n"
              "    \"truncated\": false,\n"
              "    \"body_encoding\": \"Text\"\n"
              "  },\n"
              "  \"error\": \"Assertion failed\",\n"
              "  \"duration_ms\": 5\n"
              "}\n");

    cli::CliRunResult bare;
    bare.error = "x";
    auto text = print(bare, cli::OutputFormat::Json).out;
    EXPECT_NE(text.find("\"response\": null"), std::string::npos);
}

// The reports' form: every object's members in ascending byte order.
TEST(RunResult, SortedFormOrdersEveryObjectsMembers) {
    models::HttpRequest request;
    request.url = "http://h/";
    request.headers = {{"Accept", "*/*"}};
    auto record = cli::cli_run_result(request, response(200, "a,b"), {});
    corvane_client::json::Writer w(2);
    cli::write_run_result(w, record, cli::MemberOrder::Sorted);
    EXPECT_EQ(w.text(),
              "{\n"
              "  \"duration_ms\": 5,\n"
              "  \"error\": null,\n"
              "  \"request\": {\n"
              "    \"body\": null,\n"
              "    \"headers\": [\n"
              "      [\n"
              "        \"Accept\",\n"
              "        \"*/*\"\n"
              "      ]\n"
              "    ],\n"
              "    \"method\": \"GET\",\n"
              "    \"url\": \"http://h/\"\n"
              "  },\n"
              "  \"response\": {\n"
              "    \"body\": \"a,b\",\n"
              "    \"body_encoding\": \"Text\",\n"
              "    \"headers\": [],\n"
              "    \"size\": 3,\n"
              "    \"status\": 200,\n"
              "    \"truncated\": false\n"
              "  },\n"
              "  \"success\": true\n"
              "}");
}

TEST(RunResult, CsvFormAndBase64Bodies) {
    auto printed = print(cli::cli_run_result(models::HttpRequest{}, response(201, "a,b\n\"c\""), {}),
                         cli::OutputFormat::Csv);
    EXPECT_EQ(printed.out, "status,body_size,duration_ms\n201,7,5\n\na,b\n\"c\"\n");

    auto binary = response(200, corvane_client::base64::encode(std::string("\x00\x01\xff", 3)));
    binary.body_encoding = models::BodyEncoding::Base64;
    binary.size = 3;
    auto record = cli::cli_run_result(models::HttpRequest{}, binary, {});
    EXPECT_EQ(record.response->body, "AAH/");
    EXPECT_NE(print(record, cli::OutputFormat::Text).out.find("\nBody:\nAAH/\n"), std::string::npos);
    EXPECT_NE(print(record, cli::OutputFormat::Json).out.find("\"body\": \"AAH/\""), std::string::npos);
    EXPECT_NE(print(record, cli::OutputFormat::Json).out.find("\"body_encoding\": \"Base64\""), std::string::npos);
    EXPECT_NE(print(record, cli::OutputFormat::Csv).out.find("\n\nAAH/\n"), std::string::npos);
}
