// The error of the program's own fallible operations.
#pragma once

#include <memory>
#include <string>
#include <system_error>
#include <variant>

#include "common/json.hpp"
#include "common/result.hpp"

namespace corvane_client {

// Failure kinds of the URL parser, shown as their message.
enum class UrlParseError {
    EmptyHost,
    IdnaError,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    RelativeUrlWithoutBase,
    RelativeUrlWithCannotBeABaseBase,
    SetHostOnCannotBeABaseUrl,
    Overflow,
};

const char* url_parse_error_message(UrlParseError e);

// Library errors are kept whole behind a shared immutable handle so the
// error stays cheap to copy and never loses its cause.
struct DatabaseDriverError {
    int code = 0;          // the SQLite result code (extended where known)
    std::string message;   // the driver's message
    int system_errno = 0;  // the errno of the system call that failed, 0 when none did
};
struct HttpTransportError {
    int code = 0;          // the HTTP library's error code
    std::string message;
};

class AppError {
public:
    enum class Kind {
        Database,
        DatabaseDriver,
        Http,
        HttpTransport,
        Io,
        IoSystem,
        Serialization,
        Json,
        UrlParse,
        Parse,
        Validation,
        WebSocket,
        OAuth2,
        Runtime,
    };

    static AppError database(std::string text) { return AppError(Kind::Database, std::move(text)); }
    static AppError database_driver(DatabaseDriverError e);
    static AppError http(std::string text) { return AppError(Kind::Http, std::move(text)); }
    static AppError http_transport(HttpTransportError e);
    static AppError io(std::string text) { return AppError(Kind::Io, std::move(text)); }
    static AppError io_system(std::error_code ec);
    static AppError serialization(std::string text) { return AppError(Kind::Serialization, std::move(text)); }
    static AppError json(json::Error e);
    static AppError url_parse(UrlParseError e);
    static AppError parse(std::string text) { return AppError(Kind::Parse, std::move(text)); }
    static AppError validation(std::string text) { return AppError(Kind::Validation, std::move(text)); }
    static AppError websocket(std::string text) { return AppError(Kind::WebSocket, std::move(text)); }
    static AppError oauth2(std::string text) { return AppError(Kind::OAuth2, std::move(text)); }
    static AppError runtime(std::string text) { return AppError(Kind::Runtime, std::move(text)); }

    AppError() : AppError(Kind::Runtime, std::string()) {}

    Kind kind() const { return kind_; }
    // The cause alone: the text payload, or the library error's own message.
    std::string cause() const;
    // The display text: the variant's prefix followed by the cause.
    std::string to_string() const;
    const char* prefix() const;
    // The same kind of error, so the same prefix, with another cause (a
    // cause with its secrets taken out). A URL parse error keeps its own
    // fixed cause.
    AppError with_cause(std::string cause) const;

    // Access to wrapped library errors (null for other kinds).
    const DatabaseDriverError* driver_error() const;
    const HttpTransportError* transport_error() const;
    const json::Error* json_error() const;
    const std::error_code* io_error() const;
    std::optional<UrlParseError> url_error() const;

private:
    using Payload = std::variant<std::string,
                                 std::shared_ptr<const DatabaseDriverError>,
                                 std::shared_ptr<const HttpTransportError>,
                                 std::shared_ptr<const std::error_code>,
                                 std::shared_ptr<const json::Error>,
                                 UrlParseError>;
    AppError(Kind k, Payload p) : kind_(k), payload_(std::move(p)) {}

    Kind kind_;
    Payload payload_;
};

template <class T>
using AppResult = Result<T, AppError>;

inline Unexpected<AppError> err(AppError e) { return {std::move(e)}; }

}  // namespace corvane_client
