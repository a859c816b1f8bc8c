#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/files.h"

namespace test_support {

using command_line = std::vector<std::string>;

/// A program that runs, with all that it starts, no longer than this object. Programs are also looked for in
/// /usr/sbin. To set variables, start the command with "env".
class child_process {
public:
    explicit child_process(const command_line& command);
    ~child_process();

    pid_t id() const { return id_; }
    void write_input(std::string_view text);
    void close_input();

    /// All that it has written to standard output and standard error.
    std::string output() const;
    [[nodiscard]] bool await_output(std::string_view text) const;

    bool running();
    /// Waits for its end and gives the exit code, or 128 + the signal that ended it. Throws when it does not end.
    int wait();

private:
    temp_folder folder_;
    pid_t id_ = -1;
    int input_ = -1;
    std::optional<int> status_;
};

struct process_result {
    int status;
    std::string output;
};

/// Runs a program to its end.
process_result run_program(const command_line& command);

/// Sets or (with null) removes an environment variable for a scope. Use it while no other thread runs.
class scoped_variable {
public:
    scoped_variable(const char* name, const char* value);
    scoped_variable(const char* name, const std::string& value) : scoped_variable(name, value.c_str()) {}
    scoped_variable(const scoped_variable&) = delete;
    scoped_variable& operator=(const scoped_variable&) = delete;
    ~scoped_variable();

private:
    const char* name_;
    std::optional<std::string> previous_;
};

}  // namespace test_support
