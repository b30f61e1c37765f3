/*
 * Finds a command's arguments in the parsed JSON body and, as a second pass after that read has
 * succeeded, walks the call's JSON text again to catch repeated keys; failures from both are
 * worded by one helper.
 */
#include "ipc/command_args.h"

#include "json/text_reader.h"

namespace tovik::ipc {

Result<> CommandArgs::read_again_from_text(std::string_view key, const records::KindOps& kind,
                                           void* scratch) const {
    const std::string* text = m_body.is_raw() ? nullptr : m_body.json_text();
    if (!text)
        return {};
    json::TextReader reader(*text);
    // A body that is no object passes here, because `required` has already failed it as a missing
    // key.
    if (reader.parse_whitespace() != std::optional<unsigned char>('{'))
        return {};
    // The loop does not stop at a match: an argument key given twice is read both times into the
    // same `scratch`.
    auto read = reader.read_container(json::TextReader::Container::object, [&]() -> json::ReadResult<> {
        bool first = true;
        while (TRY(reader.has_next_key(first))) {
            bool wanted = TRY(reader.read_key_string()) == key;
            TRY(reader.parse_object_colon());
            TRY(wanted ? kind.read_text(reader, scratch) : reader.ignore_value());
        }
        return {};
    });
    // The value was read without positions; the repeat is reported the same way.
    if (!read)
        return fail(wrap(key, read.error().message));
    return {};
}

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
    // Points into the call's body, so it is valid only while that body lives unchanged.
    return &*found;
}

std::string CommandArgs::wrap(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + m_command + "`: " +
           std::string(reason);
}

}  // namespace tovik::ipc
