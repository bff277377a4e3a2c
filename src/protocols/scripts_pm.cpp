/*
 * Builds the JavaScript `pm` object, whose native functions work on one mutex-guarded script
 * state. A call has its arguments checked and read first, then works on the state under the lock;
 * only the callback of pm.test runs in between, unlocked. Functions that store text charge the
 * state budget before they change anything, and a refused charge stops the script. Installation
 * builds the object, makes it global, then runs a JavaScript prelude that adds pm.expect; a
 * post-response run gets its response snapshot last. A step that fails the installation comes back
 * as an HTTP AppError labelled with that step.
 */
#include "protocols/scripts_pm.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/http_syntax.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "models/lookups.hpp"
#include "protocols/script_bytecode.hpp"
#include "protocols/scripts_steps.hpp"

namespace corvane_client::protocols {

namespace se = script_engine;

namespace {

// pm.expect: six matchers on one value. A failing matcher reports its
// message through pm.__collectError (the global pm as it is at that moment)
// and then throws an Error with the same message.
constexpr std::string_view kExpectPrelude = R"JS(
(function () {
    var toText = String, toNumber = Number, isFiniteNumber = Number.isFinite, ErrorType = Error;
    function fail(message) {
        pm.__collectError(message);
        throw new ErrorType(message);
    }
    pm.expect = function (value) {
        var valStr = toText(value);
        return {
            toBe: function (expected) {
                if (value !== expected) fail("Expected '" + valStr + "' to be '" + expected + "'");
            },
            toBeTruthy: function () {
                if (!value) fail("Expected value to be truthy, got '" + valStr + "'");
            },
            toContain: function (substr) {
                if (valStr.indexOf(substr) === -1) fail("Expected '" + valStr + "' to contain '" + substr + "'");
            },
            toBeGreaterThan: function (expected) {
                var num = toNumber(value), target = toNumber(expected);
                if (!isFiniteNumber(num) || !isFiniteNumber(target) || num <= target)
                    fail("Expected " + valStr + " to be greater than " + expected);
            },
            toBeLessThan: function (expected) {
                var num = toNumber(value), target = toNumber(expected);
                if (!isFiniteNumber(num) || !isFiniteNumber(target) || num >= target)
                    fail("Expected " + valStr + " to be less than " + expected);
            },
            toHaveLength: function (len) {
                if (valStr.length !== len) fail("Expected length " + valStr.length + " to be " + len);
            }
        };
    };
})();
)JS";

// The prelude compiled once for the process: every sandbox runs the same
// bytecode in its own fresh context (none when it could not be compiled,
// then each sandbox compiles the text).
const std::string& expect_prelude_bytecode() {
    // The static is initialised once, even when several threads arrive together. The runtime and
    // context made here live only until the lambda ends; what stays is plain bytes. A failure is
    // kept as an empty string for the life of the process, so compiling is not tried again.
    static const std::string bytecode = [] {
        auto rt = se::Runtime::create();
        if (!rt) return std::string();
        auto ctx = se::Context::create(**rt);
        if (!ctx) return std::string();
        auto compiled = se::compile_script(**ctx, kExpectPrelude, "eval_script");
        return compiled ? std::move(*compiled) : std::string();
    }();
    return bytecode;
}

using Shared = std::shared_ptr<SharedScriptState>;

// Only a shortage is an error, surplus arguments go unread. Calling pm.request.getHeader() with
// nothing reads "Error calling function with 0 argument(s) while 1 where expected".
se::NativeResult too_few(std::size_t given, std::size_t required) {
    return se::NativeResult::type_error(
        fmt::format("Error calling function with {} argument(s) while {} where expected", given, required));
}

se::NativeResult wrong_type(se::JsType type, std::string_view target) {
    return se::NativeResult::type_error(
        fmt::format("Error converting from js '{}' into type '{}'", se::js_type_name(type), target));
}

se::NativeResult over_budget() { return se::NativeResult::stop(std::string(kStateBudgetMessage)); }

using Args = std::vector<std::string_view>;

// The first `n` arguments as texts (valid while the call lasts): count
// first, then each from the left.
std::optional<se::NativeResult> string_args(se::NativeCall& call, std::size_t n, Args& out) {
    if (call.size() < n) return too_few(call.size(), n);
    out.clear();
    for (std::size_t i = 0; i < n; ++i) {
        auto type = call.type(i);
        // Nothing is converted to text: a number or null passed to pm.environment.set is a type
        // error, whereas pm.log accepts such values and leaves them blank.
        if (type != se::JsType::String) return wrong_type(type, "string");
        auto s = call.string_view_arg(i);
        if (!s) return se::NativeResult::pending();
        out.push_back(*s);
    }
    return std::nullopt;
}

se::NativeResult string_result(se::NativeCall& call, std::string_view text) {
    auto v = call.context().new_string(text);
    if (!v) return se::NativeResult::pending();
    return se::NativeResult::of(std::move(*v));
}

// What the work of a native function ended with.
enum class Done {
    Nothing,     // the function returns undefined
    Text,        // the function returns the text it left in `out`
    OverBudget,  // the change would pass the state budget: nothing changed
};

// A native taking `n` strings, doing `work` under the state's lock.
template <class Work>
se::NativeFunction with_strings(const Shared& state, std::size_t n, Work work) {
    // The lambda keeps its own shared_ptr, so the state lives at least as long as the function
    // that uses it.
    return [state, n, work](se::NativeCall& call) -> se::NativeResult {
        Args args;
        if (auto fail = string_args(call, n, args)) return std::move(*fail);
        std::string result;
        Done done;
        {
            // The arguments were read before this block and the result string is made after it, so
            // the wrapper makes no engine call while it holds the mutex. The mutex is not
            // recursive: `work` must not call anything that locks the state again.
            std::lock_guard lock(state->mutex);
            done = work(*state, args, result);
        }
        switch (done) {
            case Done::Text: return string_result(call, result);
            case Done::OverBudget: return over_budget();
            case Done::Nothing: break;
        }
        return se::NativeResult::undefined();
    };
}

// Appends an error text when the budget allows it.
Done push_error(SharedScriptState& sh, std::string text) {
    // A 10-byte error costs 74 bytes, its text plus the fixed 64 per entry. The charge comes first
    // so that a refused text is not stored.
    if (!sh.budget.charge(StateBudget::entry(text.size()))) return Done::OverBudget;
    sh.state.errors.push_back(std::move(text));
    return Done::Nothing;
}

// What the headers named `name` (in any letter case) hold.
std::size_t header_bytes(const models::HeaderList& headers, std::string_view name) {
    // Sums every match, not just the first, because setHeader and removeHeader act on all headers
    // of that name. With "X-A: 1" and "x-a: 22" held, asking for "X-A" gives (4 + 64) + (5 + 64) =
    // 137 bytes.
    std::size_t bytes = 0;
    for (const auto& [n, v] : headers)
        if (text::iequals_ascii(n, name)) bytes += StateBudget::entry(n.size() + v.size());
    return bytes;
}

AppError build_error(std::string_view what, const std::string& cause) {
    return AppError::http(fmt::format("{}: {}", what, cause));
}

// Turns the engine's failures into AppErrors that start with the label of the failed step, so
// "res.status" in an error leads straight to its call. It only borrows the context, which has to
// outlive it.
class Builder {
public:
    explicit Builder(se::Context& ctx) : ctx_(ctx) {}

    AppResult<se::Value> object(std::string_view fail) {
        auto v = ctx_.new_object();
        if (!v) return err(build_error(fail, v.error()));
        return std::move(*v);
    }
    AppResult<se::Value> function(std::string_view name, int length, se::NativeFunction fn, std::string_view fail) {
        auto v = ctx_.new_function(name, length, std::move(fn));
        if (!v) return err(build_error(fail, v.error()));
        return std::move(*v);
    }
    AppResult<void> put(const se::Value& obj, std::string_view name, se::Value value, std::string_view fail) {
        auto r = ctx_.set_property(obj, name, std::move(value));
        if (!r) return err(build_error(fail, r.error()));
        return {};
    }
    AppResult<void> put_text(const se::Value& obj, std::string_view name, std::string_view text, std::string_view fail) {
        auto v = ctx_.new_string(text);
        if (!v) return err(build_error(fail, v.error()));
        return put(obj, name, std::move(*v), fail);
    }

private:
    se::Context& ctx_;
};

// Declares `var` with the value of `expr`, or returns the error from the enclosing function. It
// expands to several statements, so it cannot be the lone body of an `if` or `for`. Commas inside
// a lambda argument are harmless here because the parentheses of the surrounding call protect
// them.
#define PM_TRY(var, expr)                         \
    auto var##_result = (expr);                   \
    if (!var##_result) return err(std::move(var##_result).error()); \
    auto var = std::move(*var##_result)

// The do/while makes this a single statement, which lets it follow an `if` or `for` without
// braces, as several uses below do.
#define PM_CHECK(expr)                            \
    do {                                          \
        auto check_result_ = (expr);              \
        if (!check_result_) return err(std::move(check_result_).error()); \
    } while (0)

// One row per pm.request function. `length` serves twice: as the length the script sees on the
// function and as the number of string arguments the wrapper demands.
struct RequestFunction {
    std::string_view name;
    int length;
    std::string_view create_fail;
    std::string_view put_fail;
};

}  // namespace

// The limit counts from the seed, so a large request does not use up the script's allowance: a
// seed of 1000 bytes with a limit of 500 gives a cap of 1500. A sum that would overflow becomes
// the largest size_t instead of wrapping to a tiny cap.
void StateBudget::start(const ScriptState& seed, std::size_t limit) {
    held_ = of(seed);
    cap_ = limit > std::numeric_limits<std::size_t>::max() - held_ ? std::numeric_limits<std::size_t>::max()
                                                                  : held_ + limit;
    exceeded_ = false;
}

// Treats a replacement as one move, so only the growth matters. With 100 held and a cap of 120,
// adding 30 while releasing 20 leaves a base of 80 and room for 40, so it passes and 110 are held.
bool StateBudget::charge(std::size_t add, std::size_t release) {
    std::size_t base = held_ - std::min(release, held_);
    // Comparing with the room left avoids computing base + add, which could wrap. The flag is
    // sticky: after one refusal even a charge of zero bytes fails, until start() is called again.
    if (exceeded_ || add > cap_ - std::min(base, cap_)) {
        exceeded_ = true;
        return false;
    }
    held_ = base + add;
    return true;
}

// Stops at zero rather than wrapping. It does not clear the exceeded flag, so freeing space does
// not make a spent budget usable again.
void StateBudget::release(std::size_t bytes) { held_ -= std::min(bytes, held_); }

// Must measure each part exactly as the pm functions charge and release it. If the two differed,
// replacing a seeded header or variable would release another amount than was counted, and the
// held size would drift.
std::size_t StateBudget::of(const ScriptState& s) {
    std::size_t n = text(s.url) + text(s.method) + (s.body ? text(*s.body) : 0);
    for (const auto& line : s.logs) n += entry(line.size());
    for (const auto& line : s.errors) n += entry(line.size());
    for (const auto& t : s.tests) n += entry(t.name.size() + (t.message ? t.message->size() : 0));
    for (const auto& [name, value] : s.headers) n += entry(name.size() + value.size());
    for (const auto& [name, value] : s.variables) n += entry(name.size() + value.size());
    return n;
}

// Members are put on `pm` in a fixed order, which is also the order a script sees when it lists
// them. The returned handle is what install_pm_response needs later.
AppResult<se::Value> install_pm_object(se::Context& ctx, const Shared& state, bool response_slot) {
    Builder b(ctx);
    se::Value global = ctx.global();
    PM_TRY(pm, b.object("Failed to create pm"));
    PM_TRY(env, b.object("Failed to create env"));

    // pm.environment
    PM_TRY(env_get, b.function("get", 1, with_strings(state, 1, [](SharedScriptState& sh, const Args& a, std::string& out) {
        // An unknown variable gives an empty string, not undefined, so a script cannot tell it
        // from a variable set to "".
        auto it = sh.state.variables.find(a[0]);
        out = it == sh.state.variables.end() ? std::string() : it->second;
        return Done::Text;
    }), "env.get"));
    PM_CHECK(b.put(env, "get", std::move(env_get), "env.get set"));
    PM_TRY(env_set, b.function("set", 2, with_strings(state, 2, [](SharedScriptState& sh, const Args& a, std::string&) {
        auto& vars = sh.state.variables;
        auto it = vars.find(a[0]);
        // The old entry is given back in the same charge. Changing "id" from "7" to "1234"
        // releases 67 and takes 70, so the held size grows by 3. The map is touched only after the
        // charge has passed.
        std::size_t old = it == vars.end() ? 0 : StateBudget::entry(it->first.size() + it->second.size());
        if (!sh.budget.charge(StateBudget::entry(a[0].size() + a[1].size()), old)) return Done::OverBudget;
        if (it != vars.end()) it->second.assign(a[1]);
        else vars.emplace(std::string(a[0]), std::string(a[1]));
        return Done::Nothing;
    }), "env.set"));
    PM_CHECK(b.put(env, "set", std::move(env_set), "env.set set"));
    PM_CHECK(b.put(pm, "environment", std::move(env), "pm.environment"));

    // pm.request
    PM_TRY(req, b.object("Failed to create req"));
    // Row i belongs to entry i of `works` below. A function added to or moved in one table needs
    // the same change in the other, or a name would run another function's work.
    const RequestFunction fns[] = {
        {"setUrl", 1, "set_url", "req.setUrl"},
        {"setMethod", 1, "set_method", "req.setMethod"},
        {"setBody", 1, "set_body", "req.setBody"},
        {"setHeader", 2, "set_header", "req.setHeader"},
        {"getHeader", 1, "get_header", "req.getHeader"},
        {"removeHeader", 1, "remove_header", "req.removeHeader"},
        {"getUrl", 0, "get_url", "req.getUrl"},
        {"getMethod", 0, "get_method", "req.getMethod"},
        {"getBody", 0, "get_body", "req.getBody"},
    };
    using Work = Done (*)(SharedScriptState&, const Args&, std::string&);
    // Replaces one text field of the state within the budget.
    static constexpr auto replace_text = [](SharedScriptState& sh, std::string& field, std::string_view text) {
        // The charge has to read the old field before the assignment overwrites it, since its size
        // is what gets released.
        if (!sh.budget.charge(StateBudget::text(text), StateBudget::text(field))) return Done::OverBudget;
        field.assign(text);
        return Done::Nothing;
    };
    const Work works[] = {
        [](SharedScriptState& sh, const Args& a, std::string&) { return replace_text(sh, sh.state.url, a[0]); },
        [](SharedScriptState& sh, const Args& a, std::string&) {
            // A method that is not an HTTP token leaves the current one in place and adds an error
            // line. The script itself does not see a failure and goes on.
            if (http_syntax::is_token(a[0])) return replace_text(sh, sh.state.method, a[0]);
            return push_error(sh, fmt::format("Invalid HTTP method: {}", a[0]));
        },
        [](SharedScriptState& sh, const Args& a, std::string&) {
            auto& body = sh.state.body;
            // An absent body counts as zero bytes. setBody("") makes the body present but empty,
            // which differs from no body in the state, though getBody returns "" for both.
            if (!sh.budget.charge(StateBudget::text(a[0]), body ? StateBudget::text(*body) : 0)) return Done::OverBudget;
            if (body) body->assign(a[0]);
            else body.emplace(a[0]);
            return Done::Nothing;
        },
        [](SharedScriptState& sh, const Args& a, std::string&) {
            auto& headers = sh.state.headers;
            // The cost of the headers about to go is taken while they are still in the list. Over
            // budget, the list keeps its old headers.
            if (!sh.budget.charge(StateBudget::entry(a[0].size() + a[1].size()), header_bytes(headers, a[0])))
                return Done::OverBudget;
            // Removing first leaves exactly one header of this name, placed at the end of the list
            // with the script's spelling of it.
            remove_headers_ignore_case(headers, a[0]);
            headers.emplace_back(a[0], a[1]);
            return Done::Nothing;
        },
        [](SharedScriptState& sh, const Args& a, std::string& out) {
            const auto* h = models::find_header_ignore_case(sh.state.headers, a[0]);
            out = h ? h->second : std::string();
            return Done::Text;
        },
        [](SharedScriptState& sh, const Args& a, std::string&) {
            // Has to run before the removal, because afterwards there would be nothing left to
            // measure and the bytes would stay counted.
            sh.budget.release(header_bytes(sh.state.headers, a[0]));
            remove_headers_ignore_case(sh.state.headers, a[0]);
            return Done::Nothing;
        },
        [](SharedScriptState& sh, const Args&, std::string& out) { out = sh.state.url; return Done::Text; },
        [](SharedScriptState& sh, const Args&, std::string& out) { out = sh.state.method; return Done::Text; },
        [](SharedScriptState& sh, const Args&, std::string& out) {
            out = sh.state.body.value_or(std::string());
            return Done::Text;
        },
    };
    // All functions are created before the first one is put on `req`, so a creation failure is
    // reported under its create label before any put is tried.
    std::vector<se::Value> made;
    made.reserve(std::size(fns));
    for (std::size_t i = 0; i < std::size(fns); ++i) {
        const auto& f = fns[i];
        PM_TRY(fn, b.function(f.name, f.length, with_strings(state, static_cast<std::size_t>(f.length), works[i]), f.create_fail));
        made.push_back(std::move(fn));
    }
    for (std::size_t i = 0; i < std::size(fns); ++i) PM_CHECK(b.put(req, fns[i].name, std::move(made[i]), fns[i].put_fail));
    PM_CHECK(b.put(pm, "request", std::move(req), "pm.request"));

    // pm.response: its place among pm's members, filled once the response is known.
    if (response_slot) PM_CHECK(b.put(pm, "response", ctx.undefined(), "pm.response"));

    // pm.log: strings contribute their text, other values nothing.
    PM_TRY(log_fn, b.function("log", 0, [state](se::NativeCall& call) -> se::NativeResult {
        // One slot per argument; a slot whose argument is not a string stays an empty view but
        // keeps its separators. pm.log("a", 5, "b") therefore gives "a  b" with two spaces.
        Args parts(call.size());
        // Starts with the separators, one fewer than the arguments; the check for zero keeps the
        // subtraction from wrapping. For pm.log("a", 5, "b") the size is 2 + 1 + 1 = 4, charged as
        // 68. A call without arguments logs an empty line.
        std::size_t size = call.size() > 0 ? call.size() - 1 : 0;
        for (std::size_t i = 0; i < call.size(); ++i) {
            if (call.type(i) != se::JsType::String) continue;
            auto s = call.string_view_arg(i);
            if (!s) return se::NativeResult::pending();
            parts[i] = *s;
            size += s->size();
        }
        std::lock_guard lock(state->mutex);
        if (!state->budget.charge(StateBudget::entry(size))) return over_budget();
        std::string line;
        line.reserve(size);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) line += ' ';
            line += parts[i];
        }
        state->state.logs.push_back(std::move(line));
        return se::NativeResult::undefined();
    }, "pm.log"));
    PM_CHECK(b.put(pm, "log", std::move(log_fn), "pm.log set"));

    // pm.test: runs the callback without holding the lock and records the result.
    PM_TRY(test_fn, b.function("test", 2, [state](se::NativeCall& call) -> se::NativeResult {
        if (call.size() < 2) return too_few(call.size(), 2);
        auto name_type = call.type(0);
        if (name_type != se::JsType::String) return wrong_type(name_type, "string");
        auto name = call.string_view_arg(0);
        if (!name) return se::NativeResult::pending();
        auto cb_type = call.type(1);
        // Constructors have a type of their own in the engine wrapper, so both kinds are accepted
        // as callbacks.
        if (cb_type != se::JsType::Function && cb_type != se::JsType::Constructor) return wrong_type(cb_type, "function");
        se::Value callback = call.arg(1);
        // The callback usually calls pm functions that lock the state's mutex themselves, so
        // holding it here would deadlock. Since the result is stored after the callback, a nested
        // pm.test is listed before the one around it.
        auto outcome = call.context().call(callback);
        // A failed test carries this fixed text, not the thrown message. When pm.expect failed,
        // its detailed message is already among the errors through pm.__collectError.
        std::string_view message = outcome.threw ? se::kExceptionText : std::string_view();
        bool recorded = false;
        {
            std::lock_guard lock(state->mutex);
            // If the callback itself overran the budget, this charge is refused too, because the
            // budget stays exceeded, and the test goes unrecorded.
            if (state->budget.charge(StateBudget::entry(name->size() + message.size()))) {
                TestResult result;
                result.name.assign(*name);
                result.passed = !outcome.threw;
                if (outcome.threw) result.message = std::string(message);
                state->state.tests.push_back(std::move(result));
                recorded = true;
            }
        }
        // The time-out interrupt and a passed budget are not the callback's
        // failure: they end the whole script, so they go on.
        if (outcome.uncatchable) return se::NativeResult::rethrow(std::move(outcome.exception));
        if (!recorded) return over_budget();
        // An ordinary throw ends here: it is recorded as a failed test and the script carries on
        // after pm.test.
        return se::NativeResult::undefined();
    }, "pm.test"));
    PM_CHECK(b.put(pm, "test", std::move(test_fn), "pm.test set"));

    // The way the prelude's matchers reach the errors list, as they are JavaScript and cannot
    // touch the state directly.
    PM_TRY(collect_fn, b.function("__collectError", 1, with_strings(state, 1, [](SharedScriptState& sh, const Args& a, std::string&) {
        return push_error(sh, std::string(a[0]));
    }), "collect_error"));
    PM_CHECK(b.put(pm, "__collectError", std::move(collect_fn), "pm.__collectError"));

    // Must come before the prelude, which finds the object through the global name `pm`. The
    // handle is copied here because it is still returned below.
    PM_CHECK(b.put(global, "pm", pm, "Failed to set global pm"));

    const std::string& bytecode = expect_prelude_bytecode();
    auto prelude = bytecode.empty() ? ctx.eval(kExpectPrelude, "eval_script") : se::eval_compiled(ctx, bytecode);
    if (!prelude) return err(build_error("Failed to define pm.expect", prelude.error()));
    return pm;
}

// Works on a separate object and attaches it to `pm` as the last step, so a failure on the way
// leaves pm.response as it was.
AppResult<void> install_pm_response(se::Context& ctx, const se::Value& pm, const models::HttpResponse& response) {
    Builder b(ctx);
    PM_TRY(res, b.object("Failed to create res"));
    PM_CHECK(b.put(res, "status", ctx.new_int(response.status), "res.status"));
    PM_CHECK(b.put_text(res, "body", response.body, "res.body"));
    PM_CHECK(b.put_text(res, "url", response.url, "res.url"));
    PM_CHECK(b.put_text(res, "method", models::http_method_name(response.method), "res.method"));
    PM_CHECK(b.put(res, "responseTime", ctx.new_uint64(response.duration.as_millis()), "res.responseTime"));
    PM_CHECK(b.put(res, "size", ctx.new_uint64(response.size), "res.size"));
    PM_TRY(headers, b.object("Failed to create res.headers"));
    // The names become object keys with their spelling kept, so scripts must match the case,
    // unlike with pm.request.getHeader. For a name repeated in the same spelling the last value
    // stands.
    for (const auto& [name, value] : response.headers) {
        // A header that cannot be set is skipped.
        auto v = ctx.new_string(value);
        if (v) (void)ctx.set_property(headers, name, std::move(*v));
    }
    PM_CHECK(b.put(res, "headers", std::move(headers), "res.headers"));
    // The body as a value when it is JSON: read by our strict reader
    // (nesting bounded) and handed to the engine's JSON parser as compact
    // text; the body is never evaluated as code.
    if (auto doc = parse_json_text(response.body)) {
        // When the body is not JSON, or the engine refuses the text, the `json` member is simply
        // left out and installation goes on.
        json::Writer w;
        w.generic(*doc);
        if (auto value = ctx.parse_json(w.text())) (void)ctx.set_property(res, "json", std::move(*value));
    }
    PM_CHECK(b.put(pm, "response", std::move(res), "pm.response"));
    return {};
}

AppResult<void> install_pm_api(se::Context& ctx, const Shared& state, bool is_post_response,
                               const models::HttpResponse* response) {
    // Both conditions are needed: a response passed for a pre-request run is ignored, and a
    // post-response run with a null response gets no pm.response member.
    const bool with_response = is_post_response && response;
    PM_TRY(pm, install_pm_object(ctx, state, with_response));
    if (with_response) PM_CHECK(install_pm_response(ctx, pm, *response));
    return {};
}

#undef PM_TRY
#undef PM_CHECK

}  // namespace corvane_client::protocols
