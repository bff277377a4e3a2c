// What reading an API description gives back when a part of it does not
// fit, and how forgiving the reading is.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "common/json.hpp"
#include "common/result.hpp"

namespace corvane_client::openapi {

// A part of a document that does not fit the model.
struct ReadFault {
    // In the JSON reader's words: "invalid type: null, expected a boolean".
    std::string message;
    // Where it happened, as a JSON pointer into the document
    // ("/paths/~1pets/get/responses/200"); "" is the document itself. A
    // fault inside a parameter or request body given by reference is placed
    // where the reference points. Set by the readers as the fault travels
    // up, so it is always set once a public reader returns.
    std::optional<std::string> pointer;

    ReadFault() = default;
    ReadFault(json::Error e) : message(std::move(e.message)) {}  // NOLINT: a reader error becomes a fault
    // "{message} at {pointer}", or the message alone for the document itself.
    std::string to_string() const;
    bool operator==(const ReadFault&) const = default;
};

template <class T>
using ReadResult = Result<T, ReadFault>;

struct SpecReadOptions {
    // A document without "paths" reads as one with no paths (OpenAPI 3.1,
    // where a document may describe only webhooks).
    bool paths_optional = false;
    // Keep reading past a part that does not fit, with a warning for each:
    // a path item that does not fit loses its operations, an operation that
    // does not fit is left out, and a schema that does not fit keeps only
    // its fault (so it gives no example). Off, the first fault refuses the
    // whole document.
    bool keep_going = false;
    // `true` and `false` stand for schemas (any value / no value), as
    // OpenAPI 3.1 allows wherever a schema stands. They read as a schema
    // without members.
    bool boolean_schemas = false;
};

}  // namespace corvane_client::openapi
