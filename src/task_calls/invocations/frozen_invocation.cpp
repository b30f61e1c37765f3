/*
 * Reads a call's stored frozen copy and hands it out only after a chain of checks, each building
 * on the one before: size, text digest, parsing, pinned task, pinned definition digest, snapshot
 * rules and inherited authority. load_verified_frozen_invocation keeps no result between calls, so
 * each use repeats the proof. read_recorded_json applies the same order of size before parsing to
 * other recorded texts, with a limit chosen by its caller.
 */
#include "task_calls/invocations/frozen_invocation.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"
#include "support/crypto.h"
#include "support/url.h"
#include "task_calls/callables/callable_snapshot_checks.h"
#include "task_calls/callables/callable_versions.h"

namespace tovik::task_calls {

namespace {

// 10 × 1,048,576 bytes; a text of exactly this size still passes.
constexpr std::size_t k_largest_frozen_invocation = 10'485'760;
constexpr std::size_t k_most_inherited_origins = 500;

struct FrozenColumns {
    std::string text;
    std::string digest;
};

Result<FrozenColumns> read_frozen_columns(const store::Row& row) {
    return FrozenColumns{TRY(row.text(0)), TRY(row.text(1))};
}

Result<> check_inherited_origin(const std::string& origin) {
    auto url = support::Url::parse(origin);
    if (!url)
        return fail("The inherited website origin is invalid.");
    // Comparing the text with the origin rebuilt from the parsed URL refuses additions such as a
    // path, a query or a trailing slash. One fixed spelling matters because
    // verify_called_run_scope matches origins as plain text.
    bool exact = (url->scheme() == "http" || url->scheme() == "https") && url->parsed_host().has_value() &&
                 !url->hostname().empty() && url->username().empty() && url->password().empty() &&
                 url->origin() == origin;
    if (!exact)
        return fail("Inherited website authority must contain exact canonical origins.");
    return {};
}

}  // namespace

Result<> validate_inherited_authority(const records::InheritedBrowserAuthority& authority) {
    // 500 origins pass and 501 do not. An empty set is valid too and stands for an authority over
    // no website.
    if (!support::is_sha256_hex_digest(authority.authority_id) || authority.origins.size() > k_most_inherited_origins)
        return fail("The inherited marketplace website authority is invalid.");
    for (const std::string& origin : authority.origins)
        TRY(check_inherited_origin(origin));
    return {};
}

Result<nlohmann::json> read_recorded_json(std::string_view text, std::size_t byte_limit) {
    // Tested first, so an oversized text never reaches the parser; a text of exactly `byte_limit`
    // bytes is accepted.
    if (text.size() > byte_limit)
        return fail("The recorded callable data exceeds its storage limit");
    auto value = json::parse(text);
    if (!value)
        return fail("The callable run contains unreadable recorded data");
    return std::move(*value);
}

Result<records::FrozenInvocation> load_verified_frozen_invocation(store::Database& connection,
                                                                  const TaskCallInvocation& invocation) {
    // The invocation passed in carries neither the text nor its digest, so both are read here by
    // its id.
    auto columns = TRY(store::query_row(connection,
                                        "SELECT frozen_json,frozen_digest FROM task_call_invocations WHERE id=?1",
                                        read_frozen_columns, invocation.id));
    if (!columns)
        return fail("This callable invocation is unavailable");
    // The size is tested before any hashing or parsing, so an oversized row costs nothing.
    if (columns->text.size() > k_largest_frozen_invocation ||
        support::sha256_hex(columns->text) != columns->digest)
        return fail("The callable invocation snapshot failed verification; start a reviewed new run");
    auto frozen = records::read_from_text<records::FrozenInvocation>(columns->text);
    if (!frozen)
        return fail("The callable invocation snapshot cannot be read");
    // The digest above only shows that the text agrees with the column beside it. This check and
    // the next tie the content to the task and version pinned in the invocation row.
    if (frozen->definition.task_id != invocation.task_id)
        return fail("The callable invocation definition no longer matches its pin");
    // Recomputed from the parsed definition, not from the stored text, since the pin covers the
    // definition alone and the frozen copy holds more than that.
    if (TRY(callable_snapshot_digest(frozen->definition)) != invocation.version_digest)
        return fail("The callable invocation definition no longer matches its pin");
    TRY(check_callable_snapshot(frozen->definition));
    // A call may have inherited no authority; that is a valid state and skips the check.
    if (frozen->inherited_authority)
        TRY(validate_inherited_authority(*frozen->inherited_authority));
    return std::move(*frozen);
}

}  // namespace tovik::task_calls
