#include "store/sqlite/commit_notices.h"

#include <cstddef>
#include <new>
#include <utility>

namespace tovik::store {

void after_commit(Database& connection, std::function<void()> notice) {
    if (connection.is_autocommit()) {
        notice();
        return;
    }
    connection.commit_notices().pending.push_back(std::move(notice));
}

std::size_t waiting_commit_notices(Database& connection) {
    const CommitNotices* notices = connection.existing_commit_notices();
    return notices ? notices->pending.size() : 0;
}

void drop_commit_notices_since(Database& connection, std::size_t mark) {
    // A transaction's end runs this as an exception unwinds: it allocates nothing.
    CommitNotices* notices = connection.existing_commit_notices();
    if (notices && notices->pending.size() > mark)
        notices->pending.erase(notices->pending.begin() + static_cast<std::ptrdiff_t>(mark), notices->pending.end());
}

void run_commit_notices(Database& connection) {
    // A notice may itself commit on this connection; it then runs the notices of its own
    // transaction, not these again.
    std::vector<std::function<void()>> due = std::exchange(connection.commit_notices().pending, {});
    // The transaction has committed: a notice that finds no memory is lost, and the commit
    // is not reported as failed for it, since what it wrote stands.
    for (const auto& notice : due) {
        try {
            notice();
        } catch (const std::bad_alloc&) {
        }
    }
}

}  // namespace tovik::store
