/*
 * Checks the configuration of a step that calls a saved reusable task, and turns it from JSON into
 * a typed record. Checks run from the whole value down to single bindings, and the first failure
 * ends the work with a sentence for the user. The identity and pointer checks also stand alone and
 * keep no state between calls.
 */
#include "steps/callable_configuration.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <variant>

#include <nlohmann/json.hpp>

#include "json/structure_limits.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "support/crypto.h"

namespace tovik::steps {

namespace {

// 262144 bytes is 256 * 1024. The error texts below spell out this limit and the one for bindings,
// so change number and text together.
constexpr size_t k_largest_configuration = 262144;
constexpr size_t k_most_bindings = 32;
constexpr size_t k_longest_pointer = 512;

}  // namespace

Result<> check_configuration_shape(const nlohmann::json& value) {
    if (!json::check_structure_limits(value))
        return fail("Callable configuration is too deeply nested or too large.");
    return {};
}

Result<> check_callable_identity(std::string_view identity, IdentityForm form) {
    size_t longest = form == IdentityForm::node ? 160 : 64;
    // Plain ASCII ranges keep the result independent of the locale. "step-2.a" passes as a node
    // but fails as a port, which allows only letters, digits and underscores.
    auto allowed = [form](char c) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        return word || (form == IdentityForm::node && (c == '-' || c == '.' || c == ':'));
    };
    if (identity.empty() || identity.size() > longest || !std::ranges::all_of(identity, allowed))
        return fail("Callable mappings need bounded stable node and port identities.");
    return {};
}

// Splits a JSON pointer into unescaped tokens: "/a~1b/0" gives "a/b" and "0", "/" gives one empty
// token, and no pointer or an empty one gives no tokens, which selects the whole value.
Result<std::vector<std::string>> parse_call_input_pointer(const std::optional<std::string>& pointer) {
    std::vector<std::string> tokens;
    if (!pointer || pointer->empty())
        return tokens;
    if (pointer->size() > k_longest_pointer || pointer->front() != '/')
        return fail("Use a bounded JSON pointer to select callable input data.");
    std::string token;
    // Runs one step past the last character so that the final token is stored as well.
    for (size_t i = 1; i <= pointer->size(); ++i) {
        if (i == pointer->size() || (*pointer)[i] == '/') {
            tokens.push_back(std::move(token));
            token.clear();
            continue;
        }
        char c = (*pointer)[i];
        if (c == '~') {
            // A tilde at the very end reads as '\0' here and is refused like any other bad escape.
            char next = i + 1 < pointer->size() ? (*pointer)[i + 1] : '\0';
            if (next != '0' && next != '1')
                return fail("The callable data pointer contains an invalid escape.");
            // Decoding in a single pass keeps "~01" as "~1"; replacing in two passes could turn it
            // into "/".
            token += next == '0' ? '~' : '/';
            ++i;
            continue;
        }
        token += c;
    }
    return tokens;
}

Result<records::CallConfiguration> check_callable_configuration(const nlohmann::json& value) {
    // Nesting and structure are checked first, so the value is written out as text only once it is
    // within those limits.
    TRY(check_configuration_shape(value));
    // Measured as rewritten, so white space and key order in the received text play no part.
    if (json::to_text(value).size() > k_largest_configuration)
        return fail("Callable configuration exceeds its 256 KiB limit.");
    auto read = records::read_from_value<records::CallConfiguration>(value);
    if (!read)
        return fail("Choose an exact reusable version and typed input mappings: " + read.error());
    records::CallConfiguration configuration = std::move(*read);
    const records::CallableVersionPin& target = configuration.target;
    // Empty ids would fail the identity check too, but this gives the user a message that says
    // what to do.
    if (target.task_id.empty() || target.version_id.empty())
        return fail("Choose a saved reusable task version before applying this step.");
    TRY(check_callable_identity(target.task_id, IdentityForm::node));
    TRY(check_callable_identity(target.version_id, IdentityForm::node));
    if (!support::is_sha256_hex_digest(target.digest))
        return fail("A callable task needs its exact SHA-256 version digest.");
    if (!configuration.wait_for_result)
        return fail("Reusable tasks must wait for their recorded result before continuing.");
    const std::string& behavior = configuration.failure_behavior;
    if (behavior != "stop" && behavior != "pause" && behavior != "continue")
        return fail("Choose pause, continue, or stop if the reusable task fails.");
    if (configuration.input_bindings.size() > k_most_bindings)
        return fail("A reusable task may receive at most 32 named inputs.");
    // Holds views into the binding names, so the bindings must not change while this set is in
    // use.
    std::set<std::string_view> inputs;
    for (const records::InputBinding& binding : configuration.input_bindings) {
        TRY(check_callable_identity(binding.input, IdentityForm::port));
        if (!inputs.insert(binding.input).second)
            return fail("Map each reusable task input only once.");
        // A literal is judged against the called version's port type, not here.
        if (const auto* output = std::get_if<records::StepOutputSource>(&binding.source)) {
            TRY(check_callable_identity(output->step_id, IdentityForm::node));
            TRY(check_callable_identity(output->output_key, IdentityForm::port));
            // Only the validity of the pointer matters here; the tokens are dropped and the record
            // keeps the pointer text.
            TRY(parse_call_input_pointer(output->pointer));
        }
    }
    return configuration;
}

}  // namespace tovik::steps
