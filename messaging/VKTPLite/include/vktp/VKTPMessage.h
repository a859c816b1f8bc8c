// One protocol message and its wire form. A message, and everything taken from it, is used by one thread at a time.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "jxf/JXFBuffer.h"
#include "vktp/VKTPProtocol.h"
#include "vktp/VKTPTypes.h"

class JXFLogLogger;

/// The 20 bytes in front of every packet. In memory each member is in host order.
struct VKTPMessageHeader {
    std::uint32_t signature = 0;
    std::uint16_t version = 0;
    std::uint16_t vendorId = 0;
    /// The bytes of fields behind the header.
    std::uint16_t length = 0;
    std::uint16_t command = 0;
    std::int32_t status = 0;
    std::uint32_t sessionId = 0;
};

/// Which members of a header are big-endian; the others stay in host order.
enum class VKTPHeaderByteOrder {
    Network,
    Host,
    /// Only the signature, the version and the vendor id.
    NetworkIdentification,
    /// All but the version and the vendor id.
    HostIdentification,
};

/// Converts from host order to any order, or from network to host order. False, and no change, for other pairs.
VKTP_API bool convertHeaderByteOrder(VKTPMessageHeader& header, VKTPHeaderByteOrder from, VKTPHeaderByteOrder to);

/// How reliable messaging came to deliver a received instant message.
enum VKTP_RecvCode : std::int32_t {
    VKTP_RECV_OK = 0,
    /// Messages in front of it never arrived.
    VKTP_RECV_GIVE_UP = 1,
    /// Its sequence number was outside the expected range.
    VKTP_RECV_OUT_OF_RANGE = 2,
};

/// The bytes of one field value, followed by a zero byte that does not count.
class VKTP_API VKTPBuffer : public virtual JXFObject {
public:
    VKTPBuffer() = default;
    explicit VKTPBuffer(std::string_view bytes) : bytes_(bytes) {}
    /// Copies the data; a null pointer gives an empty buffer.
    VKTPBuffer(const unsigned char* data, unsigned length) { concatenate(data, length); }

    const unsigned char* buffer() const { return reinterpret_cast<const unsigned char*>(bytes_.c_str()); }
    unsigned length() const { return static_cast<unsigned>(bytes_.size()); }
    std::string_view view() const { return bytes_; }

    void concatenate(const unsigned char* data, unsigned length);
    /// -1, 0 or 1: by length first, then by bytes. An absent `other` gives -1.
    int compare(const VKTPBufferPtr& other) const;

    /// The bytes up to the first zero, read as UTF-8.
    JXFStringPtr asString() const;
    /// The first four bytes as they lie in memory, or 0 when there are fewer. For decimal text use StrToIntegerValue.
    ///@{
    int asInteger() const { return static_cast<int>(asUInteger()); }
    unsigned asUInteger() const;
    ///@}

private:
    std::string bytes_;
};

/// A range of field positions: from `begin` up to, but without, the marker at `end`.
class VKTP_API VKTPMessageRecord : public virtual JXFObject {
public:
    int begin() const { return begin_; }
    int end() const { return end_; }
    void setBegin(int begin) { begin_ = begin; }
    void setEnd(int end) { end_ = end; }
    bool isValid() const { return begin_ >= 0 && end_ >= begin_; }

private:
    int begin_ = -1;
    int end_ = -1;
};

/// The records between a start-of-list field and its end. Markers of other list types do not disturb it.
class VKTP_API VKTPMessageList : public VKTPMessageRecord {
public:
    void loadList(const JXFSharedPtr<const VKTPMessage>& message, unsigned startPosition);
    void loadList(const VKTPMessage& message, unsigned startPosition);

    unsigned numRecords() const { return static_cast<unsigned>(records_.size()); }
    /// Throws std::out_of_range for a bad index.
    const JXFSharedPtr<VKTPMessageRecord>& getRecord(unsigned index) const { return records_.at(index); }
    const std::vector<JXFSharedPtr<VKTPMessageRecord>>& records() const { return records_; }
    int listType() const { return listType_; }

private:
    std::vector<JXFSharedPtr<VKTPMessageRecord>> records_;
    int listType_ = 0;
};

/// What a message writes itself to: the header, each field in order, then `finish`.
class VKTP_API VKTPMessagePacketBuilder {
public:
    virtual ~VKTPMessagePacketBuilder() = default;

    virtual unsigned writeHeader(const VKTPMessageHeader& header) = 0;
    /// Returns 0 to abort.
    virtual unsigned writeField(unsigned code, const VKTPBufferPtr& value) = 0;
    virtual void finish() = 0;

    /// What the message really calls. A builder that has no use for a buffer object overrides it to save one.
    virtual unsigned writeFieldBytes(unsigned code, std::string_view value);
};

/// A header and an ordered list of numbered fields. A code may occur many times; lookups find the first.
class VKTP_API VKTPMessage : public virtual JXFObject {
public:
    static constexpr unsigned MAX_COMMAND_ID = 5000;
    /// The largest body that the transports send.
    static constexpr unsigned MAX_MESSAGE_SIZE = 10000;
    static constexpr unsigned TOLERANCE_INTERVAL = 1000;

    static constexpr unsigned s_headerSize = sizeof(VKTPMessageHeader);
    /// "VKTP" once it is in network order.
    static constexpr std::uint32_t s_checkMe = 0x564B5450;
    /// The largest body that a receiver accepts.
    static constexpr std::uint16_t s_maxDataSize = 11000;
    /// Ends each field's code and each value.
    static constexpr std::string_view s_separator = "\xC0\x80";

    /// Sets what new messages carry in their header. VKTPInitialize calls it.
    static void initialize(std::uint16_t vendorId, std::uint16_t version);

    static bool isValidLength(const VKTPMessageHeader& header);
    static bool isValidCommandID(const VKTPMessageHeader& header) { return header.command <= MAX_COMMAND_ID; }
    /// Whether a body can follow this header. Complaints go to the logger, if there is one.
    static bool sanityCheckHeader(const VKTPMessageHeader& header, const JXFSharedPtr<JXFLogLogger>& logger);

    /// The number's name, or its digits when it has none.
    ///@{
    static JXFStringPtr commandToString(std::uint16_t command);
    static JXFStringPtr statusToString(int status);
    static JXFStringPtr fieldToString(unsigned field);
    ///@}

    static VKTPMessagePtr make(std::uint16_t command, int status = OES_STATUS_OK);
    VKTPMessage() { clear(); }

    /// Resets the header and the chunked flag and removes all fields. Identifier and receive code stay.
    void clear();

    std::uint16_t getCommand() const { return header_.command; }
    void setCommand(std::uint16_t command) { header_.command = command; }
    int getStatus() const { return header_.status; }
    void setStatus(int status) { header_.status = status; }
    unsigned getSessionID() const { return header_.sessionId; }
    void setSessionID(unsigned sessionId) { header_.sessionId = sessionId; }
    std::uint16_t getVersion() const { return header_.version; }
    void setVersion(std::uint16_t version) { header_.version = version; }
    std::uint16_t getVendorID() const { return header_.vendorId; }
    void setVendorID(std::uint16_t vendorId) { header_.vendorId = vendorId; }
    bool isChunked() const { return chunked_; }
    void setChunked(bool chunked) { chunked_ = chunked; }

    /// The number under which reliable messaging reports on a sent instant message; 0 until it has one.
    unsigned getMsgIdentifier() const { return identifier_; }
    void setMsgIdentifier(unsigned identifier) { identifier_ = identifier; }
    bool isMsgSequenced() const { return identifier_ != 0; }
    VKTP_RecvCode getRecvCode() const { return receiveCode_; }
    void setRecvCode(VKTP_RecvCode code) { receiveCode_ = code; }

    /// Appends the text as UTF-8; an absent text gives an empty value.
    void appendField(unsigned code, const JXFConstStringPtr& text);
    void appendField(unsigned code, std::string_view bytes);
    /// The field shares the buffer.
    void appendFieldData(unsigned code, const VKTPBufferPtr& value);
    template <class Number>
    requires std::integral<Number> || std::is_enum_v<Number>
    void appendFieldWithIntValue(unsigned code, Number value) { appendField(code, std::to_string(+value)); }
    /// Whether the packet would stay below 9000 bytes with this field; changes nothing.
    bool testAppendField(unsigned code, const JXFConstStringPtr& text) const;

    /// The first field with the code. When there is none: an empty text, an empty pointer, no bytes.
    ///@{
    JXFStringPtr getField(unsigned code) const;
    VKTPBufferPtr getFieldData(unsigned code) const;
    std::string_view getFieldBytes(unsigned code) const;
    ///@}
    bool getFieldExists(unsigned code) const { return find(code) != nullptr; }

    unsigned getNumberOfFields() const { return static_cast<unsigned>(fields_.size()); }
    unsigned getFieldBegin() const { return 0; }
    void advanceFieldPosition(unsigned& position) const { ++position; }
    /// VKTP_FLD_NONE beyond the last field.
    unsigned getFieldTypeAt(unsigned position) const {
        return position < fields_.size() ? fields_[position].code : unsigned{VKTP_FLD_NONE};
    }
    /// These throw std::out_of_range beyond the last field. Buffers are shared; views last until the next change.
    ///@{
    JXFStringPtr getFieldValueAt(unsigned position) const;
    VKTPBufferPtr getFieldDataAt(unsigned position) const { return fields_.at(position).buffer(); }
    std::string_view getFieldBytesAt(unsigned position) const { return fields_.at(position).view(); }
    void setFieldDataAt(unsigned position, const VKTPBufferPtr& value);
    ///@}

    /// Removes the first field with the code; false when there is none.
    bool deleteField(unsigned code);
    /// Renames the first such field, or all of them, and returns how many.
    unsigned renameFieldType(unsigned from, unsigned to, bool all);
    /// The list that starts at the position; not valid when none does.
    JXFSharedPtr<VKTPMessageList> getFieldList(unsigned startPosition) const;

    /// The bytes that a field takes in the binary packet.
    static unsigned fieldSize(unsigned code, std::string_view value);
    /// The size of the binary packet, header included.
    unsigned calculatePacketSize() const;
    bool buildPacket(VKTPMessagePacketBuilder& builder) const;
    /// The binary packet. An empty pointer when the body exceeds `maxBody` (0 for no limit) or 65535 bytes, or when a
    /// value holds the separator, with which it could forge fields.
    ///@{
    JXFSharedPtr<JXFBuffer<char>> makePacket(VKTPHeaderByteOrder order, unsigned maxBody) const;
    JXFSharedPtr<JXFBuffer<char>> makeNetPacket(VKTPHeaderByteOrder order, unsigned maxBody) const {
        return makePacket(order, maxBody);
    }
    ///@}
    /// Writes the packet into `size` bytes at `out`. Afterwards `size` is what the packet needs.
    bool makePacket(char* out, unsigned& size, VKTPHeaderByteOrder order) const;

    /// Takes over a received header and appends the fields of its body; `length` 0 means the header's length.
    /// In append mode the body continues the fields that the message already holds. False, with the fields before it
    /// read, at a value that has other bytes after a zero byte: such a message is to be dropped.
    bool setFromData(const VKTPMessageHeader& header, const char* data, bool appendMode,
                     const JXFSharedPtr<JXFLogLogger>& logger, unsigned length);

    /// A rendering for logs, with secret values masked. Modes other than 0 and 1 give only the first line.
    JXFStringPtr printPacket(std::uint16_t mode) const;

private:
    /// Most values are only ever read as text, so the buffer object is made when somebody asks for it.
    struct Field {
        Field(unsigned fieldCode, std::string_view value) : code(fieldCode), bytes(value) {}
        std::string_view view() const { return shared ? shared->view() : bytes; }
        const VKTPBufferPtr& buffer() const;

        unsigned code;
        std::string bytes;
        mutable VKTPBufferPtr shared;
    };

    /// Most messages have a handful of fields; room for them at once spares the vector its first few moves.
    static constexpr std::size_t s_usualFieldCount = 8;

    const Field* find(unsigned code) const;
    Field& newField(unsigned code, std::string_view bytes);
    void concatenateField(unsigned code, std::string_view value);

    VKTPMessageHeader header_;
    std::vector<Field> fields_;
    bool chunked_ = false;
    unsigned identifier_ = 0;
    VKTP_RecvCode receiveCode_ = VKTP_RECV_OK;
};
