#pragma once

#include <utility>

/// Calls a function when the scope ends, by whatever way.
template <class Function>
class JXFScopeExit {
public:
    explicit JXFScopeExit(Function function) : function_(std::move(function)) {}
    ~JXFScopeExit() { function_(); }
    JXFScopeExit(const JXFScopeExit&) = delete;
    JXFScopeExit& operator=(const JXFScopeExit&) = delete;

private:
    Function function_;
};
