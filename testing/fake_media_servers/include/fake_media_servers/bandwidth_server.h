#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace fake {

/// The server side of the bandwidth test, on a thread of its own. Any thread may call its operations.
class bandwidth_server {
public:
    /// What the server does once it has read the upload.
    enum class ending { answer, close, silence };

    /// A time stamp as it stands on the wire, whether or not it is a time.
    struct stamp {
        std::uint32_t seconds = 0;
        std::uint32_t microseconds = 0;
    };

    struct options {
        std::string address;
        std::uint16_t port = 0;               ///< 0 takes a free one.
        int upload_kbps = 0;                  ///< The rate that its time stamps attest; 0 gives the real times.
        int download_kbps = 0;                ///< The pace of its answer; 0 sends as fast as it can.
        std::uint16_t download_blocks = 124;  ///< The answer's length in KiB.
        ending then = ending::answer;
        std::optional<std::array<stamp, 2>> stamps;  ///< Sent in place of those of the clock.
    };

    explicit bandwidth_server(const options& settings);
    ~bandwidth_server();

    std::uint16_t port() const;

    /// The size in bytes of the last complete upload, header included.
    std::size_t uploaded() const;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace fake
