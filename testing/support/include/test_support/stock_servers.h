// Real third-party servers, each on a free loopback port and ready when its constructor returns.
#pragma once

#include <optional>
#include <string>

#include "test_support/process.h"
#include "test_support/sockets.h"

namespace test_support {

class stock_server {
public:
    endpoint where() const { return port_.local(); }
    std::string output() const { return process_->output(); }
    /// Kills the program, as a crash would, and starts it afresh on the same port.
    void restart();

protected:
    /// On a free port of `address`.
    explicit stock_server(const std::string& address = "127.0.0.1") : port_({address}) {}

    /// Starts the program and waits until it accepts connections.
    void start(const command_line& command);
    /// Writes a configuration file and returns its path. "@PORT@" in the text becomes the server's port, and
    /// "@ADDRESS@" its address.
    std::string configure(std::string text) const;
    const temp_folder& folder() const { return folder_; }

private:
    temp_folder folder_;
    reserved_port port_;
    command_line command_;
    std::optional<child_process> process_;
};

/// SOCKS 5. It asks for the password when a user is given.
struct microsocks : stock_server {
    explicit microsocks(const std::string& user = {}, const std::string& password = {});
};

/// SOCKS 4 and 5 without authentication.
struct dante : stock_server {
    dante();
};

/// An HTTP proxy that tunnels to any port. It asks for Basic credentials when a user is given.
struct tinyproxy : stock_server {
    explicit tinyproxy(const std::string& user = {}, const std::string& password = {});
};

/// A SIP registrar and proxy over TCP that plays the voice service. It logs in any user who has an empty password and
/// the O cookie "good", grants relay tokens, and routes requests by user onto that user's connection.
struct kamailio : stock_server {
    /// `rules` are lines of its script that see each request first. What they `xlog` appears in `output`.
    /// `routes` are whole blocks of script, which the rules may name. It listens on `address`, which must be one of
    /// the network namespace in which it is made.
    explicit kamailio(const std::string& rules = {}, const std::string& routes = {},
                      const std::string& address = "127.0.0.1");
};

/// Serves the files in `root`, and takes PUT below /up/.
struct nginx : stock_server {
    explicit nginx(const std::string& server_directives = {});
    std::string root() const { return folder() / "www"; }
};

}  // namespace test_support
