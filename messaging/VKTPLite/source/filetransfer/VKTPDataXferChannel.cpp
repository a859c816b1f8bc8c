// A transfer under way: its reports, its watchdog and its end.

#include <array>

#include "filetransfer/VKTPStagedFile.h"
#include "http/VKTPHttpClient.h"
#include "jxf/Log/JXFLog.h"
#include "support/VKTPTimer.h"
#include "vktp/filetransfer/VKTPDataXfer.h"

const char* const VKTPDataXfer::XferChannel::TimerEventNoResponse = "VKTPDataXfer::XferChannel::TimerEventNoResponse";

namespace {

constexpr double checkPeriodSeconds = 5.0;
constexpr std::chrono::seconds noResponseLimit(15);

bool isFinal(int status) {
    return status == HTTP_MES_ABORTED || status == HTTP_MES_FAILED || status == HTTP_MES_COMPLETED;
}

template <class Value, std::size_t size>
Value lookUp(const std::array<Value, size>& table, int index, Value otherwise) {
    return index >= 0 && static_cast<std::size_t>(index) < size ? table[static_cast<std::size_t>(index)] : otherwise;
}

bool isTooLarge(JXFStream& body) {
    JXFError error;
    body.length(error);
    return error == JXFCommonErrors::FND_commonArithmeticOverflow;
}

}  // namespace

VKTPDataXfer::XferChannel::XferChannel(JXFWeakPtr<VKTPDataXfer> owner, unsigned channelId, Kind channelKind)
    : id(channelId),
      kind(channelKind),
      owner_(std::move(owner)),
      noResponseTimer_(jxfMake<JXFTimer>(this, TimerEventNoResponse, true)) {
    noResponseTimer_->setIntervalSeconds(checkPeriodSeconds);
    noResponseTimer_->start();
}

VKTPDataXfer::XferChannel::~XferChannel() {
    if (noResponseTimer_) noResponseTimer_->stop();
}

/// Lets go of everything that runs.
bool VKTPDataXfer::XferChannel::release(bool failed) {
    if (const auto timer = std::exchange(noResponseTimer_, nullptr)) timer->stop();
    if (const auto running = std::exchange(client_, nullptr)) running->cancel();
    // Once only: the application may give the same source to a new channel.
    if (const auto open = std::exchange(file, nullptr)) open->Close();
    const auto download = std::move(download_);
    // Part of a file would pass for the whole of a shorter one.
    if (!download || failed) return true;
    return download->commit();
}

void VKTPDataXfer::XferChannel::processEvent(JXFSharedPtr<JXFEvent> event) {
    const auto owner = owner_.lock();
    if (!owner) return;
    if (comesFrom(*event, client_))
        onHttpEvent(*owner, *event);
    else if (comesFrom(*event, noResponseTimer_) && JXFClock::now() - lastActivity_ >= noResponseLimit)
        owner->fileTransferError(id);
}

void VKTPDataXfer::XferChannel::onHttpEvent(VKTPDataXfer& owner, const JXFEvent& event) {
    const char* const code = event.eventCode();
    const auto response = event.eventData().dynamicCast<VHTTPResponse>();
    const bool accepted = response && response->code() == VHTTPResponse::ok;

    if (code == VKTPHttpClient::SendProgressEvent) {
        onProgress(owner, HTTP_MES_SENDING, *client_->request()->body(), event.eventParameter());
    } else if (code == VKTPHttpClient::ReceiveProgressEvent) {
        onProgress(owner, HTTP_MES_RECEIVING, *response->body(), event.eventParameter());
    } else if (code == VKTPHttpClient::ResponseEvent && !(accepted && isTooLarge(*response->body()))) {
        if (accepted) owner.updateFileTransferStatus(id, HTTP_MES_STARTED, 0, 0);
    } else if (code == VKTPHttpClient::SuccessEvent && accepted && !(downloadBody_ && downloadBody_->endsShort())) {
        // A shorter body, as from a connection that closed early, is not the file whose size the application was told.
        owner.updateFileTransferStatus(id, HTTP_MES_COMPLETED, 0, 0);
    } else {
        owner.updateFileTransferStatus(id, HTTP_MES_FAILED, 0, 0);
        owner.fileTransferError(id);
    }
}

void VKTPDataXfer::XferChannel::onProgress(VKTPDataXfer& owner, JXFHTTPMessageExchangeStatus status, JXFStream& body,
                                           unsigned bytes) {
    // A body of unknown length gives no reports, but it is not silent.
    lastActivity_ = JXFClock::now();
    JXFError error;
    if (const int length = body.length(error); !error.failed() && length >= 0)
        owner.updateFileTransferStatus(id, status, bytes, static_cast<unsigned>(length));
}

void VKTPDataXfer::updateFileTransferStatus(unsigned channelId, int exchangeStatus, unsigned bytes, unsigned total) {
    const auto channel = GetXferChannel(channelId);
    if (!channel) return;
    const bool placed = !isFinal(exchangeStatus) || channel->release(exchangeStatus != HTTP_MES_COMPLETED);
    if (!placed) exchangeStatus = HTTP_MES_FAILED;
    channel->lastActivity_ = JXFClock::now();

    const auto observer = observer_.lock();
    if (!observer) return;
    if (exchangeStatus == HTTP_MES_SENDING || exchangeStatus == HTTP_MES_RECEIVING) {
        JXF_LOG_DEBUG(logger_, "DataXfer: %s %u of %u bytes", exchangeStatus == HTTP_MES_SENDING ? "sent" : "received",
                      bytes, total);
    }
    observer->onXferStatus(channelId, MapJXFHTTPMessageStatus(exchangeStatus), bytes, total, channel->context);
    if (!placed) fileTransferError(channelId);
}

void VKTPDataXfer::fileTransferError(unsigned channelId) {
    const auto channel = GetXferChannel(channelId);
    if (!channel) return;
    channel->release(true);
    if (const auto observer = observer_.lock()) observer->onXferError(channelId, VKTPDataXferObserver::transferError);
}

JXFSharedPtr<VKTPDataXfer::XferChannel> VKTPDataXfer::GetXferChannel(unsigned channelId) const {
    const auto entry = channels_.find(channelId);
    return entry == channels_.end() ? nullptr : entry->second;
}

bool VKTPDataXfer::CloseChannel(unsigned channelId) {
    const auto entry = channels_.extract(channelId);
    if (!entry) return true;
    if (const auto served = entry.mapped().dynamicCast<XferServerChannel>()) {
        fileService_->StopSharingFile(served->key);
        fileService_->StopFileAccept(served->key);
    }
    // A download that has not completed is not the file.
    entry.mapped()->release(true);
    return true;
}

bool VKTPDataXfer::Cancel(unsigned channelId) {
    if (const auto channel = GetXferChannel(channelId)) channel->state = XferChannel::cancelled;
    return CloseChannel(channelId);
}

void VKTPDataXfer::Shutdown() {
    while (!channels_.empty()) CloseChannel(channels_.begin()->first);
}

XFER_STATUS VKTPDataXfer::MapJXFHTTPMessageStatus(int exchangeStatus) {
    constexpr std::array statuses{XFER_STARTED, XFER_SENDING, XFER_RECEIVING,
                                  XFER_ABORTED, XFER_FAILED,  XFER_COMPLETED};
    return lookUp(statuses, exchangeStatus, XFER_FAILED);
}

int VKTPDataXfer::MapXferStatus(XFER_STATUS status) {
    constexpr std::array statuses{HTTP_MES_STARTED,   HTTP_MES_SENDING, HTTP_MES_SENDING, HTTP_MES_RECEIVING,
                                  HTTP_MES_COMPLETED, HTTP_MES_FAILED,  HTTP_MES_ABORTED};
    return lookUp(statuses, status, HTTP_MES_COMPLETED);
}
