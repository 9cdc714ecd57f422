// A shared library loaded when it is first needed instead of at the program's start: a bot that never
// loads the weather or scans shares carries neither libcurl nor libsmbclient (with everything they pull
// in) in its memory. Once loaded, a library stays for the life of the process.
#pragma once

#include <stdexcept>
#include <string>

namespace velisara {

class SharedLibrary {
public:
    // Throws std::runtime_error when the library cannot be loaded.
    explicit SharedLibrary(const char* name);

    // The library's function of that name; throws std::runtime_error when it has none.
    template <typename Function>
    Function* Find(const char* symbol) const {
        return reinterpret_cast<Function*>(Symbol(symbol));
    }

private:
    void* Symbol(const char* symbol) const;

    std::string name_;
    void* handle_;
};

} // namespace velisara
