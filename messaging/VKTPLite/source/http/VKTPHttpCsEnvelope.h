// The XML texts of the HTTP client/server channel:
//
//     <Session Payload="yes" Channel="ClientPost" ... ><Vktp Command="6" ... >14^$hello^$</Vktp></Session>
//
// They are written by hand, since the server expects exactly this layout: a blank behind every attribute.
#pragma once

#include <string>

#include "vktp/VKTPMessage.h"

/// Writes a message as a "Vktp" element. Sizes are those of the binary packet, however long the escaped text gets.
class VKTPHttpCsPacketBuilder : public VKTPMessagePacketBuilder {
public:
    enum Secrets { written, masked };

    /// `maximumSize` 0 means no limit.
    VKTPHttpCsPacketBuilder(std::string& out, unsigned maximumSize, Secrets secrets = written)
        : out_(out), maximumSize_(maximumSize), secrets_(secrets) {}

    unsigned writeHeader(const VKTPMessageHeader& header) override;
    unsigned writeField(unsigned code, const VKTPBufferPtr& value) override;
    /// Refuses a value that holds the field separator, with which it could forge fields.
    unsigned writeFieldBytes(unsigned code, std::string_view value) override;
    void finish() override { out_ += "</Vktp>"; }

private:
    bool grow(unsigned size);

    std::string& out_;
    unsigned maximumSize_;
    Secrets secrets_;
    unsigned size_ = 0;
};

/// The field bytes that the text of a "Vktp" element stands for.
std::string unescapeFields(std::string_view text);

/// What the envelopes of one transport carry besides their messages.
class VKTPHttpCsSession {
public:
    static constexpr std::string_view postChannel = "ClientPost";
    static constexpr std::string_view getChannel = "ServerPost";
    static constexpr std::string_view endTag = "</Session>";

    /// Makes a new secret.
    void begin();
    /// Forgets the secret and the id; the counter and the server's sequence number live on.
    void end();

    /// The start tag for a message. Each envelope uses up one value of the counter.
    std::string startPacket(const VKTPMessage& message);
    /// The whole envelope of a long poll; empty while the session is not yet established.
    std::string makePoll();

    /// A start tag without the values that let somebody else speak for this session.
    static std::string maskStartTag(std::string_view envelope);

    /// Absent until the server has named the session.
    JXFStringPtr id;
    int serverSeqno = -1;

private:
    std::string takeCounter();
    std::string clientHash(const std::string& counter, std::string_view channel) const;

    std::string secret_;
    unsigned counter_ = 0;
};
