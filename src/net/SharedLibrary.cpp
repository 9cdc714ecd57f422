/*
 * Opens a library with dlopen and looks up its symbols with dlsym, turning a null result of either
 * into std::runtime_error.
 */
#include "net/SharedLibrary.h"

#include <dlfcn.h>

namespace velisara {

// RTLD_NOW makes unresolved functions fail here, not at a later call.
SharedLibrary::SharedLibrary(const char* name) : name_(name), handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        throw std::runtime_error("не удаётся загрузить библиотеку " + name_ + ": " +
                                 (why != nullptr ? why : "причина неизвестна"));
    }
}

void* SharedLibrary::Symbol(const char* symbol) const {
    ::dlerror();
    void* found = ::dlsym(handle_, symbol);
    if (found == nullptr) {
        throw std::runtime_error("в библиотеке " + name_ + " нет функции " + symbol);
    }
    return found;
}

} // namespace velisara
