// The list, export and import commands: database work without requests.
#include <unistd.h>

#include <mutex>
#include <ostream>

#include "cli/runner.hpp"
#include "cli/terminal_text.hpp"
#include "cli/termination.hpp"
#include "common/helpers.hpp"
#include "common/text.hpp"
#include "import/collection_file.hpp"
#include "common/redact.hpp"
#include "persistence/collection_bulk.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_environments.hpp"
#include "services/collection_export.hpp"
#include "services/collection_import.hpp"

namespace corvane_client::cli {

AppResult<void> cli_list(const services::AppContext& ctx, const std::string& type,
                         std::optional<std::int32_t> collection_id, CliOutput& output) {
    const persistence::Database& db = ctx.db;
    std::ostream& out = output.out;
    if (type == "collections") {
        auto collections = persistence::list_collections(db);
        if (!collections)
            return err(database_step_failure(ctx, "Failed to list the collections of", std::move(collections).error()));
        out << "Collections (" << collections->size() << "):\n\n";
        for (const auto& c : *collections) out << "  [" << c.id << "] " << terminal_line(c.name) << "\n";
    } else if (type == "environments") {
        auto environments = persistence::list_environments(db);
        if (!environments)
            return err(database_step_failure(ctx, "Failed to list the environments of", std::move(environments).error()));
        out << "Environments (" << environments->size() << "):\n\n";
        for (const auto& e : *environments) out << "  [" << e.id << "] " << terminal_line(e.name) << "\n";
    } else if (type == "requests") {
        if (!collection_id) return err(AppError::validation("--collection required for listing requests"));
        // Every request, folders included, in the order a collection run takes.
        // Names and URLs only: a listing reads no bodies.
        auto requests = persistence::list_request_summaries_in_tree_order(db, *collection_id);
        if (!requests)
            return err(database_step_failure(
                ctx, "Failed to list the requests of collection " + std::to_string(*collection_id) + " in",
                std::move(requests).error()));
        out << "Requests in collection " << *collection_id << " (" << requests->size() << "):\n\n";
        // Stored URLs may carry credentials an older version kept in them.
        for (const auto& r : *requests)
            out << "  [" << r.id << "] " << terminal_line(r.method + " " + r.name + " " + redact::redact_url(r.url, true))
                << "\n";
    } else {
        return err(AppError::parse("Unknown list type: " + text::echoed_value(type)));
    }
    out << std::flush;
    return {};
}

AppResult<void> cli_export_collection(services::AppContext& ctx, std::int32_t collection_id,
                                      const std::optional<std::string>& output_path, CliOutput& output) {
    // Written over the open database (or its log), the export would take
    // the place of every collection.
    if (output_path && ctx.db_path) {
        if (auto refusal = persistence::export_target_refusal(*ctx.db_path, *output_path))
            return err(AppError::validation(std::move(*refusal)));
    }
    bool store_unread = false;
    auto file = services::load_collection_for_export(ctx.db, ctx.secrets.get(), collection_id, &store_unread);
    if (!file)
        return err(database_step_failure(
            ctx, "Failed to read collection " + std::to_string(collection_id) + " for the export from",
            std::move(file).error()));
    const std::string content = import_::write_collection_file(*file);
    // The export goes on without the store; whoever shares the file is told
    // that it was not checked against the credentials kept there.
    auto warn_if_unchecked = [&](std::string_view destination) {
        if (store_unread)
            output.err << "Warning: the credential store could not be read; values it holds were not removed from "
                       << destination << "\n"
                       << std::flush;
    };
    if (!output_path) {
        output.out << content << "\n" << std::flush;
        warn_if_unchecked("standard output");
        return {};
    }
    if (auto written = write_whole_file(*output_path, content, FileAccess::Default); !written)
        return err(AppError::io("Failed to write file " + text::echoed_value(*output_path) + ": " + written.error().message()));
    // The name may hold any bytes but NUL; the terminal gets none of its
    // control characters.
    output.out << "Exported to " << terminal_line(*output_path) << "\n" << std::flush;
    warn_if_unchecked(terminal_line(*output_path));
    return {};
}

namespace {

// The line an import ends with, written once: by the command when the
// import returns, or on the signal's thread when a signal ends the process
// after the collection was committed, so that nobody runs the import again
// for want of it and makes a second collection. A signal that comes while
// the import writes its credentials stops it there; the import removes
// them again before the process ends (what it cannot remove in time, the
// next start does).
class ImportedLine {
public:
    ImportedLine() : on_signal_([this] { stop_on_signal(); }) {}
    ImportedLine(const ImportedLine&) = delete;
    ImportedLine& operator=(const ImportedLine&) = delete;

    services::ImportCommitWatch watch() {
        return {[this](const std::string& name, std::size_t requests) {
                    std::lock_guard lock(mutex_);
                    line_ = text(requests, name);
                },
                &stopper_};
    }

    void write(std::ostream& out, std::size_t requests, const std::string& name) {
        std::lock_guard lock(mutex_);
        written_ = true;
        out << text(requests, name) << std::flush;
    }

private:
    // Less than the time the signal's thread gives its hooks.
    static constexpr auto kUndoTime = std::chrono::milliseconds(1700);

    static std::string text(std::size_t requests, const std::string& name) {
        return "Imported " + std::to_string(requests) + " requests into " + terminal_line(name) + "\n";
    }

    void stop_on_signal() {
        stopper_.stop_and_wait(kUndoTime);
        std::lock_guard lock(mutex_);
        if (written_ || line_.empty()) return;
        written_ = true;
        write_to_descriptor(STDOUT_FILENO, line_);
    }

    services::ImportStopper stopper_;
    std::mutex mutex_;
    std::string line_;  // once the collection is committed
    bool written_ = false;
    TerminationHook on_signal_;
};

}  // namespace

AppResult<void> cli_import_collection(services::AppContext& ctx, const std::filesystem::path& file,
                                      const std::optional<std::string>& name, CliOutput& output) {
    // A device or a pipe would never end, or never start: only regular
    // files of a bounded size are read.
    auto content = read_regular_file(file, import_::kImportFileLimit);
    if (!content)
        return err(AppError::io("Failed to read file " + file.string() + ": " +
                                read_failure_text(content.error(), import_::kImportFileLimit)));
    if (!text::is_valid_utf8(*content))
        return err(AppError::io("Failed to read file " + file.string() + ": the file is not valid UTF-8"));

    ImportedLine line;
    auto imported = services::import_collection_text(ctx.db, *ctx.secrets, std::move(*content), name, line.watch());
    if (!imported)
        return err(database_step_failure(ctx, "Failed to import " + file.string() + " into", std::move(imported).error()));
    line.write(output.out, imported->imported_requests, imported->collection_name);
    for (const auto& warning : imported->warnings) output.err << "Warning: " << terminal_line(warning) << "\n";
    output.err << std::flush;
    return {};
}

}  // namespace corvane_client::cli
