/*
 * Filters log records by target and level and writes the accepted ones through a spdlog colour
 * sink. An init call parses the filter into a State, attaches a sink and publishes it through an
 * atomic pointer; readers take a reference to the whole State, so a later init can replace it
 * while they work. The check in enabled() first compares with a separate atomic maximum and only
 * then searches the rules. Logging before any init works, because current() builds a default State
 * on demand.
 */
#include "common/log.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>

#include "common/text.hpp"

namespace corvane_client::log {
namespace {

// "off" sits below every level: nothing passes.
constexpr int kOff = -1;

using Sink = spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>;

// A target prefix and the most verbose level it lets through. Levels grow with verbosity, so a
// record passes when its level is at most this number; kOff is below Error (0) and stops them all.
struct Rule {
    std::string prefix;
    int level;
};

// One configuration, immutable once published.
struct State {
    std::vector<Rule> rules;  // longest prefix first
    int default_level = static_cast<int>(Level::Error);
    // The highest of the default and the rule levels, worked out once by parse_filter.
    int max_level = static_cast<int>(Level::Error);
    std::shared_ptr<Sink> sink;

    // The first match decides, which is the most specific one only because the rules are sorted
    // longest first. With "net=off,net::ws=debug", the target net::ws::frame gets Debug and
    // net::http gets off.
    int level_for(std::string_view target) const {
        for (const Rule& r : rules) {
            if (target.size() < r.prefix.size() || target.substr(0, r.prefix.size()) != r.prefix) continue;
            // Whole path segments only: "a::b" covers "a::b::c", not "a::bc".
            if (target.size() == r.prefix.size() || target.substr(r.prefix.size(), 2) == "::") return r.level;
        }
        return default_level;
    }
};

// Starts at Error to agree with the State that current() builds when nothing was configured.
std::atomic<int> g_max_level{static_cast<int>(Level::Error)};
// Null until the first publish() or current().
std::atomic<std::shared_ptr<const State>> g_state;

// The level name in capitals, padded to five columns.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name;
        switch (msg.level) {
            case spdlog::level::err: name = "ERROR"; break;
            case spdlog::level::warn: name = "WARN "; break;
            case spdlog::level::info: name = "INFO "; break;
            case spdlog::level::debug: name = "DEBUG"; break;
            default: name = "TRACE"; break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog calls this when it copies a pattern formatter that holds custom flags.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// A style other than "always" or "never", the empty one included, lets spdlog decide on colour
// from the output.
std::shared_ptr<Sink> make_sink(std::FILE* out, std::string_view style) {
    const auto mode = style == "always"  ? spdlog::color_mode::always
                      : style == "never" ? spdlog::color_mode::never
                                         : spdlog::color_mode::automatic;
    auto sink = std::make_shared<Sink>(out, mode);
    spdlog::pattern_formatter::custom_flags flags;
    // The flag has to be in the map before the formatter is built, since the constructor compiles
    // the pattern and looks up %* there. In the pattern, %^ and %$ limit the colour to the level,
    // and %n prints the target.
    flags['*'] = std::make_unique<LevelFlag>();
    // "2024-03-01T12:00:00.123Z ERROR corvane_client::services::secret_store: message"
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%dT%H:%M:%S.%eZ %^%*%$ %n: %v", spdlog::pattern_time_type::utc, "\n", std::move(flags)));
    return sink;
}

// Ignores case. An empty result is not always an error: parse_filter then reads a bare directive
// as a target.
std::optional<int> parse_level(std::string_view s) {
    const std::string lower = text::ascii_lower(s);
    if (lower == "off") return kOff;
    if (lower == "error") return static_cast<int>(Level::Error);
    if (lower == "warn") return static_cast<int>(Level::Warn);
    if (lower == "info") return static_cast<int>(Level::Info);
    if (lower == "debug") return static_cast<int>(Level::Debug);
    if (lower == "trace") return static_cast<int>(Level::Trace);
    return std::nullopt;
}

// "target=level,level,target": a bare level sets the default, a bare
// target enables everything below it. Bad directives are reported and
// skipped.
std::shared_ptr<State> parse_filter(std::string_view filter, std::vector<std::string>& rejected) {
    auto st = std::make_shared<State>();
    while (!filter.empty()) {
        const std::size_t comma = filter.find(',');
        const std::string_view directive = text::trim(filter.substr(0, comma));
        filter = comma == std::string_view::npos ? std::string_view() : filter.substr(comma + 1);
        if (directive.empty()) continue;
        const std::size_t eq = directive.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(directive))
                st->default_level = *level;
            else
                st->rules.push_back({std::string(directive), static_cast<int>(Level::Trace)});
            continue;
        }
        const std::string_view target = text::trim(directive.substr(0, eq));
        const auto level = parse_level(text::trim(directive.substr(eq + 1)));
        // Only directives with '=' can end up here, such as "=debug" or "net=loud".
        if (target.empty() || !level) {
            rejected.emplace_back(directive);
            continue;
        }
        st->rules.push_back({std::string(target), *level});
    }
    // A later directive for the same target wins; longest prefix first.
    std::vector<Rule> unique;
    // Walking backwards meets the last directive for a target first, so "net=info,net=debug" keeps
    // Debug.
    for (auto it = st->rules.rbegin(); it != st->rules.rend(); ++it) {
        const bool seen = std::any_of(unique.begin(), unique.end(),
                                      [&](const Rule& r) { return r.prefix == it->prefix; });
        if (!seen) unique.push_back(*it);
    }
    // The order among prefixes of equal length does not matter: they differ after the step above,
    // so one target cannot match two of them.
    std::stable_sort(unique.begin(), unique.end(),
                     [](const Rule& a, const Rule& b) { return a.prefix.size() > b.prefix.size(); });
    st->rules = std::move(unique);
    st->max_level = st->default_level;
    for (const Rule& r : st->rules) st->max_level = std::max(st->max_level, r.level);
    return st;
}

// The maximum is read before the pointer is moved away.
void publish(std::shared_ptr<const State> st) {
    g_max_level.store(st->max_level, std::memory_order_relaxed);
    g_state.store(std::move(st), std::memory_order_release);
}

std::shared_ptr<const State> current() {
    auto st = g_state.load(std::memory_order_acquire);
    if (st) return st;
    // Never configured: errors only, to standard error.
    std::vector<std::string> rejected;
    auto fresh = parse_filter("", rejected);
    fresh->sink = make_sink(stderr, "");
    std::shared_ptr<const State> expected;
    std::shared_ptr<const State> published = fresh;
    // Several threads may get here at once, but only one exchange succeeds. On failure `expected`
    // receives the State already published, so the threads share that one and the spare is
    // dropped.
    if (g_state.compare_exchange_strong(expected, published)) return published;
    return expected;
}

// Does no filtering. The levels are mapped by name because the two enums run in opposite
// directions: Error is 0 here, while spdlog counts up from trace. The message holds views of
// target and text, which must outlive the sink call.
void emit(const State& st, std::string_view target, Level level, std::string_view message) {
    spdlog::level::level_enum lvl = spdlog::level::trace;
    switch (level) {
        case Level::Error: lvl = spdlog::level::err; break;
        case Level::Warn: lvl = spdlog::level::warn; break;
        case Level::Info: lvl = spdlog::level::info; break;
        case Level::Debug: lvl = spdlog::level::debug; break;
        case Level::Trace: lvl = spdlog::level::trace; break;
    }
    spdlog::details::log_msg msg(std::chrono::system_clock::now(), spdlog::source_loc{},
                                 spdlog::string_view_t(target.data(), target.size()), lvl,
                                 spdlog::string_view_t(message.data(), message.size()));
    st.sink->log(msg);
}

}  // namespace

void init_to(std::FILE* out, std::string_view filter, std::string_view style) {
    std::vector<std::string> rejected;
    auto st = parse_filter(filter, rejected);
    // The sink must be set before publish(), since other threads may use the State from then on.
    st->sink = make_sink(out, style);
    publish(st);
    // These warnings go straight to emit(), so they appear even when the new filter admits errors
    // only.
    for (const auto& d : rejected)
        emit(*st, "corvane_client::common::log", Level::Warn,
             fmt::format("Ignoring the log filter directive '{}': expected target=level", d));
}

void init(std::string_view filter, std::string_view style) { init_to(stderr, filter, style); }

void init_from_env() {
    // getenv returns null for an unset variable, which must not reach a string_view.
    const char* filter = std::getenv("CORVANE_LOG");
    const char* style = std::getenv("CORVANE_LOG_STYLE");
    init(filter ? filter : "", style ? style : "");
}

// With a maximum of Error, a Debug record (3 > 0) is refused without loading the State or
// comparing prefixes.
bool enabled(std::string_view target, Level level) {
    const int lvl = static_cast<int>(level);
    if (lvl > g_max_level.load(std::memory_order_relaxed)) return false;
    return lvl <= current()->level_for(target);
}

bool any_enabled(Level level) { return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed); }

// Writes without asking the filter; the log() template calls enabled() first.
void write(std::string_view target, Level level, std::string_view message) {
    emit(*current(), target, level, message);
}

}  // namespace corvane_client::log
