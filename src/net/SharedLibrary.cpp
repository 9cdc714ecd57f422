#include "net/SharedLibrary.h"

#include <dlfcn.h>

namespace velisara {

SharedLibrary::SharedLibrary(const char* name) : name_(name), handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        throw std::runtime_error("cannot load " + name_ + ": " + (why != nullptr ? why : "unknown error"));
    }
}

void* SharedLibrary::Symbol(const char* symbol) const {
    ::dlerror();
    void* found = ::dlsym(handle_, symbol);
    if (found == nullptr) {
        throw std::runtime_error(name_ + " has no " + symbol);
    }
    return found;
}

} // namespace velisara
