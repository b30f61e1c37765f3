/*
 * Runs a step once per file identity under one mutex, so steps for different files also wait for
 * each other.
 */
#include "store/sqlite/once_per_file.h"

#include <system_error>
#include <utility>

namespace tovik::store {
namespace {

std::filesystem::path identity_of(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

}  // namespace

Result<> OncePerFile::run(const std::filesystem::path& path, const std::function<Result<>()>& step) {
    std::filesystem::path identity = identity_of(path);
    // std::mutex is not recursive, so a step must not call run() on this same gate.
    std::lock_guard lock(m_mutex);
    if (m_done.contains(identity))
        return {};
    TRY(step());
    m_done.insert(std::move(identity));
    return {};
}

}  // namespace tovik::store
