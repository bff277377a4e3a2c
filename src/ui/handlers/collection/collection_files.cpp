// Imports and exports of collections: the file dialogs, the jobs that run
// them, and what their ends show.
#include "ui/handlers/collection/collection_panel.hpp"

#include <memory>

#include <fmt/format.h>

#include "common/helpers.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "import/collection_file.hpp"
#include "ui/handlers/database_job.hpp"
#include "ui/handlers/save_target.hpp"
#include "ui/views/http_request_view/tab_files.hpp"

namespace corvane_client::ui::handlers::collection {

namespace {

constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::collection";

namespace asio = boost::asio;

// Shows the open dialog and reads the chosen file inside one platform coroutine, then posts the
// result as a Loaded message, whose type decides which importer start_import is asked for.
// Cancelling also posts a Loaded, with neither text nor error set, and start_import takes that as
// nothing to do.
template <class Loaded>
AppTask pick_import_file(FileFilter filter) {
    return AppTask::on_platform([filter = std::move(filter)](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;
        options.filter = filter;
        auto path = co_await platform.pick_open_file(std::move(options));
        Loaded loaded;
        if (path) {
            // The read happens here, before the message is made, so the handler gets finished text
            // or a ready error and never touches the file itself.
            ImportFile file = read_import_file(*path);
            loaded.text = std::move(file.text);
            loaded.file_name = std::move(file.file_name);
            loaded.error = std::move(file.error);
        }
        Message m{Collection{CollectionMessage{std::move(loaded)}}};
        co_return m;
    });
}

// Asks where to save and writes content there. The coroutine owns its copies of the text, the name
// and the database path, since it goes on after the caller has returned. Exported is posted after
// a write, after a failed write and after a cancelled dialog alike, so it means only that the
// dialog step is over.
template <class Exported>
AppTask pick_export_file(FileFilter filter, std::string default_name, std::string content,
                         std::optional<std::filesystem::path> database) {
    return AppTask::on_platform([filter = std::move(filter), default_name = std::move(default_name),
                                 content = std::move(content),
                                 database = std::move(database)](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;
        options.filter = filter;
        options.default_name = default_name;
        auto target = co_await pick_save_target(platform, std::move(options), database);
        // A refusal is looked at before the path and ends the task with a message of its own, so
        // nothing is written to a refused target and Exported is not posted.
        if (target.refusal) co_return Message{FileWriteRefused{std::move(*target.refusal)}};
        if (const auto& path = target.path) {
            // Whether the file was written is not reported back.
            if (auto written = views::http_request_view::write_file_replacing(path->string(), content); !written)
                LOG_WARN("Export not written to {}: {}", path->string(), written.error().to_string());
        }
        Message m{Collection{CollectionMessage{Exported{}}}};
        co_return m;
    });
}

}  // namespace

// ---- imports ----------------------------------------------------------------------------------

template <class Loaded>
AppTask start_import(AppState& state, ImportKind kind, std::string_view prefix, Loaded& loaded) {
    // The error is checked before the text because a failed read has no text either: in the other
    // order it would pass for a cancelled dialog and show nothing. With the prefix "Import failed"
    // the toast reads "Import failed: shop.json cannot be read".
    if (loaded.error) {
        notify_error(state.notifications, fmt::format("{}: {}", prefix, *loaded.error));
        return AppTask::none();
    }
    if (!loaded.text) return AppTask::none();
    // The job number is taken before the background work is made, so that both endings below can
    // carry it back to finish_job. A file named shop.json is shown as "Importing shop.json...".
    const std::uint64_t job = start_job(
        state, loaded.file_name.empty() ? std::string("Importing...") : "Importing " + loaded.file_name + "...",
        JobKind::Transfer);
    // Shared, so that the job is not copied with its text.
    auto text = std::make_shared<std::string>(std::move(*loaded.text));
    return database_job(
        state,
        [secrets = state.secrets, kind, text, job](const persistence::Database& db) {
            // The text is moved out of the shared string, so this function can do its work only
            // once; a second call would find the string already emptied.
            auto done = run_collection_import(db, *secrets, kind, std::move(*text));
            done.job = job;
            return collection_message(CM{std::move(done)});
        },
        [job](AppError why) {
            // Used when the database job itself fails. imported stays unset, which is how
            // import_finished tells a failure from a success.
            CM::ImportFinished done;
            done.job = job;
            done.failure = fmt::format("Import failed: {}", why.to_string());
            return collection_message(CM{std::move(done)});
        });
}

// The template's body is in this file while the message table calls it from another, so each
// Loaded type needs an instantiation here. A new kind of import without its line fails at link
// time.
template AppTask start_import(AppState&, ImportKind, std::string_view, CM::CollectionFileLoaded&);
template AppTask start_import(AppState&, ImportKind, std::string_view, CM::OpenApiFileLoaded&);
template AppTask start_import(AppState&, ImportKind, std::string_view, CM::HarFileLoaded&);

// The job is finished before the outcome is looked at, so a failed import does not leave it
// running. Only a successful import goes on to the warnings and the reload.
AppTask import_finished(AppState& state, CM::ImportFinished& done) {
    finish_job(state, done.job);
    if (!done.imported) {
        notify_error(state.notifications, std::move(done.failure));
        return AppTask::none();
    }
    notify_success(state.notifications, std::move(*done.imported));
    // All warnings go into one toast, one to a line, with the separator put before every entry but
    // the first: "a" and "b" become "a", a line break, "b".
    if (!done.warnings.empty()) {
        std::string joined;
        for (const auto& w : done.warnings) joined += (joined.empty() ? "" : "\n") + w;
        notify_warning(state.notifications, std::move(joined));
    }
    return reload_collections(state);
}

// ---- exports ----------------------------------------------------------------------------------

AppTask start_export(AppState& state, std::size_t position, CM::ExportFormat format) {
    // The position comes from a message and may no longer match the list. Without an id no job is
    // started, and the index into collections on the next statement relies on this check.
    auto id = collection_id_at(state, position);
    if (!id) return AppTask::none();
    ExportSource source{*id, tree(state).collections[position].name, format, std::nullopt};
    // Only a HAR export takes an environment along; for the other formats, or with none selected,
    // the field stays empty and the job passes a null pointer instead.
    if (format == CM::ExportFormat::Har && state.selected_environment)
        source.environment =
            export_::ExportEnvironment{state.selected_environment->variables, state.selected_environment->secret_keys};
    const std::uint64_t job = start_job(state, "Exporting " + source.collection_name + "...", JobKind::Transfer);
    return database_job(
        state,
        [secrets = state.secrets, source, job](const persistence::Database& db) {
            auto ready = run_collection_export(db, *secrets, source);
            ready.job = job;
            return collection_message(CM{std::move(ready)});
        },
        [job, format](AppError why) {
            // When the job cannot run, an ExportReady without content is still sent, because the
            // job has to be finished by its number. export_ready then stops before any dialog.
            LOG_ERROR("{}: {}", format == CM::ExportFormat::OpenApi ? "Error exporting OpenAPI" : "Error exporting collection",
                      why.to_string());
            CM::ExportReady ready;
            ready.job = job;
            ready.format = format;
            return collection_message(CM{std::move(ready)});
        });
}

// The job ends before the save dialog opens, so it covers only the making of the text and not the
// time the user spends choosing a file.
AppTask export_ready(AppState& state, CM::ExportReady& ready) {
    finish_job(state, ready.job);
    if (!ready.content) return AppTask::none();
    switch (ready.format) {
        case CM::ExportFormat::Postman:
            return pick_postman_export_file_task(std::move(ready.collection_name), std::move(*ready.content), state.db_path);
        case CM::ExportFormat::Har:
            return pick_har_export_file_task(std::move(ready.collection_name), std::move(*ready.content), state.db_path);
        case CM::ExportFormat::OpenApi:
            return pick_openapi_export_file_task(std::move(ready.collection_name), std::move(*ready.content),
                                                 state.db_path);
    }
    return AppTask::none();
}

ImportFile read_import_file(const std::filesystem::path& path) {
    ImportFile out;
    out.file_name = path.filename().string();
    // A path that ends in a separator, such as "/data/", has an empty file name; the whole path is
    // then shown so that the error still names something.
    const std::string shown = out.file_name.empty() ? path.string() : out.file_name;
    auto text = read_regular_file(path, import_::kImportFileLimit);
    if (!text) {
        // Only the size limit is explained, with the same limit the read was given. Every other
        // cause is shortened to "shop.json cannot be read".
        out.error = text.error().refusal == ReadRefusal::TooLarge
                        ? fmt::format("{} is {}", shown, read_failure_text(text.error(), import_::kImportFileLimit))
                        : fmt::format("{} cannot be read", shown);
        return out;
    }
    // The check comes before text is set, so a result never holds both text and error.
    if (!text::is_valid_utf8(*text)) {
        out.error = fmt::format("{} is not UTF-8 text", shown);
        return out;
    }
    out.text = std::move(*text);
    return out;
}

AppTask pick_collection_import_file_task() {
    return pick_import_file<CM::CollectionFileLoaded>(FileFilter{"Corvane or Postman Collection", {"json"}});
}

AppTask pick_openapi_import_file_task() {
    return pick_import_file<CM::OpenApiFileLoaded>(FileFilter{"OpenAPI / Swagger", {"json", "yaml", "yml"}});
}

AppTask pick_har_import_file_task() {
    return pick_import_file<CM::HarFileLoaded>(FileFilter{"HTTP Archive (HAR)", {"har", "json"}});
}

AppTask pick_postman_export_file_task(std::string collection_name, std::string content,
                                      std::optional<std::filesystem::path> database) {
    return pick_export_file<CM::PostmanExported>(FileFilter{"Postman Collection", {"json"}},
                                                 fmt::format("{}.json", collection_name), std::move(content),
                                                 std::move(database));
}

AppTask pick_har_export_file_task(std::string collection_name, std::string content,
                                  std::optional<std::filesystem::path> database) {
    return pick_export_file<CM::HarExported>(FileFilter{"HTTP Archive (HAR)", {"har"}},
                                             fmt::format("{}.har", collection_name), std::move(content),
                                             std::move(database));
}

AppTask pick_openapi_export_file_task(std::string collection_name, std::string content,
                                      std::optional<std::filesystem::path> database) {
    return pick_export_file<CM::OpenApiExported>(FileFilter{"OpenAPI Spec", {"json"}},
                                                 fmt::format("{}.json", collection_name), std::move(content),
                                                 std::move(database));
}

}  // namespace corvane_client::ui::handlers::collection
