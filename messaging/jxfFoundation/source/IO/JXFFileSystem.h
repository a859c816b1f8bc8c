#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>

/// Repeats a system call that a signal cut short; the stack-dump tap sends one to every thread that it samples.
template <class Call>
auto jxfRetryOnSignal(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) result = call();
    return result;
}

/// Closes a descriptor at the end of a scope.
class JXFDescriptor {
public:
    explicit JXFDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
    JXFDescriptor(JXFDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    ~JXFDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    explicit operator bool() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

/// The changes to the file system that take more than one system call.
namespace JXFFileSystem {

/// Async-signal-safe.
bool writeAll(int descriptor, const void* data, std::size_t count);

/// Removes `path` and everything below it, whatever their modes say, without following any symbolic link.
bool removeTree(const std::string& path);

/// Unless the result is true, nothing at `target` has been lost.
bool move(const std::string& source, const std::string& target, bool overwrite);

}  // namespace JXFFileSystem
