#include "protocols/scripts.hpp"

#include <limits>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/text.hpp"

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

// One JavaScript run in a fresh runtime and context. On success, the state
// as the script left it.
AppResult<ScriptState> run_sandbox(std::string_view code, ScriptState seed, bool is_post_response,
                                   const models::HttpResponse* response, const SandboxLimits& limits) {
    auto state = std::make_shared<SharedScriptState>();
    state->state = std::move(seed);
    state->budget.start(state->state, limits.state_bytes);
    bool timed_out = false;
    std::optional<AppError> failure;
    {
        auto rt = se::Runtime::create();
        if (!rt) return err(AppError::http(fmt::format("Failed to create QuickJS runtime: {}", rt.error())));
        auto& runtime = **rt;
        runtime.set_memory_limit(limits.memory_bytes);
        runtime.set_max_stack_size(limits.stack_bytes);
        runtime.set_deadline(std::chrono::steady_clock::now() + limits.time);

        auto ctx = se::Context::create(runtime);
        if (!ctx) return err(AppError::http(fmt::format("Failed to create QuickJS context: {}", ctx.error())));
        auto installed = install_pm_api(**ctx, state, is_post_response, response);
        if (!installed) {
            failure = installed.error();
        } else {
            auto evaluated = evaluate_script(**ctx, code);
            if (!evaluated) failure = evaluated.error();
        }
        timed_out = runtime.deadline_passed();
        // The context goes before the runtime, and with it every native
        // function's reference to the state.
        ctx->reset();
    }

    std::lock_guard lock(state->mutex);
    // A run that passed the state budget fails even when it recorded
    // errors: what it stored is not handed on.
    if (state->budget.exceeded()) {
        LOG_WARN("Script stopped: its logs, tests, errors, variables and request edits passed {} bytes",
                 limits.state_bytes);
        return err(AppError::validation(fmt::format("Script error: {}", se::kExceptionText)));
    }
    if (failure && state->state.errors.empty()) {
        if (timed_out) {
            return err(AppError::validation(fmt::format("Script execution timed out after {}ms", limits.time.count())));
        }
        return err(std::move(*failure));
    }
    return std::move(state->state);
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
    return !parse_script_actions_json(trimmed).ok();
}

AppResult<void> evaluate_script(se::Context& context, std::string_view code) {
    se::Value global = context.global();
    for (auto name : kUnsafeGlobals) (void)context.delete_property(global, name);
    auto result = context.eval(code, "eval_script");
    if (!result) return err(AppError::validation(fmt::format("Script error: {}", result.error())));
    return {};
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
        if (!is_http_token(s.method))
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
