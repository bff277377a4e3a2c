// The collections panel's view state: the loaded collections, folders and
// saved requests, which nodes are open, the inline editors (rename, new
// folder, delete confirmations, move-to-folder, collection variables) and
// the selection; the message type of the tree and of the collection
// handler; and the tree flattened into the rows the panel draws.
//
// Everything here is plain data and pure functions on it: the database
// work behind the messages (create, rename, delete, move, save variables,
// reloads) belongs to the collection handler, which hands every message to
// `update_collections_view` as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "common/app_error.hpp"
#include "common/out_of_line.hpp"
#include "persistence/database_collections.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

// A saved request as the collection handler restored it in the background
// (ui/handlers/collection/collection_jobs.hpp).
struct OpenedSavedRequest;

// One line of a collection's variables editor.
struct VariableRow {
    std::string name;
    std::string value;
    bool secret = false;
    bool operator==(const VariableRow&) const = default;
};

// The node the user last clicked: nothing, a collection (its position in
// `collections`), a folder or a saved request (their ids).
struct TreeSelection {
    struct Collection { std::size_t position = 0; bool operator==(const Collection&) const = default; };
    struct Folder { std::int32_t id = 0; bool operator==(const Folder&) const = default; };
    struct Request { std::int32_t id = 0; bool operator==(const Request&) const = default; };
    std::variant<std::monostate, Collection, Folder, Request> value;

    bool is_none() const { return std::holds_alternative<std::monostate>(value); }
    bool operator==(const TreeSelection&) const = default;
};

// A saved request as the tree draws it: its name, method, URL and place,
// never its body. The whole row is read where a request is opened, saved
// or run.
using TreeRequest = persistence::RequestSummary;

struct CollectionTreeState {
    // Loaded records. `folders` is kept ordered by (collection id, parent
    // folder id with none as 0, sort_order) and `requests` by (collection
    // id, folder id with none as 0, sort_order); the tree lists siblings in
    // this order and never sorts by itself.
    std::vector<models::Collection> collections;
    std::vector<models::CollectionFolder> folders;
    std::vector<TreeRequest> requests;
    // How many saved requests each collection holds in the database (by
    // collection id), for the headers of collections whose contents were
    // never loaded.
    std::unordered_map<std::int32_t, std::size_t> stored_request_counts;
    // One flag per position of `collections` / `folders` (tied to the
    // position, not the id).
    std::vector<bool> collection_expanded;
    std::vector<bool> folder_expanded;

    std::string new_collection_name;
    std::string new_folder_name;
    std::string rename_collection_text;
    std::string rename_folder_text;
    std::string rename_request_text;

    std::optional<std::size_t> renaming_collection;
    std::optional<std::size_t> confirm_delete_collection;
    std::optional<std::size_t> variables_collection;
    std::vector<VariableRow> variable_rows;
    std::optional<std::int32_t> new_folder_collection;
    std::optional<std::int32_t> new_folder_parent;  // none: a top-level folder
    std::optional<std::int32_t> renaming_folder;
    std::optional<std::int32_t> renaming_request;
    std::optional<std::int32_t> confirm_delete_folder;
    std::optional<std::int32_t> confirm_delete_request;
    std::optional<std::int32_t> moving_request;
    std::optional<std::int32_t> moving_request_collection;
    TreeSelection selection;
    // Where the tree's scrollable stands (pixels from the top) and how high
    // it is, as last reported.
    float scroll_offset = 0;
    float viewport_height = 0;
    // The collection handler's work that runs in the background (imports,
    // exports, saved requests being opened, saves, deletes, variables being
    // stored), oldest first, with what the panel says of it ("Importing
    // shop.json..."). While an import or an export (a transfer) runs, the
    // panel offers no other; while a request is saved, no other save.
    enum class JobKind : std::uint8_t { Transfer, Open, Save, Change };
    struct Job {
        std::uint64_t id = 0;
        std::string label;
        JobKind kind = JobKind::Change;
    };
    std::vector<Job> jobs;
    // The last reload of the collection list asked for: a list read by an
    // earlier one is not installed.
    std::uint64_t list_generation = 0;
    // The contents read last asked for, by collection id: contents read by
    // an earlier read are not installed.
    std::uint64_t contents_generation = 0;
    std::unordered_map<std::int32_t, std::uint64_t> contents_asked;
    // Collections being deleted, by id, with their names and the saved
    // requests the tree had loaded of them: out of the tree (and out of
    // reach of a save) from the moment the delete starts.
    struct Deleting {
        std::string name;
        std::vector<std::int32_t> requests;
    };
    std::unordered_map<std::int32_t, Deleting> deleting_collections;
    // Saved requests this window saw go (deleted here, or found gone by a
    // save): a tab linked to one can only Save As.
    std::unordered_set<std::int32_t> gone_requests;
};

// A collection's folders and saved requests as one read found them, for
// the contents read `generation`; a failed read counts as none.
struct CollectionContents {
    std::int32_t collection_id = 0;
    std::uint64_t generation = 0;
    std::vector<models::CollectionFolder> folders;
    std::vector<TreeRequest> requests;
};

// The message of the collections sidebar, tree and context menus, and of
// the collection handler. Positions index `collections`; ids are record
// ids. The variant's order is the messages' tag order (0 to 65).
struct CollectionMessage {
    struct ToggleCollection { std::size_t position = 0; };
    struct ToggleFolder { std::int32_t folder_id = 0; };
    struct NewCollectionNameChanged { std::string text; };
    struct CreateCollection {};
    struct StartRenameCollection { std::size_t position = 0; };
    struct RenameCollectionInput { std::string text; };
    struct SubmitRenameCollection {};
    struct CancelRenameCollection {};
    struct AskDeleteCollection { std::size_t position = 0; };
    struct DeleteCollection { std::size_t position = 0; };
    struct CancelDeleteCollection {};
    struct StartNewFolder { std::int32_t collection_id = 0; std::optional<std::int32_t> parent_folder_id; };
    struct CancelNewFolder {};
    struct NewFolderNameChanged { std::string text; };
    struct CreateFolder {};
    struct StartRenameFolder { std::int32_t folder_id = 0; };
    struct RenameFolderInput { std::string text; };
    struct SubmitRenameFolder {};
    struct CancelRenameFolder {};
    struct AskDeleteFolder { std::int32_t folder_id = 0; };
    struct DeleteFolder { std::int32_t folder_id = 0; };
    struct CancelDeleteFolder {};
    struct StartRenameRequest { std::int32_t request_id = 0; };
    struct RenameRequestInput { std::string text; };
    struct SubmitRenameRequest {};
    struct CancelRenameRequest {};
    struct AskDeleteRequest { std::int32_t request_id = 0; };
    struct DeleteRequest { std::int32_t request_id = 0; };
    struct CancelDeleteRequest {};
    struct OpenRequest { std::int32_t request_id = 0; };
    struct MoveRequestUp { std::int32_t request_id = 0; };
    struct MoveRequestDown { std::int32_t request_id = 0; };
    struct StartMoveRequest { std::int32_t request_id = 0; };
    struct MoveRequestToFolder { std::int32_t request_id = 0; std::optional<std::int32_t> folder_id; };
    struct CancelMoveRequest {};
    // The imports' results: nothing at all when the dialog was cancelled;
    // else the chosen file's name with its text, or why it could not be
    // read.
    struct ImportCollectionFile {};
    struct CollectionFileLoaded { std::optional<std::string> text; std::string file_name; std::optional<std::string> error; };
    struct ImportOpenApi {};
    struct OpenApiFileLoaded { std::optional<std::string> text; std::string file_name; std::optional<std::string> error; };
    struct ImportHar {};
    struct HarFileLoaded { std::optional<std::string> text; std::string file_name; std::optional<std::string> error; };
    struct ExportPostman { std::size_t position = 0; };
    struct PostmanExported {};
    struct ExportHar { std::size_t position = 0; };
    struct HarExported {};
    struct ExportOpenApi { std::size_t position = 0; };
    struct OpenApiExported {};
    struct RunCollection { std::size_t position = 0; };
    struct SaveRequest {};
    struct SaveRequestAs {};
    struct ToggleVariables { std::size_t position = 0; };
    struct AddVariable { std::size_t position = 0; };
    struct RemoveVariable { std::size_t position = 0; std::size_t row = 0; };
    struct VariableNameChanged { std::size_t position = 0; std::size_t row = 0; std::string text; };
    struct VariableValueChanged { std::size_t position = 0; std::size_t row = 0; std::string text; };
    struct ToggleVariableSecret { std::size_t position = 0; std::size_t row = 0; };
    struct SaveVariables { std::size_t position = 0; };
    // The tree was scrolled: the panel draws only the rows in and near the
    // viewport.
    struct TreeScrolled { float offset = 0; float height = 0; };
    // The ends of the handler's background work, each with its job's id.
    // An import: the success toast with the warnings, or the error toast.
    struct ImportFinished {
        std::uint64_t job = 0;
        std::optional<std::string> imported;
        std::vector<std::string> warnings;
        std::string failure;
    };
    // An export's document, none when it could not be made (logged).
    enum class ExportFormat : std::uint8_t { Postman, Har, OpenApi };
    struct ExportReady {
        std::uint64_t job = 0;
        ExportFormat format = ExportFormat::Postman;
        std::string collection_name;
        std::optional<std::string> content;
    };
    // A saved request restored from the credential store (the handler
    // takes its contents over).
    struct SavedRequestOpened { std::uint64_t job = 0; std::shared_ptr<OpenedSavedRequest> opened; };
    // The collection list read for a reload (`generation`): every
    // collection with its secret variables, or why they could not be read,
    // and how many saved requests each holds (none: not read). The
    // sidebar's reload
    // (`sidebar`) installs the list alone.
    // With the list, the contents of the collections that were open when
    // the reload was asked for, read in the same job.
    struct CollectionsLoaded {
        std::uint64_t generation = 0;
        std::shared_ptr<const AppResult<std::vector<models::Collection>>> list;
        std::optional<std::vector<std::pair<std::int32_t, std::size_t>>> counts;
        bool sidebar = false;
        std::shared_ptr<std::vector<CollectionContents>> contents;
    };
    // A change of the tree, done in the background: which, the collection
    // it was in, the error's display text when it failed, and the
    // collection's contents read after it (none when the change reloads
    // the whole list instead).
    enum class TreeChange : std::uint8_t {
        DeleteCollection, DeleteFolder, DeleteRequest, SaveVariables,
        CreateFolder, RenameFolder, RenameRequest, MoveRequestUp, MoveRequestDown, MoveRequestToFolder,
    };
    struct TreeChanged {
        std::uint64_t job = 0;
        TreeChange change = TreeChange::DeleteCollection;
        std::int32_t collection_id = 0;
        std::optional<std::string> error;
        std::shared_ptr<CollectionContents> contents;
        // The loaded saved requests the change removes (a request, or
        // those of a folder and its sub-folders).
        std::vector<std::int32_t> removed;
    };
    // A request tab saved: the id of the row written, or why nothing was
    // written; the tab it came from (its `tab_key`) and the collection the
    // row is in. `linked_row_gone`: the row the tab was linked to no longer
    // exists, nothing was written.
    struct RequestSaved {
        std::uint64_t job = 0;
        std::uint64_t tab_key = 0;
        std::int32_t collection_id = 0;
        AppResult<std::int32_t> written = 0;
        bool linked_row_gone = false;
        // The linked row could not be read (`written` holds why).
        bool read_failed = false;
        std::optional<std::int32_t> linked_request;
    };
    // A collection's contents read in the background (the collection was
    // opened, or a save or an edit elsewhere changed them).
    struct ContentsLoaded { std::shared_ptr<CollectionContents> contents; };
    // The requests of a collection in run order, read in the background
    // for a run of the collection at `position`.
    struct RunRequestsRead {
        std::uint64_t job = 0;
        std::size_t position = 0;
        std::int32_t collection_id = 0;
        std::string collection_name;
        std::shared_ptr<AppResult<std::vector<models::CollectionRequest>>> requests;
    };

    using Value = std::variant<ToggleCollection, ToggleFolder, NewCollectionNameChanged, CreateCollection,
                               StartRenameCollection, RenameCollectionInput, SubmitRenameCollection,
                               CancelRenameCollection, AskDeleteCollection, DeleteCollection, CancelDeleteCollection,
                               StartNewFolder, CancelNewFolder, NewFolderNameChanged, CreateFolder, StartRenameFolder,
                               RenameFolderInput, SubmitRenameFolder, CancelRenameFolder, AskDeleteFolder, DeleteFolder,
                               CancelDeleteFolder, StartRenameRequest, RenameRequestInput, SubmitRenameRequest,
                               CancelRenameRequest, AskDeleteRequest, DeleteRequest, CancelDeleteRequest, OpenRequest,
                               MoveRequestUp, MoveRequestDown, StartMoveRequest, MoveRequestToFolder, CancelMoveRequest,
                               ImportCollectionFile, CollectionFileLoaded, ImportOpenApi, OpenApiFileLoaded, ImportHar,
                               HarFileLoaded, ExportPostman, PostmanExported, ExportHar, HarExported, ExportOpenApi,
                               OpenApiExported, RunCollection, SaveRequest, SaveRequestAs, ToggleVariables, AddVariable,
                               RemoveVariable, VariableNameChanged, VariableValueChanged, ToggleVariableSecret,
                               SaveVariables, TreeScrolled, ImportFinished, ExportReady, SavedRequestOpened,
                               CollectionsLoaded, TreeChanged, RequestSaved, ContentsLoaded, RunRequestsRead>;
    Value value;

    CORVANE_CONVERTS_FROM_VALUE(CollectionMessage);
    CORVANE_DECLARE_COPY_MEMBERS(CollectionMessage);  // defined in collection_tree.cpp
};

// ---- state changes ------------------------------------------------------------

// Installs a freshly loaded collection list (copied, in the given order) and
// brings `collection_expanded` to its length: new positions start closed,
// surplus flags are dropped, the others stay. Nothing else changes.
void set_collections_view_list(CollectionTreeState& state, const std::vector<models::Collection>& collections);
// Installs the database's request count of each collection
// (`count_collection_requests`), which the header of a collection shows
// until its contents are loaded.
void set_stored_request_counts(CollectionTreeState& state,
                               const std::vector<std::pair<std::int32_t, std::size_t>>& counts);

// Applies one message to the view state; never fails. Variants that only
// the handler acts on (create, move up/down, imports, exports, run, save)
// leave the state unchanged. Guarded variants whose position or id no
// longer names a record change nothing; the ask and selection variants
// store the value unchecked.
void update_collections_view(CollectionTreeState& state, const CollectionMessage& message);

// Replaces the folders and saved requests of one collection with freshly
// read ones: the collection's old records are removed, the new ones
// appended, both lists stably re-sorted by their tree keys, and
// `folder_expanded` resized to the folders (new positions closed; the
// remaining flags keep their positions).
void replace_collection_contents(CollectionTreeState& state, std::int32_t collection_id,
                                 std::vector<models::CollectionFolder> folders, std::vector<TreeRequest> requests);
// Installs contents read in the background, unless a later read of that
// collection was asked for or the collection is being deleted; gives
// whether it did.
bool install_collection_contents(CollectionTreeState& state, CollectionContents contents);
// The loaded saved requests in the folder and its sub-folders, at any depth.
std::vector<std::int32_t> requests_under_folder(const CollectionTreeState& state, std::int32_t folder_id);
// A collection whose delete starts: it leaves the tree at once with its
// folders and requests, its flags and every edit mode, editor and
// selection that named it; the places after it move up by one. Until
// `finish_collection_delete`, reloads leave it out; a delete that
// succeeded notes its requests as gone.
void start_collection_delete(CollectionTreeState& state, std::size_t position);
void finish_collection_delete(CollectionTreeState& state, std::int32_t collection_id, bool deleted);
// The collection being deleted that holds the saved request, if any.
const CollectionTreeState::Deleting* deleting_collection_of_request(const CollectionTreeState& state,
                                                                    std::int32_t request_id);
// Installs a freshly loaded list as `set_collections_view_list` does,
// leaving out the collections being deleted.
void install_collection_list(CollectionTreeState& state, const std::vector<models::Collection>& collections);

// ---- variables editor -----------------------------------------------------------

// One row per (name, value) in order; secret when `secret_keys` holds the
// name exactly.
std::vector<VariableRow> variable_pairs_to_rows(const models::NamedValues& variables,
                                                const std::vector<std::string>& secret_keys);
// One pair per row in order, rows with an empty name included.
models::NamedValues variable_rows_to_pairs(const std::vector<VariableRow>& rows);
// The names of the secret rows with a non-empty name, in order (duplicates
// kept).
std::vector<std::string> collect_secret_variable_names(const std::vector<VariableRow>& rows);

// ---- lookups ---------------------------------------------------------------------

// The first folder / request with that id, or null.
const models::CollectionFolder* find_tree_folder(const CollectionTreeState& state, std::int32_t folder_id);
const TreeRequest* find_tree_request(const CollectionTreeState& state, std::int32_t request_id);
// The collection and folder a selection names (a request's own folder for a
// selected request), none when it names nothing that is loaded.
struct TreePlace {
    std::int32_t collection_id = 0;
    std::optional<std::int32_t> folder_id;
};
std::optional<TreePlace> selected_place(const CollectionTreeState& state);
// How many loaded requests belong to the collection.
std::size_t loaded_request_count(const CollectionTreeState& state, std::int32_t collection_id);
bool collection_is_open(const CollectionTreeState& state, std::size_t position);
// Whether an import or an export runs.
bool collection_transfer_running(const CollectionTreeState& state);
// Whether a request tab is being saved.
bool collection_save_running(const CollectionTreeState& state);
bool folder_is_open(const CollectionTreeState& state, std::size_t folder_position);

// ---- the tree as rows ---------------------------------------------------------------

// One drawn line of the tree. `depth` is the indent level (the spacer is
// 16 px per level).
struct TreeRow {
    enum class Kind : std::uint8_t {
        CollectionHeader,  // `position`, `collection_id`; `open`, `renaming`, `confirm_delete`, `count`
        NewFolderInput,    // `collection_id`, `folder_id` = the parent (none at the top)
        VariablesEditor,   // `position`, `collection_id`: the header, the rows and the footer
        Folder,            // `position` in `folders`, `folder_id`, `collection_id`; `open`, `renaming`, `confirm_delete`
        Request,           // `request_id`, `collection_id`, `folder_id`; `renaming`, `confirm_delete`
    };
    Kind kind = Kind::CollectionHeader;
    std::size_t depth = 0;
    std::size_t position = 0;
    std::int32_t collection_id = 0;
    std::optional<std::int32_t> folder_id;
    std::int32_t request_id = 0;
    bool open = false;
    bool renaming = false;
    bool confirm_delete = false;
    std::size_t count = 0;
    bool operator==(const TreeRow&) const = default;
};

// The visible rows in tree order: for each collection its header and, when
// open, the new-folder input (top level), the variables editor, its
// top-level folders (each followed by its open subtree: new-folder input,
// sub-folders, then requests) and its root requests. Siblings keep list
// order. A folder whose parent is not loaded and a request whose folder is
// not loaded are never shown.
std::vector<TreeRow> visible_tree_rows(const CollectionTreeState& state);

// One entry of the move-to-folder dialog.
struct MoveFolderChoice {
    std::string label;                    // "  Root (no folder)", or "{}  {}" with the indent and name
    std::optional<std::int32_t> folder_id;  // none: the collection's root
    bool operator==(const MoveFolderChoice&) const = default;
};
// The dialog's entries while `moving_request` is set (empty otherwise): the
// root, then every folder of `moving_request_collection` (0 when unset) in
// list order, a sub-folder at any depth indented by four spaces.
std::vector<MoveFolderChoice> move_folder_choices(const CollectionTreeState& state);

}  // namespace corvane_client::ui::app
