#include "protocols/scripts.hpp"

#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "common/blocking_pool.hpp"
#include "common/http_syntax.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "protocols/script_bytecode.hpp"

namespace corvane_client::protocols {

static constexpr std::string_view kLogTarget = "corvane_client::protocols::scripts";

namespace se = script_engine;

namespace {

constexpr std::string_view kUnsafeGlobals[] = {"require", "print", "alert", "prompt", "confirm"};

VariableMap copy_variables(const models::VariableContext& vars) {
    return VariableMap(vars.variables.begin(), vars.variables.end());
}

// After a successful phase the send's variables are the phase's variables.
void apply_variables(models::VariableContext& vars, const VariableMap& phase) {
    for (const auto& [name, value] : phase) vars.variables.insert_or_assign(name, value);
    models::collect_secret_values(vars);
}

// A sandbox: a new context in a new runtime, which no other run uses, and
// the state its pm functions share. One made ahead of its run
// already has pm (but its response) and pm.expect, no unsafe global, and
// the bytecode of the script its thread ran last read into a function
// (not run): a collection runs the same script again and again. Its
// values go first, then the context and its runtime together, the
// runtime's heap whole.
struct Sandbox {
    Sandbox() = default;
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox() {
        script = {};
        pm = {};
        se::Runtime::discard(std::move(context), std::move(runtime));
    }

    std::unique_ptr<se::Runtime> runtime;
    std::unique_ptr<se::Context> context;
    std::shared_ptr<SharedScriptState> state;
    se::Value pm;  // set when made ahead
    std::shared_ptr<const std::string> bytecode;  // what `script` was read from
    se::Value script;
};

void remove_unsafe_globals(se::Context& context) {
    se::Value global = context.global();
    for (auto name : kUnsafeGlobals) (void)context.delete_property(global, name);
}

std::shared_ptr<const std::string> compiled_script(se::Context& context, std::string_view code);

// Runs `code` in `context`, whose unsafe globals are gone: from its bytecode
// (the function `ahead` read from it ahead when it is that bytecode's), or
// as text when it has none. Gives the bytecode it ran, if any.
std::shared_ptr<const std::string> run_code(se::Context& context, std::string_view code, Sandbox* ahead,
                                            AppResult<void>& out) {
    auto bytecode = compiled_script(context, code);
    const bool read_ahead = bytecode && ahead && bytecode == ahead->bytecode;
    // A function read ahead for another script would hold its memory
    // during this run.
    if (ahead && !read_ahead) ahead->script = {};
    auto result = !bytecode    ? context.eval(code, "eval_script")
                  : read_ahead ? se::eval_read(context, std::move(ahead->script))
                               : se::eval_compiled(context, *bytecode);
    if (result) out = {};
    else out = err(AppError::validation(fmt::format("Script error: {}", result.error())));
    return bytecode;
}

// Each thread keeps, per phase (pre-request, post-response), one sandbox
// made ahead for its next run: made in a new runtime after a run that
// ended cleanly, once that run's runtime is gone, while the run's result
// goes on (on a blocking-pool thread, after the job).
thread_local std::unique_ptr<Sandbox> ready_sandboxes[2];

// A run takes the sandbox made ahead only when its heap limit leaves room
// for far more than a sandbox needs; a run with less makes its sandbox
// under its own limit, as it always did.
constexpr std::size_t kReadyMinimumMemory = 8u << 20;

void make_ready(bool is_post_response, std::size_t stack_bytes, std::shared_ptr<const std::string> bytecode) {
    auto runtime = se::Runtime::create();
    if (!runtime) return;
    auto sandbox = std::make_unique<Sandbox>();
    sandbox->runtime = std::move(*runtime);
    sandbox->runtime->set_max_stack_size(stack_bytes);
    auto ctx = se::Context::create(*sandbox->runtime);
    if (!ctx) return;
    sandbox->context = std::move(*ctx);
    sandbox->state = std::make_shared<SharedScriptState>();
    auto pm = install_pm_object(*sandbox->context, sandbox->state, is_post_response);
    if (!pm) return;
    sandbox->pm = std::move(*pm);
    remove_unsafe_globals(*sandbox->context);
    if (bytecode) {
        if (auto script = se::read_compiled(*sandbox->context, *bytecode)) {
            sandbox->script = std::move(*script);
            sandbox->bytecode = std::move(bytecode);
        }
    }
    ready_sandboxes[is_post_response] = std::move(sandbox);
}

// Ends a run's sandbox, runtime and all; after a clean run a new sandbox
// is made for the next run. On a pool thread this waits until the job is
// done.
void retire(std::unique_ptr<Sandbox> used, bool is_post_response, bool clean, std::size_t stack_bytes,
            std::shared_ptr<const std::string> ran) {
    auto held = std::make_shared<std::unique_ptr<Sandbox>>(std::move(used));
    auto tidy = [held, is_post_response, clean, stack_bytes, ran = std::move(ran)]() mutable {
        held->reset();
        if (clean && !ready_sandboxes[is_post_response]) {
            try {
                make_ready(is_post_response, stack_bytes, std::move(ran));
            } catch (const std::exception&) {
                // Without a sandbox made ahead the next run makes its own.
            }
        }
    };
    if (!BlockingPool::defer(tidy)) tidy();
}

// One JavaScript run in a fresh context (made now or ahead of time). On
// success, the state as the script left it.
AppResult<ScriptState> run_sandbox(std::string_view code, ScriptState seed, bool is_post_response,
                                   const models::HttpResponse* response, const SandboxLimits& limits) {
    const bool reuse = limits.memory_bytes >= kReadyMinimumMemory && (!is_post_response || response);
    std::unique_ptr<Sandbox> sandbox;
    if (reuse) sandbox = std::move(ready_sandboxes[is_post_response]);
    const bool made_ahead = sandbox != nullptr;
    if (!made_ahead) {
        sandbox = std::make_unique<Sandbox>();
        auto rt = se::Runtime::create();
        if (!rt) return err(AppError::http(fmt::format("Failed to create QuickJS runtime: {}", rt.error())));
        sandbox->runtime = std::move(*rt);
    }
    auto& runtime = *sandbox->runtime;
    runtime.set_memory_limit(limits.memory_bytes);
    runtime.set_max_stack_size(limits.stack_bytes);
    runtime.set_deadline(std::chrono::steady_clock::now() + limits.time);
    if (!made_ahead) {
        auto ctx = se::Context::create(runtime);
        if (!ctx) return err(AppError::http(fmt::format("Failed to create QuickJS context: {}", ctx.error())));
        sandbox->context = std::move(*ctx);
        sandbox->state = std::make_shared<SharedScriptState>();
    }
    auto& state = sandbox->state;
    state->state = std::move(seed);
    state->budget.start(state->state, limits.state_bytes);

    std::optional<AppError> failure;
    std::shared_ptr<const std::string> bytecode;
    auto installed = made_ahead ? (is_post_response ? install_pm_response(*sandbox->context, sandbox->pm, *response)
                                                    : AppResult<void>{})
                                : install_pm_api(*sandbox->context, state, is_post_response, response);
    if (!installed) {
        failure = installed.error();
    } else {
        if (!made_ahead) remove_unsafe_globals(*sandbox->context);
        AppResult<void> evaluated;
        bytecode = run_code(*sandbox->context, code, sandbox.get(), evaluated);
        if (!evaluated) failure = evaluated.error();
    }
    const bool timed_out = runtime.deadline_passed();
    runtime.clear_deadline();

    // No script runs from here on: the state is the run's.
    std::unique_lock lock(state->mutex);
    const bool exceeded = state->budget.exceeded();
    AppResult<ScriptState> out = ScriptState{};
    // A run that passed the state budget fails even when it recorded
    // errors: what it stored is not handed on.
    if (exceeded) {
        LOG_WARN("Script stopped: its logs, tests, errors, variables and request edits passed {} bytes",
                 limits.state_bytes);
        out = err(AppError::validation(fmt::format("Script error: {}", se::kExceptionText)));
    } else if (failure && state->state.errors.empty()) {
        if (timed_out) {
            out = err(AppError::validation(fmt::format("Script execution timed out after {}ms", limits.time.count())));
        } else {
            out = err(std::move(*failure));
        }
    } else {
        out = std::move(state->state);
    }
    lock.unlock();
    retire(std::move(sandbox), is_post_response, reuse && !failure && !timed_out && !exceeded, limits.stack_bytes,
           std::move(bytecode));
    return out;
}

ScriptPhaseResult phase_result(ScriptState& s) {
    ScriptPhaseResult r;
    r.logs = std::move(s.logs);
    r.errors = std::move(s.errors);
    r.test_results = std::move(s.tests);
    r.variables = std::move(s.variables);
    return r;
}

ScriptPhaseResult phase_result(ScriptRunContext& ctx) {
    ScriptPhaseResult r;
    r.logs = std::move(ctx.logs);
    r.errors = std::move(ctx.errors);
    r.variables = std::move(ctx.variables);
    return r;
}

// Scripts compiled to bytecode, shared by every thread: a collection runs
// the same few scripts many times. Bytecode is code only: it carries no
// value of the run that compiled it. Large scripts are compiled each time.
class CompiledScripts {
public:
    std::shared_ptr<const std::string> find(std::string_view code) {
        std::lock_guard lock(mutex_);
        auto it = scripts_.find(std::string(code));
        return it == scripts_.end() ? nullptr : it->second;
    }
    void add(std::string_view code, std::shared_ptr<const std::string> bytecode) {
        std::lock_guard lock(mutex_);
        if (scripts_.size() >= kMaxScripts) scripts_.clear();
        scripts_.emplace(std::string(code), std::move(bytecode));
    }
    static constexpr std::size_t kMaxCodeSize = 256u * 1024;

private:
    static constexpr std::size_t kMaxScripts = 64;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> scripts_;
};

CompiledScripts& compiled_scripts() {
    static CompiledScripts* scripts = new CompiledScripts();  // outlives every pool thread
    return *scripts;
}

// The bytecode of `code`; none when it is too large to keep or does not
// compile (evaluating the text then gives the error).
std::shared_ptr<const std::string> compiled_script(se::Context& context, std::string_view code) {
    if (code.size() > CompiledScripts::kMaxCodeSize) return nullptr;
    auto& cache = compiled_scripts();
    if (auto found = cache.find(code)) return found;
    auto compiled = se::compile_script(context, code, "eval_script");
    if (!compiled) return nullptr;
    auto bytecode = std::make_shared<const std::string>(std::move(*compiled));
    cache.add(code, bytecode);
    return bytecode;
}

}  // namespace

bool is_javascript_source(std::string_view source) {
    std::string_view trimmed = text::trim(source);
    if (trimmed.empty()) return false;
    bool all_comments = true;
    std::size_t start = 0;
    while (start <= trimmed.size()) {
        std::size_t end = trimmed.find('\n', start);
        std::string_view line = trimmed.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (text::trim_start(line).substr(0, 2) != "//") {
            all_comments = false;
            break;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (all_comments) return false;
    // A list of steps is a JSON array: text that opens with anything else
    // (after JSON's blanks) is JavaScript without reading it as JSON.
    const std::size_t first = trimmed.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || trimmed[first] != '[') return true;
    return !parse_script_actions_json(trimmed).ok();
}

AppResult<void> evaluate_script(se::Context& context, std::string_view code) {
    remove_unsafe_globals(context);
    AppResult<void> out;
    (void)run_code(context, code, nullptr, out);
    return out;
}

AppResult<PreRequestResult> run_pre_request_scripts(const RequestScripts& scripts, models::HttpRequest& request,
                                                    models::VariableContext& variables, const SandboxLimits& limits) {
    PreRequestResult out;
    if (is_javascript_source(scripts.js_pre_request)) {
        ScriptState seed;
        seed.url = request.url;
        seed.method = std::string(models::http_method_name(request.method));
        seed.headers = request.headers;
        seed.body = request.body;
        seed.variables = copy_variables(variables);
        auto ran = run_sandbox(scripts.js_pre_request, std::move(seed), false, nullptr, limits);
        if (!ran) return err(std::move(ran).error());
        ScriptState& s = *ran;
        request.url = s.url;
        if (!http_syntax::is_token(s.method))
            return err(AppError::validation(fmt::format("Invalid HTTP method: {}", s.method)));
        request.method = models::parse_http_method(s.method);
        request.body = s.body;
        request.headers = s.headers;
        out.result = phase_result(s);
        apply_variables(variables, out.result.variables);
        return out;
    }

    ScriptRunContext ctx;
    ctx.variables = copy_variables(variables);
    std::uint64_t delay = 0;
    for (const auto& action : scripts.pre_request) {
        auto r = run_pre_request_action(action, request, ctx);
        if (!r) return err(std::move(r).error());
        if (const auto* d = std::get_if<ScriptAction::Delay>(&action.step)) {
            delay = d->ms > std::numeric_limits<std::uint64_t>::max() - delay ? std::numeric_limits<std::uint64_t>::max()
                                                                             : delay + d->ms;
        }
    }
    out.delay_ms = delay;
    out.result = phase_result(ctx);
    apply_variables(variables, out.result.variables);
    return out;
}

AppResult<ScriptPhaseResult> run_post_response_scripts(const RequestScripts& scripts,
                                                       const models::HttpResponse& response,
                                                       models::VariableContext& variables,
                                                       const SandboxLimits& limits) {
    if (is_javascript_source(scripts.js_post_response)) {
        ScriptState seed;
        seed.url = response.url;
        seed.variables = copy_variables(variables);
        auto ran = run_sandbox(scripts.js_post_response, std::move(seed), true, &response, limits);
        if (!ran) return err(std::move(ran).error());
        ScriptPhaseResult result = phase_result(*ran);
        apply_variables(variables, result.variables);
        return result;
    }

    ScriptRunContext ctx;
    ctx.variables = copy_variables(variables);
    std::vector<std::string> failures;
    for (const auto& action : scripts.post_response) {
        auto r = run_post_response_action(action, response, ctx);
        if (!r) failures.push_back(r.error().to_string());
    }
    if (!failures.empty()) {
        LOG_DEBUG("Post-response steps failed: {} failure(s)", failures.size());
        return err(AppError::validation(fmt::format("{}", fmt::join(failures, "\n"))));
    }
    ScriptPhaseResult result = phase_result(ctx);
    apply_variables(variables, result.variables);
    return result;
}

std::optional<std::string> script_failure_summary(const ScriptPhaseResult& result) {
    std::vector<std::string> texts = result.errors;
    for (const auto& t : result.test_results) {
        if (t.passed) continue;
        texts.push_back(fmt::format("{}: {}", t.name, t.message ? *t.message : std::string("assertion failed")));
    }
    if (texts.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(texts, "; "));
}

}  // namespace corvane_client::protocols
