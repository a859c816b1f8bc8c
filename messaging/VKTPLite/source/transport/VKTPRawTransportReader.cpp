// The receiving side: framing, the checks of each packet, and recovery from garbage.

#include <algorithm>
#include <cstring>

#include "codec/VKTPWireFormat.h"
#include "jxf/Network/JXFNetworkConnection.h"
#include "jxf/Util/JXFUtilities.h"
#include "support/VKTPLogging.h"
#include "transport/VKTPRawTransport.h"

#define FRAMING_COMPLAINT(...) JXF_LOG_ERROR(logger_, "Transport protocol: (VKTPRawTransport) " __VA_ARGS__)

namespace {

constexpr std::string_view signature = "VKTP";
constexpr std::size_t garbageScoopSize = 1024;
/// A flood of garbage must not hold the run loop; what is left fails the next header check.
constexpr int mostGarbageReads = 256;

/// Whether the bytes hold a signature, or end in the beginning of one.
bool isTailVKTP(std::string_view bytes) {
    return bytes.find(signature) != bytes.npos || bytes.ends_with("V") || bytes.ends_with("VK") ||
           bytes.ends_with("VKT");
}

bool isTailNulls(std::string_view bytes) { return bytes.find_first_not_of('\0') == bytes.npos; }

std::string hexDump(std::string_view bytes) {
    return std::string(
        JXFHexDump::toText(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()))
            ->view());
}

}  // namespace

int VKTPRawTransport::read(char* into, std::size_t room) {
    insideConnectionCall_ = true;
    const int count = connection_->read(into, static_cast<int>(room));
    insideConnectionCall_ = false;
    if (count < 0) broken_ = true;
    return count;
}

// One read for each event: the connection announces what is left, and timers get their turn in between.
void VKTPRawTransport::doReadEvent() {
    readPackets();
    if (broken_) onDisconnected();
}

/// Reads once and delivers the packets that are then complete. False when nothing came.
bool VKTPRawTransport::readPackets() {
    if (!collector_ || broken_) return false;
    const std::size_t kept = input_.size();
    if (kept != 0) std::memmove(inputBuffer_.data(), input_.data(), kept);
    const int count = read(inputBuffer_.data() + kept, inputBuffer_.size() - kept);
    input_ = {inputBuffer_.data(), kept + static_cast<std::size_t>(std::max(count, 0))};

    while (!broken_ && (header_ || takeHeader()) && input_.size() >= header_->length) {
        const VKTPMessageHeader header = *std::exchange(header_, std::nullopt);
        const std::string_view body = input_.substr(0, header.length);
        input_.remove_prefix(header.length);
        if (isPacketGood()) validateMsgLength(body);
        countPacket();
        processPacket(header, body);
    }
    return count > 0;
}

/// False when no body follows yet. A header with a complaint that leaves the framing intact still has its body read.
bool VKTPRawTransport::takeHeader() {
    if (input_.size() < VKTPMessage::s_headerSize) return false;
    const std::string_view rawHeader = input_.substr(0, VKTPMessage::s_headerSize);
    input_.remove_prefix(rawHeader.size());
    countHeader();

    const VKTPMessageHeader header = readHeader(rawHeader);
    if (!VKTPMessage::sanityCheckHeader(header, logger_)) {
        resynchronize(rawHeader);
        return false;
    }
    if (!VKTPMessage::isValidLength(header)) {
        countComplaint(VKTP_InvalidLengths);
        FRAMING_COMPLAINT("VKTP message header length (%d) is invalid.", header.length);
    } else if (!VKTPMessage::isValidCommandID(header)) {
        countComplaint(VKTP_InvalidCommands);
        FRAMING_COMPLAINT("VKTP message header command ID (%d) is invalid.", header.command);
    }
    header_ = header;
    return true;
}

/// Discards everything that has arrived, in the hope that the next bytes begin a packet.
void VKTPRawTransport::resynchronize(std::string_view rawHeader) {
    const std::size_t offset = rawHeader.find(signature);
    if (offset != 0 && offset != rawHeader.npos) {
        countComplaint(VKTP_BytesBeforeSignature);
        FRAMING_COMPLAINT("found %zu bytes in front of VKTP header.", offset);
    } else {
        countComplaint(VKTP_MissingSignatures);
        FRAMING_COMPLAINT("VKTP message header is invalid.");
    }
    countPacket();

    const std::string garbage = maskUnframed(std::string(rawHeader).append(input_.substr(0, garbageScoopSize)));
    const std::string scoop = garbage.substr(rawHeader.size());
    JXF_LOG_ERROR(logger_, "Dumping Invalid VKTP message header and a scoop of garbage right after it...");
    JXF_LOG_ERROR(logger_, "<header>\n%s", hexDump(garbage.substr(0, rawHeader.size())).c_str());
    if (scoop.empty())
        JXF_LOG_ERROR(logger_, "<No Payload>");
    else
        JXF_LOG_ERROR(logger_, "<payload> (%zu bytes)\n%s", scoop.size(), hexDump(scoop).c_str());

    input_ = {};
    for (int reads = 0; reads < mostGarbageReads; ++reads) {
        if (read(inputBuffer_.data(), EAT_GARBAGE_BUFFER_SIZE) != EAT_GARBAGE_BUFFER_SIZE) break;
    }
}

/// Complains about bytes behind the last complete field. One trailing zero is normal.
void VKTPRawTransport::validateMsgLength(std::string_view body) {
    std::string_view gap = body;
    while (takeField(gap)) continue;
    if (gap.size() <= 1 && isTailNulls(gap)) return;

    const auto complain = [&](VKTPReceiveCounter counter, const char* finding) {
        countComplaint(counter);
        FRAMING_COMPLAINT("VKTP message header length > parsed payload length by %zu bytes; %s", gap.size(), finding);
    };
    if (isTailNulls(gap))
        complain(VKTP_GapsOfZeros, "gap contains all NULLs");
    else if (isTailVKTP(gap))
        complain(VKTP_GapsWithSignature, "gap contains partial VKTP signature");
    else
        complain(VKTP_UnknownGaps, "gap contents unknown");
}

void VKTPRawTransport::processPacket(VKTPMessageHeader header, std::string_view body) {
    if (body.ends_with('\0')) {
        body.remove_suffix(1);
        --header.length;
    }
    const auto whole = collector_->collect(header, body, *this);
    if (collector_->overflowed()) {
        FRAMING_COMPLAINT("unfinished messages exceed %zu bytes.", VKTPChunkCollector::capacity);
        broken_ = true;
    }
    if (!whole) return;

    const auto message = jxfMake<VKTPMessage>();
    if (!message->setFromData(header, whole->data(), false, logger_, static_cast<unsigned>(whole->size()))) {
        FRAMING_COMPLAINT("a field of a %u has bytes after a zero byte; dropped.", unsigned{header.command});
        return;
    }
    logMessage(header, *whole, false);
    setSessionID(header.sessionId);
    if (header.command == OES_SEND_PORT_CHECK && portChecksEnabled_)
        onPortCheckAnswered();
    else
        postEvent(VTE_PacketReceived, message, 0);
}
