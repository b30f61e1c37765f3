#include "support/shared_library.h"

#include <dlfcn.h>

#include <cstring>

#include "support/out_of_memory.h"

namespace tovik::support {

namespace {

// The loader's texts of a library it could not map or describe for want of memory (glibc's).
bool is_memory_failure(const char* reason) {
    for (const char* memory : {"failed to map segment", "cannot map zero-fill pages", "Cannot allocate memory",
                               "cannot allocate", "out of memory", "cannot create shared object descriptor",
                               "cannot create searchlist", "cannot create scope list", "cannot create RUNPATH/RPATH copy"})
        if (std::strstr(reason, memory) != nullptr)
            return true;
    return false;
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(std::string name) {
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        // The loader gives no code, only its text, which says so where mapping the library
        // (or one it needs) or the loader's own allocation found no memory: that failure
        // says nothing of the library, and answers as memory that ran out.
        if (reason != nullptr && is_memory_failure(reason))
            return fail_out_of_memory();
        std::string text = "The library ";
        text.append(name).append(" could not be loaded: ").append(reason ? reason : "no reason given");
        return fail(std::move(text));
    }
    return SharedLibrary(std::move(name), handle);
}

Result<void*> SharedLibrary::address_of(const char* symbol) const {
    void* address = dlsym(m_handle, symbol);
    if (address == nullptr) {
        std::string text = "The library ";
        text.append(m_name).append(" has no ").append(symbol);
        return fail(std::move(text));
    }
    return address;
}

}  // namespace tovik::support
