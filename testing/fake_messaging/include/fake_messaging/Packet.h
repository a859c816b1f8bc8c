#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The fake server's own codec. It shares no code with the library's: it takes only the fields' names (and their
// numbers) from the library, to show packets as text. What the server checks and answers goes by numbers of its own.
namespace fake {

/// The largest body that a client writes, and the largest that goes out in one packet.
inline constexpr std::size_t largestBody = 10'000;

/// A packet that deviates from the wire format; the stream goes on after it.
struct MalformedPacket : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Bytes that do not begin a packet: nothing after them can be read.
struct BrokenStream : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Field {
    unsigned code = 0;
    std::string value;

    bool operator==(const Field&) const = default;
};

using Fields = std::vector<Field>;

struct Packet {
    Packet() = default;
    Packet(std::uint16_t commandNumber, std::int32_t statusNumber, Fields body = {});

    /// Whether some field has this code.
    bool has(unsigned code) const;
    /// The first value with this code; empty when there is none.
    std::string value(unsigned code) const;
    Packet& add(unsigned code, std::string value);
    Packet& add(const Fields& more);
    /// Command, status and fields on one line, such as "6/0 CURRENT_ID=alice TARGET_USER=bob MSG=hello": a field by
    /// its name without the prefix VKTP_FLD_, or by its number when it has none.
    std::string text() const;

    std::uint16_t command = 0;
    std::int32_t status = 0;
    Fields fields;
    std::uint32_t sessionId = 0;
    std::uint16_t version = 16;
    std::uint16_t vendorId = 0;
    /// Of a packet that a client sent: the session id that the server gave the connection it came in on.
    std::uint32_t link = 0;
};

/// The reverse of Packet::text, for values without blanks. A field may also be given by its number.
Packet parsePacket(std::string_view text);

/// The records, each between its markers, inside the markers of a list of this type.
Fields list(unsigned type, const std::vector<Fields>& records);

std::string encodeFields(const Fields& fields);
/// Throws MalformedPacket unless the body is nothing but fields, each a decimal key, the separator, a value and the
/// separator.
Fields decodeFields(std::string_view body);

/// The packet's header in network order, followed by `body` in place of its fields.
std::string frame(const Packet& header, std::string_view body);
std::string encode(const Packet& packet);
/// The packet as a series of status-9 packets with at most `chunkSize` body bytes each; the last has the real status.
std::vector<std::string> encodeChunks(const Packet& packet, std::size_t chunkSize);

/// Cuts a byte stream into packets.
class PacketReader {
public:
    void feed(std::string_view bytes);
    /// The next whole packet. Throws BrokenStream when the stream does not go on with a header, and MalformedPacket,
    /// after it, for a packet that deviates from the wire format.
    std::optional<Packet> next();

private:
    std::string pending_;
    std::size_t consumed_ = 0;
};

std::ostream& operator<<(std::ostream& out, const Packet& packet);

}  // namespace fake
