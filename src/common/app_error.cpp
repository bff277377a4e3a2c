/*
 * Builds errors from library failures and turns them back into text or into the wrapped library
 * value. A kind selects the prefix, while a variant payload supplies the cause, and the two are
 * joined for display. Library errors sit behind shared pointers to const, so copies of an error
 * share one payload; replacing the cause builds a new error and leaves the old one untouched.
 */
#include "common/app_error.hpp"

namespace corvane_client {

const char* url_parse_error_message(UrlParseError e) {
    // There is no default case, so a compiler that checks enum switches can point out an
    // enumerator without a message.
    switch (e) {
        case UrlParseError::EmptyHost: return "empty host";
        case UrlParseError::IdnaError: return "invalid international domain name";
        case UrlParseError::InvalidPort: return "invalid port number";
        case UrlParseError::InvalidIpv4Address: return "invalid IPv4 address";
        case UrlParseError::InvalidIpv6Address: return "invalid IPv6 address";
        case UrlParseError::InvalidDomainCharacter: return "invalid domain character";
        case UrlParseError::RelativeUrlWithoutBase: return "relative URL without a base";
        case UrlParseError::RelativeUrlWithCannotBeABaseBase: return "relative URL with a cannot-be-a-base base";
        case UrlParseError::SetHostOnCannotBeABaseUrl: return "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set";
        case UrlParseError::Overflow: return "URLs more than 4 GB are not supported";
    }
    // Reached only by a value that is none of the enumerators.
    return "invalid URL";
}

// The factories for library errors pair each kind with its own payload type. The accessors below
// look at the payload alone, so a kind paired with another type would make them answer wrongly.
AppError AppError::database_driver(DatabaseDriverError e) {
    return AppError(Kind::DatabaseDriver, std::make_shared<const DatabaseDriverError>(std::move(e)));
}
AppError AppError::http_transport(HttpTransportError e) {
    return AppError(Kind::HttpTransport, std::make_shared<const HttpTransportError>(std::move(e)));
}
AppError AppError::io_system(std::error_code ec) {
    return AppError(Kind::IoSystem, std::make_shared<const std::error_code>(ec));
}
AppError AppError::json(json::Error e) {
    return AppError(Kind::Json, std::make_shared<const json::Error>(std::move(e)));
}
// The enum value goes into the variant itself, with no shared handle, as it is small and its text
// is fixed.
AppError AppError::url_parse(UrlParseError e) { return AppError(Kind::UrlParse, e); }

// A text kind and its library counterpart share a prefix, except Http and HttpTransport, which
// differ. with_cause relies on this when it turns a library error into a text one.
const char* AppError::prefix() const {
    switch (kind_) {
        case Kind::Database:
        case Kind::DatabaseDriver: return "Database error: ";
        case Kind::Http: return "HTTP error: ";
        case Kind::HttpTransport: return "HTTP transport error: ";
        case Kind::Io:
        case Kind::IoSystem: return "IO error: ";
        case Kind::Serialization:
        case Kind::Json: return "Serialization error: ";
        case Kind::UrlParse: return "URL parse error: ";
        case Kind::Parse: return "Parse error: ";
        case Kind::Validation: return "Validation error: ";
        case Kind::WebSocket: return "WebSocket error: ";
        case Kind::OAuth2: return "OAuth2 error: ";
        case Kind::Runtime: return "Runtime error: ";
    }
    return "";
}

std::string AppError::cause() const {
    // std::visit needs an overload for every alternative, so a new payload type does not compile
    // until it has one here and in with_cause.
    struct Visitor {
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const std::shared_ptr<const DatabaseDriverError>& e) const { return e->message; }
        std::string operator()(const std::shared_ptr<const HttpTransportError>& e) const { return e->message; }
        std::string operator()(const std::shared_ptr<const std::error_code>& e) const { return e->message(); }
        std::string operator()(const std::shared_ptr<const json::Error>& e) const { return e->to_string(); }
        std::string operator()(UrlParseError e) const { return url_parse_error_message(e); }
    };
    return std::visit(Visitor{}, payload_);
}

// For example, parse("bad input") reads "Parse error: bad input".
std::string AppError::to_string() const { return prefix() + cause(); }

AppError AppError::with_cause(std::string text) const {
    struct Visitor {
        // Exactly one overload runs per visit, so the text behind this reference is moved from at
        // most once.
        const AppError& self;
        std::string& text;
        AppError operator()(const std::string&) const { return AppError(self.kind_, std::move(text)); }
        AppError operator()(const std::shared_ptr<const DatabaseDriverError>& e) const {
            // The result code is carried over, so callers that branch on driver_error()->code
            // still can after the text has changed.
            return database_driver(DatabaseDriverError{e->code, std::move(text)});
        }
        AppError operator()(const std::shared_ptr<const HttpTransportError>& e) const {
            return http_transport(HttpTransportError{e->code, std::move(text)});
        }
        // An error code cannot hold free text, so the kind changes from IoSystem to Io: the prefix
        // stays "IO error: ", but io_error() on the result is null. JSON errors likewise become
        // Serialization, and json_error() is then null.
        AppError operator()(const std::shared_ptr<const std::error_code>&) const { return io(std::move(text)); }
        AppError operator()(const std::shared_ptr<const json::Error>&) const { return serialization(std::move(text)); }
        AppError operator()(UrlParseError) const { return self; }
    };
    return std::visit(Visitor{*this, text}, payload_);
}

// The pointer is borrowed from the shared payload: it stays valid only while this error or a copy
// of it still holds that payload.
const DatabaseDriverError* AppError::driver_error() const {
    auto p = std::get_if<std::shared_ptr<const DatabaseDriverError>>(&payload_);
    return p ? p->get() : nullptr;
}
const HttpTransportError* AppError::transport_error() const {
    auto p = std::get_if<std::shared_ptr<const HttpTransportError>>(&payload_);
    return p ? p->get() : nullptr;
}
const json::Error* AppError::json_error() const {
    auto p = std::get_if<std::shared_ptr<const json::Error>>(&payload_);
    return p ? p->get() : nullptr;
}
const std::error_code* AppError::io_error() const {
    auto p = std::get_if<std::shared_ptr<const std::error_code>>(&payload_);
    return p ? p->get() : nullptr;
}
// Returned by value, so unlike the pointers above it does not depend on the error's lifetime.
std::optional<UrlParseError> AppError::url_error() const {
    if (auto p = std::get_if<UrlParseError>(&payload_)) return *p;
    return std::nullopt;
}

}  // namespace corvane_client
