#include "models/http_status.hpp"

namespace corvane_client::models {

std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        // RFC 9110 §15.3: successful
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        // §15.4: redirection
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        // §15.5: client error; 422 keeps the name of RFC 4918 §11.2 (RFC 9110
        // §15.5.21 calls it "Unprocessable Content"), 429 is RFC 6585 §4's
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        // §15.6: server error
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return {};
    }
}

}  // namespace corvane_client::models
