/*
 * Turns named interface commands into calls on the library, release and pack functions. A handler
 * reads its typed arguments first, so a missing or malformed one ends the call before anything
 * else happens; where it checks the caller through require_workspace, that comes next, ahead of
 * opening the store or doing the work. The handlers share no state: those that need the store open
 * a connection of their own, which lasts until they return. TRY passes the first failure straight
 * out, and register_publishing_commands binds the handlers to their names.
 */
#include "marketplace/publishing_commands.h"

#include <nlohmann/json.hpp>

#include "browser/local_workspace_caller.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "library/packs.h"
#include "library/save_receipts.h"
#include "marketplace/library_publishing.h"
#include "marketplace/pack_saving.h"
#include "marketplace/private_packs.h"
#include "marketplace/release_export.h"
#include "records/engine/json_forms.h"
#include "records/marketplace/marketplace_request_inputs.h"
#include "records/marketplace/task_library_inputs.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketplace {

namespace {

using Args = ipc::CommandArgs;
using Context = ipc::CommandContext;
using Answer = platform::shell::AnswerBody;

// Judges the caller by both the webview label and the address of the page it shows. Handlers wrap
// it in TRY, so a refusal leaves them before a store connection exists.
Result<> require_workspace(const Context& context) {
    return browser::require_local_workspace_caller(context.webview_label, context.page_url);
}

// Packs and library entries are answered in their declared key order, as the pages show them.
Result<Answer> list_marketplace_packs_command(const Args&, const Context& context) {
    TRY(require_workspace(context));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(library::list_marketplace_packs(connection)));
}

// Id and version are both required, so a removal always names one version; there is no form here
// that drops a whole pack by id alone.
Result<nlohmann::json> remove_marketplace_pack_command(const Args& args, const Context& context) {
    std::string id = TRY(args.required<std::string>("id"));
    uint32_t version = TRY(args.required<uint32_t>("version"));
    TRY(require_workspace(context));
    store::Database connection = TRY(store::open_database());
    TRY(library::remove_marketplace_pack(connection, id, version, store::now_ms()));
    // A removal has nothing to hand back, so success is answered as JSON null.
    return nullptr;
}

// A missing expectedVersion or requestId is no error: it reaches store_marketplace_pack as an
// empty optional, and that function decides what absence means. Failures from any step here are
// reshaped by save_error_form, because of how the command is registered.
Result<Answer> save_marketplace_pack_command(const Args& args, const Context& context) {
    auto input = TRY(args.required<records::SaveMarketplacePackInput>("input"));
    auto expected_version = TRY(args.optional<uint32_t>("expectedVersion"));
    auto request_id = TRY(args.optional<std::string>("requestId"));
    TRY(require_workspace(context));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(store_marketplace_pack(connection, input, expected_version, request_id)));
}

Result<nlohmann::json> export_marketplace_release_command(const Args& args, const Context&) {
    std::string package_id = TRY(args.required<std::string>("packageId"));
    uint32_t version = TRY(args.required<uint32_t>("version"));
    std::string reviewed_digest = TRY(args.required<std::string>("reviewedDigest"));
    store::Database connection = TRY(store::open_database());
    return export_marketplace_release(connection, package_id, version, reviewed_digest);
}

// Leaving the flag out means the same as false: input records stay out unless the caller asks for
// them. Reviewing and publishing both read the flag here, so the same arguments give the same
// choice in both. The choice matters for tasks that call other tasks, since build_release_bundle
// refuses left_out for them.
Result<library::InputRecords> input_records_of(const Args& args) {
    bool included = TRY(args.optional<bool>("includeInputRecords")).value_or(false);
    return included ? library::InputRecords::included : library::InputRecords::left_out;
}

// Takes the same includeInputRecords and sourcePin arguments as publishing, so a caller can review
// exactly the selection it will publish. Without sourcePin the review receives an empty pin.
Result<nlohmann::json> review_library_release_source_command(const Args& args, const Context& context) {
    std::string worker_id = TRY(args.required<std::string>("workerId"));
    library::InputRecords input_records = TRY(input_records_of(args));
    auto pin = TRY(args.optional<records::CallableVersionPin>("sourcePin"));
    TRY(require_workspace(context));
    store::Database connection = TRY(store::open_database());
    return review_library_release_source(connection, worker_id, input_records, pin);
}

// Gathers the arguments into one PublishRequest before the caller check and the store.
// reviewedSource is required, so a publish call cannot be made without stating which reviewed
// source it confirms; comparing it is left to the function called at the end.
Result<Answer> publish_task_to_marketplace_command(const Args& args, const Context& context) {
    PublishRequest request;
    request.input = TRY(args.required_without_repeats<records::PublishMarketplaceTaskInput>("input"));
    request.reviewed_source = TRY(args.required<std::string>("reviewedSource"));
    request.input_records = TRY(input_records_of(args));
    request.source_pin = TRY(args.optional<records::CallableVersionPin>("sourcePin"));
    request.request_id = TRY(args.optional<std::string>("requestId"));
    TRY(require_workspace(context));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(publish_task_to_marketplace(connection, request)));
}

// Serves two commands that differ only in kind. The extra parameter does not fit the handler
// signature, so registration wraps it in lambdas that fix the kind.
Result<nlohmann::json> review_private_pack_command(const Args& args, const Context& context, PackReviewKind kind) {
    std::string id = TRY(args.required<std::string>("id"));
    uint32_t version = TRY(args.required<uint32_t>("version"));
    TRY(require_workspace(context));
    store::Database connection = TRY(store::open_database());
    return review_private_pack(connection, id, version, kind);
}

// The confirming pack commands: the pack version and the digest of the review the user saw.
template <auto Work>
Result<nlohmann::json> reviewed_pack_command(const Args& args, const Context& context) {
    // Work is a template argument, so each instantiation is an ordinary function with the handler
    // signature and needs no lambda. Any function put there must accept a connection, id, version
    // and digest in this order.
    std::string id = TRY(args.required<std::string>("id"));
    uint32_t version = TRY(args.required<uint32_t>("version"));
    std::string reviewed_digest = TRY(args.required<std::string>("reviewedDigest"));
    TRY(require_workspace(context));
    store::Database connection = TRY(store::open_database());
    return Work(connection, id, version, reviewed_digest);
}

// Works on the pack text alone: the raw string is passed on as received and no store connection is
// opened here.
Result<nlohmann::json> inspect_portable_pack_command(const Args& args, const Context& context) {
    std::string raw = TRY(args.required<std::string>("raw"));
    TRY(require_workspace(context));
    return inspect_portable_pack(raw);
}

// Adapter with the signature add_with_error_form takes. It receives the error text of a failed
// save or publish and answers a structured body in its place.
platform::shell::AnswerBody save_error_form(const std::string& error) { return library::library_save_error(error); }

}  // namespace

// The strings are the names callers use, so renaming one breaks its callers even though the code
// still compiles.
void register_publishing_commands(ipc::CommandTable& table) {
    using ipc::Execution;
    // StoreUse::reads is stated for the listing and for inspect_portable_pack; the other entries
    // keep the table's default. A handler that starts writing must not keep this mark.
    table.add("list_marketplace_packs", Execution::synchronous, list_marketplace_packs_command, ipc::StoreUse::reads);
    table.add("remove_marketplace_pack", Execution::synchronous, remove_marketplace_pack_command);
    table.add_with_error_form("save_marketplace_pack", Execution::synchronous, save_marketplace_pack_command,
                              save_error_form);
    table.add("review_library_release_source", Execution::synchronous, review_library_release_source_command);
    table.add_with_error_form("publish_task_to_marketplace", Execution::synchronous,
                              publish_task_to_marketplace_command, save_error_form);
    table.add("export_marketplace_release", Execution::synchronous, export_marketplace_release_command);
    // The kind is fixed by the command name and not read from the arguments, so a caller cannot
    // ask for an installation review and receive an export one.
    table.add("review_private_pack", Execution::synchronous, [](const Args& args, const Context& context) {
        return review_private_pack_command(args, context, PackReviewKind::installation);
    });
    table.add("review_private_pack_export", Execution::synchronous, [](const Args& args, const Context& context) {
        return review_private_pack_command(args, context, PackReviewKind::file_export);
    });
    table.add("install_private_pack", Execution::synchronous, reviewed_pack_command<install_private_pack>);
    table.add("export_private_pack", Execution::synchronous, reviewed_pack_command<export_private_pack>);
    table.add("inspect_portable_pack", Execution::synchronous, inspect_portable_pack_command, ipc::StoreUse::reads);
}

}  // namespace tovik::marketplace
