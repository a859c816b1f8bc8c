#pragma once

#include <cstdint>
#include <vector>

namespace st_reg {

/// The server ports to try, each once in a login.
class port_list {
public:
    /// Reads the list and the preferred port from the settings.
    port_list();

    std::uint16_t current() const { return current_; }

    /// Marks all unused and picks the preferred port.
    void restart();
    /// Picks `preferred` if it is unused, else the first unused port. False when none is left.
    bool pick(std::uint16_t preferred = 0);
    void mark_all(bool used);
    /// Makes `port` the current one, and the preferred one from now on.
    void remember(std::uint16_t port);

private:
    struct entry {
        std::uint16_t port;
        bool used = false;
    };

    std::vector<entry> ports_;
    std::uint16_t current_ = 0;
};

}  // namespace st_reg
