#include "store/carriers/run_carriers.h"

#include "platform/process_marks.h"

namespace tovik::store {

std::filesystem::path carrier_folder(const Database& connection) {
    const std::filesystem::path file = connection.file_path();
    if (file.empty())
        return {};
    return file.parent_path() / ".run-carriers";
}

Result<std::string> this_process_carrier(const Database& connection) {
    const std::filesystem::path folder = carrier_folder(connection);
    if (!folder.empty())
        TRY(platform::hold_this_process_mark(folder));
    return platform::this_process_mark_id();
}

CarrierCheck::CarrierCheck(const Database& connection, RepairTime time)
    : m_folder(carrier_folder(connection)), m_time(time) {}

bool CarrierCheck::is_gone(const std::optional<std::string>& carrier) {
    if (!carrier)
        return m_time == RepairTime::start;
    if (auto known = m_known.find(*carrier); known != m_known.end())
        return known->second;
    const bool gone = !m_folder.empty() &&
                      platform::marked_process_state(m_folder, *carrier) == platform::MarkedProcess::gone;
    m_known.emplace(*carrier, gone);
    return gone;
}

}  // namespace tovik::store
