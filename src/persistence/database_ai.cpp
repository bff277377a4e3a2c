/*
 * Keeps the configured AI providers in the `ai_provider_configs` table. A row's provider is stored
 * as its label text: saving writes the text from kLabels, and reading parses it back into the
 * enum, with unknown text becoming Custom. The row mapper reads columns by position, so the SELECT
 * list and the mapper must change together. Failures come back in the AppResult, except from the
 * load function, which turns them into an empty list.
 */
#include "persistence/database_ai.hpp"

#include <array>
#include <chrono>

#include "common/timestamp.hpp"

namespace corvane_client::persistence {

namespace {
// Indexed by the numeric value of AiProviderKind, so the order must match the enum. The texts are
// also stored in rows: if one changes, the parser must go on accepting the old text, or existing
// rows read as Custom.
constexpr std::array<std::string_view, 6> kLabels = {"OpenAI", "Anthropic", "Google Gemini", "OpenRouter", "Ollama",
                                                     "Custom"};

// RFC 3339 in UTC with the offset written "+00:00" and the fraction of the
// second in 3, 6 or 9 digits as it needs (none when it is zero).
std::string now_rfc3339() {
    return timestamp::format_rfc3339_opts(std::chrono::system_clock::now(), timestamp::SecondsFormat::Auto, false);
}
}  // namespace

std::string_view ai_provider_kind_label(AiProviderKind kind) { return kLabels[static_cast<std::size_t>(kind)]; }

AiProviderKind parse_ai_provider_kind(std::string_view s) {
    if (s == "OpenAI" || s == "OpenAi") return AiProviderKind::OpenAI;
    if (s == "Anthropic") return AiProviderKind::Anthropic;
    if (s == "Google Gemini" || s == "Gemini") return AiProviderKind::Gemini;
    if (s == "OpenRouter") return AiProviderKind::OpenRouter;
    if (s == "Ollama") return AiProviderKind::Ollama;
    // The unknown text itself is not kept: a row read this way and saved again stores "Custom".
    return AiProviderKind::Custom;
}

AiProviderConfig map_ai_provider_row(RowReader& r) {
    AiProviderConfig c;
    c.id = r.i32(0);
    c.provider = parse_ai_provider_kind(r.text(1));
    c.name = r.text(2);
    c.base_url = r.text(3);
    c.model = r.text(4);
    c.max_tokens = r.u32_truncated(5);
    c.temperature = static_cast<float>(r.real(6));
    c.is_default = r.flag(7);
    return c;
}

AppResult<std::vector<AiProviderConfig>> list_ai_provider_configs(const Database& db) {
    return query_list(db,
                      "SELECT id, provider, name, base_url, model, max_tokens, temperature, is_default\n"
                      "FROM ai_provider_configs ORDER BY is_default DESC, name ASC",
                      map_ai_provider_row);
}

std::vector<AiProviderConfig> load_ai_provider_configs(const Database& db) {
    auto list = list_ai_provider_configs(db);
    return list ? std::move(*list) : std::vector<AiProviderConfig>{};
}

AppResult<void> save_ai_provider_config(const Database& db, AiProviderConfig& c) {
    std::string now = now_rfc3339();
    auto label = ai_provider_kind_label(c.provider);
    if (!c.id) {
        auto r = db.execute(
            "INSERT INTO ai_provider_configs (provider, name, base_url, model, max_tokens, temperature, is_default, "
            "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            label, c.name, c.base_url, c.model, c.max_tokens, c.temperature, c.is_default, now, now);
        if (!r) return err(std::move(r).error());
        // Set only after the insert succeeded, so after a failure the configuration still has no
        // id and a second save inserts again.
        c.id = static_cast<std::int32_t>(db.last_insert_rowid());
        return {};
    }
    return as_void(db.execute(
        "UPDATE ai_provider_configs SET provider=?1, name=?2, base_url=?3, model=?4, max_tokens=?5, temperature=?6, "
        "is_default=?7, updated_at=?8 WHERE id=?9",
        label, c.name, c.base_url, c.model, c.max_tokens, c.temperature, c.is_default, now, *c.id));
}

AppResult<void> delete_ai_provider_config(const Database& db, std::int32_t id) {
    return as_void(db.execute("DELETE FROM ai_provider_configs WHERE id = ?1", id));
}

AppResult<void> set_default_ai_provider_config(const Database& db, std::int32_t id) {
    // The comparison yields 1 or 0 for each row, so one statement sets the new default and clears
    // the old one. With ids 1, 2, 3 and id 2 the flags become 0, 1, 0.
    return as_void(db.execute("UPDATE ai_provider_configs SET is_default = (id = ?1)", id));
}

}  // namespace corvane_client::persistence
