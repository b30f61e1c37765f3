#pragma once
// A library of the system that the program opens when it first needs it, instead of
// linking it: every linked library is loaded, relocated and initialised before main, and
// stays resident, at every start. For the libraries that most starts never use (libcurl,
// OpenSSL's libcrypto, libzip and theirs).

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "support/result.h"

namespace tovik::support {

class SharedLibrary {
public:
    // Opens the library `name` ("libcrypto.so.3"), resolving its symbols at once; it stays
    // loaded for the life of the process. Fails with "The library {name} could not be
    // loaded: {reason}", or with the memory sentence (of kind ErrorKind::out_of_memory) where
    // the loader found no memory to map it. Any thread.
    static Result<SharedLibrary> open(std::string name);

    // Sets `function` to the library's function `symbol`, of the type its header declares.
    // Fails with "The library {name} has no {symbol}".
    template <typename Function>
    Result<> resolve(const char* symbol, Function& function) const {
        function = reinterpret_cast<Function>(TRY(address_of(symbol)));
        return {};
    }

private:
    SharedLibrary(std::string name, void* handle) : m_name(std::move(name)), m_handle(handle) {}
    Result<void*> address_of(const char* symbol) const;

    std::string m_name;
    void* m_handle;
};

// The table of functions that `load` fills from its library: loaded at the first call that
// succeeds, for the life of the process, and answered to every caller from then on. A load
// that fails (the system had no memory to map the library) answers its failure to that
// caller, and the next call tries again: a moment short of memory never leaves the process
// without the library. One load at a time. Throws std::bad_alloc when the table cannot be
// kept. Any thread.
template <typename Table, Result<Table> (*load)()>
Result<const Table*> loaded_once() {
    static std::atomic<const Table*> loaded{nullptr};
    static std::mutex loading;
    if (const Table* table = loaded.load(std::memory_order_acquire))
        return table;
    std::lock_guard lock(loading);
    if (const Table* table = loaded.load(std::memory_order_acquire))
        return table;
    Result<Table> made = load();
    if (!made)
        return fail(std::move(made.error()));
    const Table* table = new Table(std::move(*made));
    loaded.store(table, std::memory_order_release);
    return table;
}

}  // namespace tovik::support
