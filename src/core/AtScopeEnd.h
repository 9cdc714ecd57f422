// Runs a function when the scope it was made in ends, however it ends (a return or an exception): the
// second half of a pair of calls that must always come together.
#pragma once

#include <utility>

namespace velisara {

template <typename Function>
class AtScopeEnd {
public:
    explicit AtScopeEnd(Function function) : function_(std::move(function)) {}
    ~AtScopeEnd() { function_(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    Function function_;
};

} // namespace velisara
