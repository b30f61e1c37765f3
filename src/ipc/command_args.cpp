#include "ipc/command_args.h"

namespace tovik::ipc {

Result<const nlohmann::json*> CommandArgs::lookup(std::string_view key) const {
    if (m_body.is_raw())
        return fail(wrap(key, "command " + m_command + " expected a value for key " +
                                  std::string(key) + " but the IPC call used a bytes payload"));
    const nlohmann::json& body = m_body.json();
    if (!body.is_object())
        return nullptr;
    auto found = body.find(key);
    if (found == body.end())
        return nullptr;
    return &*found;
}

std::string CommandArgs::wrap(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + m_command + "`: " +
           std::string(reason);
}

}  // namespace tovik::ipc
