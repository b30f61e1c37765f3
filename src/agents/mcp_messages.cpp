/*
 * Turns one parsed JSON-RPC message into its reply and moves the connection through its handshake.
 * route makes every decision and returns a Routed; the two public entry points differ only in
 * whether they give it out as a JSON value or as a line of text. A client must send initialize and
 * then notifications/initialized before the tool methods answer. Tool results and the catalogue
 * travel as text already written, so the line form can insert them without parsing them again.
 */
#include <nlohmann/json.hpp>

#include "agents/mcp_server.h"
#include "agents/mcp_tools.h"
#include "json/parse.h"
#include "json/writer.h"

namespace tovik::agents {

namespace {

// The first three are codes defined by JSON-RPC 2.0; -32002 lies in the range that it leaves to
// servers, -32000 to -32099.
constexpr int k_invalid_request = -32600;
constexpr int k_method_not_found = -32601;
constexpr int k_invalid_params = -32602;
constexpr int k_not_initialized = -32002;

// 7 and "7" pass; null, 1.5 and objects do not.
bool is_valid_id(const nlohmann::json& id) {
    return id.is_string() || id.is_number_integer();
}

bool has_string(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string();
}

// Must pass before initialize_result runs, which takes protocolVersion as a string without
// checking it.
bool are_initialize_params(const nlohmann::json& params) {
    if (!params.is_object() || !has_string(params, "protocolVersion"))
        return false;
    auto capabilities = params.find("capabilities");
    if (capabilities == params.end() || !capabilities->is_object())
        return false;
    auto client = params.find("clientInfo");
    return client != params.end() && client->is_object() && has_string(*client, "name") &&
           has_string(*client, "version");
}

// A client that asks for "2025-06-18" gets it back; any other version, known or not, is answered
// with "2025-11-25", and the client decides whether to go on.
nlohmann::json initialize_result(const nlohmann::json& params) {
    const auto& asked = params["protocolVersion"].get_ref<const std::string&>();
    return {
        {"capabilities", {{"tools", nlohmann::json::object()}}},
        {"protocolVersion", asked == "2025-06-18" ? "2025-06-18" : "2025-11-25"},
        {"serverInfo", {{"name", "tovik"}, {"version", "0.1.0"}}},
    };
}

nlohmann::json success(const nlohmann::json& id, nlohmann::json result) {
    return {{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

// The tool catalogue never changes while the program runs, so it is built and written once.
const nlohmann::json& tool_catalogue() {
    static const nlohmann::json catalogue = mcp_tool_catalogue();
    return catalogue;
}

const std::string& tool_catalogue_text() {
    static const std::string text = tovik::json::to_text(tool_catalogue());
    return text;
}

// Where a message goes: no reply, a reply, or a success for the request `id` (which points
// into the message) whose result is already written: the tool catalogue's kept text, or a
// tool call's result.
struct Routed {
    Routed() = default;
    // Left implicit so that route can return an error or success value directly.
    Routed(nlohmann::json answer) : reply(std::move(answer)) {}
    // Keeps the address of `id`, not a copy, so the message must outlive the Routed. Both entry
    // points hold the message by reference until their reply is built.
    static Routed written(const nlohmann::json& id, std::string result) {
        Routed routed;
        routed.written_for = &id;
        routed.written_result = std::move(result);
        return routed;
    }
    static Routed catalogue(const nlohmann::json& id) {
        Routed routed;
        routed.written_for = &id;
        routed.is_catalogue = true;
        return routed;
    }

    // Meaningful only when written_for is set. The reference may point into this Routed, so it
    // must not outlive it.
    const std::string& result_text() const { return is_catalogue ? tool_catalogue_text() : written_result; }

    // When this and written_for are both empty, the message gets no reply.
    std::optional<nlohmann::json> reply;
    const nlohmann::json* written_for = nullptr;
    bool is_catalogue = false;
    std::string written_result;
};

}  // namespace

nlohmann::json make_jsonrpc_error(const nlohmann::json& id, int code, std::string_view message) {
    return {{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

namespace {

// The order of the checks matters: the message's form, then notifications, then initialize and
// ping, then the state, and only then the tool methods.
Routed route(const nlohmann::json& message, McpConnectionState& state, QuestionReadConnection* reads) {
    if (!message.is_object())
        return make_jsonrpc_error(nullptr, k_invalid_request, "Invalid JSON-RPC request.");
    auto version = message.find("jsonrpc");
    auto method_member = message.find("method");
    auto id_member = message.find("id");
    bool has_id = id_member != message.end();
    // The version must be the string "2.0"; the number 2.0 is refused. An unusable id is not
    // echoed, so the error goes out with a null id.
    if (version == message.end() || *version != "2.0" || method_member == message.end() ||
        !method_member->is_string() || (has_id && !is_valid_id(*id_member)))
        return make_jsonrpc_error(nullptr, k_invalid_request, "Invalid JSON-RPC request.");
    const auto& method = method_member->get_ref<const std::string&>();

    // A message without an id is a notification and is never answered, even if its method is
    // unknown. Only notifications/initialized has an effect, and only after a successful
    // initialize; sent earlier, it is ignored.
    if (!has_id) {
        if (method == "notifications/initialized" && state == McpConnectionState::initializing)
            state = McpConnectionState::ready;
        return Routed{};
    }
    const nlohmann::json& id = *id_member;
    // Missing params are read as null, which are_initialize_params refuses because it is not an
    // object.
    static const nlohmann::json absent;
    auto params_member = message.find("params");
    const nlohmann::json& params = params_member == message.end() ? absent : *params_member;

    // A repeated initialize skips this branch: before the client is ready it gets -32002,
    // afterwards -32601.
    if (method == "initialize" && state == McpConnectionState::uninitialized) {
        // The state changes only after this check, so a client with bad parameters can try
        // initialize again.
        if (!are_initialize_params(params))
            return make_jsonrpc_error(id, k_invalid_params, "Invalid initialization parameters.");
        state = McpConnectionState::initializing;
        return success(id, initialize_result(params));
    }
    // Placed before the state check, so ping is answered even before the handshake.
    if (method == "ping")
        return success(id, nlohmann::json::object());
    if (state != McpConnectionState::ready)
        return make_jsonrpc_error(id, k_not_initialized, "Initialize the client first.");
    if (method == "tools/list")
        return Routed::catalogue(id);
    if (method == "tools/call") {
        auto result = run_mcp_tool_call(params, reads);
        // An empty result stands for an unknown tool name.
        if (!result)
            return make_jsonrpc_error(id, k_invalid_params, "Unknown Tovik tool.");
        return Routed::written(id, std::move(*result));
    }
    return make_jsonrpc_error(id, k_method_not_found, "Method not found.");
}

}  // namespace

std::optional<nlohmann::json> handle_mcp_message(const nlohmann::json& message,
                                                 McpConnectionState& state,
                                                 QuestionReadConnection* reads) {
    Routed routed = route(message, state, reads);
    // Must come before the written_for test, since a catalogue sets both. It uses the kept value
    // and saves parsing its text.
    if (routed.is_catalogue)
        return success(*routed.written_for, tool_catalogue());
    if (routed.written_for)
        return success(*routed.written_for, MUST(tovik::json::parse(routed.result_text())));
    return std::move(routed.reply);
}

// For id 7 and the result text {}, gives {"id":7,"jsonrpc":"2.0","result":{}}. The result is
// inserted as it is, so it must already be valid JSON.
std::optional<std::string> reply_line_for_mcp_message(const nlohmann::json& message,
                                                      McpConnectionState& state,
                                                      QuestionReadConnection* reads) {
    Routed routed = route(message, state, reads);
    // The same text as tovik::json::to_text of the reply object: its keys in ascending order.
    if (routed.written_for) {
        const std::string& result = routed.result_text();
        std::string line;
        // The fixed parts take 33 characters, which leaves 31 for the id; a longer id only makes
        // the string grow.
        line.reserve(result.size() + 64);
        line += "{\"id\":";
        tovik::json::write_value(line, *routed.written_for);
        line += ",\"jsonrpc\":\"2.0\",\"result\":";
        line += result;
        line += '}';
        return line;
    }
    if (routed.reply)
        return tovik::json::to_text(*routed.reply);
    return std::nullopt;
}

}  // namespace tovik::agents
