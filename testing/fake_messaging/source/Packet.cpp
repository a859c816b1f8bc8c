/*
 * Turns packets into the protocol's bytes and into a short readable text, and back again. Encoding
 * joins the fields into a body and puts a 20-byte header before it. PacketReader does the reverse
 * on a stream: feed collects bytes in whatever pieces they come, and next cuts off one packet at a
 * time and has decodeFields split its body. Deviations in a body throw MalformedPacket, after
 * which reading can go on; a lost packet boundary throws BrokenStream.
 */
#include "fake_messaging/Packet.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "vktp/VKTPProtocol.h"

namespace fake {
namespace {

constexpr std::string_view signature = "VKTP";
constexpr std::string_view separator = "\xC0\x80";
// Four bytes of signature, two each for version, vendor id, body length and command, four each for
// status and session id: 4 + 8 + 8. frame and PacketReader::next both depend on this order.
constexpr std::size_t headerSize = 20;
// Marks every packet of a chunked series except the last.
constexpr std::int32_t chunkStatus = 9;
// Field numbers are unsigned 32-bit.
constexpr std::size_t maximumKeyDigits = 10;

// Writes the lowest `width` bytes, highest first: 0x0102 in two bytes becomes 01 02. Higher bytes
// are left out, so a value has to fit its width.
void putBigEndian(std::string& out, std::size_t value, int width) {
    for (int byte = width - 1; byte >= 0; --byte) out += static_cast<char>(value >> (8 * byte));
}

std::uint32_t bigEndian(std::string_view bytes) {
    std::uint32_t value = 0;
    // Without the cast, a byte such as 0xC0 would be negative where char is signed, and its sign
    // bits would overwrite the bytes already read.
    for (const char byte : bytes) value = value << 8 | static_cast<unsigned char>(byte);
    return value;
}

// Only the names come from the library's header of numbers, never its codec: a test then reads as what it sends.
struct FieldName {
    std::string_view name;
    unsigned code;
};

// Every name loses the prefix that all of them share; an alias only reads.
constexpr std::string_view fieldPrefix = "VKTP_FLD_";
// Each macro turns an entry of the included list into table rows. An entry with an alias gives two
// rows with one number, the main name first, and nameOf relies on that order.
#define VKTP_NAME(name, number) {#name, number},
#define VKTP_NAMES(name, alias, number) {#name, number}, {#alias, number},
constexpr FieldName fieldNames[] = {
#include "vktp/VKTPFields.def"
    {"VKTP_FLD_PLUGIN_ID", VKTP_FLD_PLUGIN_ID},
    {"VKTP_FLD_PLUGIN_TYPE", VKTP_FLD_PLUGIN_TYPE},
    {"VKTP_FLD_MSG_SEQ", VKTP_FLD_MSG_SEQ},
    {"VKTP_FLD_MSG_ACK", VKTP_FLD_MSG_ACK},
    {"VKTP_FLD_WIDGET_ID", VKTP_FLD_WIDGET_ID},
    {"VKTP_FLD_WIDGET_NAME", VKTP_FLD_WIDGET_NAME},
    {"VKTP_FLD_WIDGET_STATUS_LINK", VKTP_FLD_WIDGET_STATUS_LINK},
    {"VKTP_FLD_WIDGET_STATUS", VKTP_FLD_WIDGET_STATUS},
    {"VKTP_FLD_RESEND_COUNT", VKTP_FLD_RESEND_COUNT},
    {"VKTP_FLD_CALL_FORWARDING_NUMBER", VKTP_FLD_CALL_FORWARDING_NUMBER},
};
#undef VKTP_NAME
#undef VKTP_NAMES

std::string_view shortName(std::string_view name) {
    if (name.starts_with(fieldPrefix)) name.remove_prefix(fieldPrefix.size());
    return name;
}

/// The field's name, or its number when it has none.
std::string nameOf(unsigned code) {
    const auto named = std::ranges::find(fieldNames, code, &FieldName::code);
    return named == std::end(fieldNames) ? std::to_string(code) : std::string(shortName(named->name));
}

unsigned wireCode(std::string_view digits) {
    // The copy supplies the terminating null that strtoul needs and a string_view lacks. Callers
    // have already made sure that there are digits only.
    return static_cast<unsigned>(std::strtoul(std::string(digits).c_str(), nullptr, 10));
}

/// A field's name or number, as written in a packet's text.
unsigned toCode(std::string_view key) {
    // A number is taken as it stands, so a text can also use fields that have no name.
    if (!key.empty() && std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; })) return wireCode(key);
    // The long tests parse many thousands of packets, which a walk through every name for each field slowed down
    // tenfold in the sanitizers' builds.
    static const auto codes = [] {
        std::unordered_map<std::string_view, unsigned> byName;
        // The keys are views into string literals, which live as long as the program. emplace
        // keeps the first of two equal names.
        for (const FieldName& field : fieldNames) byName.emplace(shortName(field.name), field.code);
        return byName;
    }();
    const auto named = codes.find(key);
    if (named == codes.end()) throw std::invalid_argument("no field is named " + std::string(key));
    return named->second;
}

}  // namespace

Packet::Packet(std::uint16_t commandNumber, std::int32_t statusNumber, Fields body)
    : command(commandNumber), status(statusNumber), fields(std::move(body)) {}

bool Packet::has(unsigned code) const { return std::ranges::find(fields, code, &Field::code) != fields.end(); }

// Gives the first field with this code. A missing field and an empty one look the same here; `has`
// tells them apart.
std::string Packet::value(unsigned code) const {
    const auto field = std::ranges::find(fields, code, &Field::code);
    return field == fields.end() ? std::string() : field->value;
}

Packet& Packet::add(unsigned code, std::string value) {
    fields.push_back({code, std::move(value)});
    return *this;
}

Packet& Packet::add(const Fields& more) {
    fields.insert(fields.end(), more.begin(), more.end());
    return *this;
}

// Gives command, status and fields, such as "6/0 9999=hi" for a field without a name. Version,
// vendor id and session id are left out. parsePacket reads the text back as long as no value is
// empty of meaning to it through white space, which would split the value.
std::string Packet::text() const {
    std::ostringstream out;
    out << command << '/' << status;
    for (const Field& field : fields) out << ' ' << nameOf(field.code) << '=' << field.value;
    return out.str();
}

Packet parsePacket(std::string_view text) {
    std::istringstream in{std::string(text)};
    Packet packet;
    char slash = 0;
    // Reads "6/0" as command 6 and status 0. The character has to be tested as well, since the
    // extraction accepts others in its place.
    if (!(in >> packet.command >> slash >> packet.status) || slash != '/')
        throw std::invalid_argument("not a packet: " + std::string(text));
    for (std::string word; in >> word;) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) throw std::invalid_argument("a field without a value: " + word);
        // Splits at the first equals sign, so the value may contain more of them: "5=a=b" has the
        // value "a=b". Nothing after the sign gives an empty value.
        packet.add(toCode(std::string_view(word).substr(0, equals)), word.substr(equals + 1));
    }
    return packet;
}

// Wraps the records in a list of the given type. Type 319 with one record 7=bob gives 302=319,
// 300=319, 7=bob, 301=319, 303=319; without records only the 302 and the 303 remain.
Fields list(unsigned type, const std::vector<Fields>& records) {
    const std::string marker = std::to_string(type);
    Fields fields{{302, marker}};
    for (const Fields& record : records) {
        fields.push_back({300, marker});
        fields.insert(fields.end(), record.begin(), record.end());
        fields.push_back({301, marker});
    }
    fields.push_back({303, marker});
    return fields;
}

// Ends both the key and the value with the separator, so the last field has one too. A value must
// not contain C0 80 itself; valid UTF-8 never does.
std::string encodeFields(const Fields& fields) {
    std::string body;
    for (const Field& field : fields)
        body.append(std::to_string(field.code)).append(separator).append(field.value).append(separator);
    return body;
}

Fields decodeFields(std::string_view body) {
    Fields fields;
    while (!body.empty()) {
        const std::size_t keyEnd = body.find(separator);
        // Keys and values alternate, so whatever is left without a separator cannot be a whole
        // field.
        if (keyEnd == std::string_view::npos) throw MalformedPacket("bytes after the last field");
        const std::string_view key = body.substr(0, keyEnd);
        const bool decimal = !key.empty() && std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; });
        // A key has one accepted spelling: "0" and "10" pass, while "", "010" and "+1" do not.
        if (!decimal || (key.size() > 1 && key.front() == '0') || key.size() > maximumKeyDigits)
            throw MalformedPacket("a field key that is not a decimal number: '" + std::string(key) + "'");
        const std::size_t valueStart = keyEnd + separator.size();
        const std::size_t valueEnd = body.find(separator, valueStart);
        if (valueEnd == std::string_view::npos)
            throw MalformedPacket("field " + std::string(key) + " has no separator after its value");
        // Two separators in a row after the key are valid and give an empty value.
        fields.push_back({wireCode(key), std::string(body.substr(valueStart, valueEnd - valueStart))});
        body.remove_prefix(valueEnd + separator.size());
    }
    return fields;
}

std::string frame(const Packet& header, std::string_view body) {
    std::string bytes(signature);
    putBigEndian(bytes, header.version, 2);
    putBigEndian(bytes, header.vendorId, 2);
    // The length has two bytes, so a body may have at most 65535 bytes; encodeChunks divides
    // longer ones.
    putBigEndian(bytes, body.size(), 2);
    putBigEndian(bytes, header.command, 2);
    putBigEndian(bytes, static_cast<std::uint32_t>(header.status), 4);
    putBigEndian(bytes, header.sessionId, 4);
    return bytes.append(body);
}

std::string encode(const Packet& packet) { return frame(packet, encodeFields(packet.fields)); }

// Cuts the encoded body by bytes, so a chunk may end in the middle of a field and the receiver has
// to join them before decoding. A body of 2500 bytes with a chunk size of 1000 gives 1000, 1000
// and 500. A body of exactly the chunk size stays one packet. The size must not be 0, or the loop
// would not advance.
std::vector<std::string> encodeChunks(const Packet& packet, std::size_t chunkSize) {
    const std::string body = encodeFields(packet.fields);
    Packet chunk = packet;
    chunk.status = chunkStatus;
    std::vector<std::string> packets;
    std::string_view rest = body;
    for (; rest.size() > chunkSize; rest.remove_prefix(chunkSize))
        packets.push_back(frame(chunk, rest.substr(0, chunkSize)));
    // The last piece carries the packet's own status, which tells the receiver that the body is
    // complete.
    packets.push_back(frame(packet, rest));
    return packets;
}

void PacketReader::feed(std::string_view bytes) {
    // Bytes of finished packets are removed here and not in next, which merely moves consumed_ on.
    pending_.erase(0, consumed_).append(bytes);
    consumed_ = 0;
}

// An empty result means that more bytes are needed, and nothing has been consumed.
std::optional<Packet> PacketReader::next() {
    const std::string_view bytes = std::string_view(pending_).substr(consumed_);
    if (bytes.size() < headerSize) return std::nullopt;
    // consumed_ has not moved, so calling again throws again: without a signature there is no
    // telling where the next packet starts.
    if (!bytes.starts_with(signature)) throw BrokenStream("the stream does not go on with a packet header");
    const std::size_t length = bigEndian(bytes.substr(8, 2));
    // With a length of 5 the packet needs 25 bytes; at 24 the reader waits.
    if (bytes.size() < headerSize + length) return std::nullopt;

    Packet packet;
    packet.version = static_cast<std::uint16_t>(bigEndian(bytes.substr(4, 2)));
    packet.vendorId = static_cast<std::uint16_t>(bigEndian(bytes.substr(6, 2)));
    packet.command = static_cast<std::uint16_t>(bigEndian(bytes.substr(10, 2)));
    packet.status = static_cast<std::int32_t>(bigEndian(bytes.substr(12, 4)));
    packet.sessionId = bigEndian(bytes.substr(16, 4));
    // The stream goes on after the packet, whatever its body holds.
    consumed_ += headerSize + length;
    // Thrown after consumed_ has moved, as are the faults from decodeFields, so the next call
    // starts at the following packet.
    if (length > largestBody) throw MalformedPacket("a body of " + std::to_string(length) + " bytes");
    packet.fields = decodeFields(bytes.substr(headerSize, length));
    return packet;
}

std::ostream& operator<<(std::ostream& out, const Packet& packet) { return out << packet.text(); }

}  // namespace fake
