#pragma once

#include <string>

namespace quib {

/// A library loaded at run time.
class dll_module {
public:
    /// Raises when it cannot be loaded.
    explicit dll_module(const std::string& path);
    dll_module(const dll_module&) = delete;
    dll_module& operator=(const dll_module&) = delete;
    ~dll_module() { unload(); }

    void unload();
    /// The address of an exported name. Raises when there is none.
    void* find(const char* name) const;

private:
    void* handle_;
};

/// One entry point of a loaded library, called like the function itself.
template <class Signature>
class dll_function {
public:
    dll_function(const dll_module& module, const char* name)
        : function_(reinterpret_cast<Signature*>(module.find(name))) {}

    operator Signature*() const { return function_; }

private:
    Signature* function_;
};

}  // namespace quib
