#pragma once

#include <string>

#include "test_support/process.h"

namespace test_support {

/// A private network stack with only its loopback interface up. Nothing links it to the machine's network.
class network_namespace {
public:
    /// Why this process cannot make and use namespaces, or nothing where it can. The test should skip with the reason.
    static std::string unavailable();

    network_namespace();
    network_namespace(const network_namespace&) = delete;
    network_namespace& operator=(const network_namespace&) = delete;
    ~network_namespace();

    const std::string& name() const { return name_; }
    /// `command` as it must be started to run inside.
    command_line inside(const command_line& command) const;
    /// Runs a shell script inside; throws when a command of it fails.
    void shell(const std::string& script) const;

    /// Moves the calling thread inside for a scope. Threads and sockets that it makes meanwhile stay there.
    class visit {
    public:
        explicit visit(const network_namespace& target);
        visit(const visit&) = delete;
        visit& operator=(const visit&) = delete;
        ~visit();

    private:
        int home_;
    };

private:
    std::string name_;
};

}  // namespace test_support
