#include "support/shared_library.h"

#include <dlfcn.h>

namespace tovik::support {

Result<SharedLibrary> SharedLibrary::open(std::string name) {
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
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
