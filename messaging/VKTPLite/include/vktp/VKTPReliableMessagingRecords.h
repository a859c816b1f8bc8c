// How the application tunes and inspects reliable messaging.
#pragma once

#include "vktp/VKTPTypes.h"

enum VKTP_RMNotificationType : std::int32_t {
    /// An instant message was sent again as often as allowed and still has no acknowledgement.
    VKTP_RM_NO_ACK = 0,
};

/// Times are in seconds. The record checks nothing; reliable messaging does when it applies one.
class VKTP_API VKTPReliableMessagingSettings : public virtual JXFObject {
public:
    bool enable() const { return enable_; }
    void enable(bool value) { enable_ = value; }
    /// How long a message waits for its acknowledgement before it is sent again.
    unsigned sendTimeOut() const { return sendTimeOut_; }
    void sendTimeOut(unsigned value) { sendTimeOut_ = value; }
    /// How long after the last resend the application is told that no acknowledgement came.
    unsigned uiRetriesTimeOut() const { return uiRetriesTimeOut_; }
    void uiRetriesTimeOut(unsigned value) { uiRetriesTimeOut_ = value; }
    /// How long a received message waits for the missing ones in front of it; must exceed `sendTimeOut`.
    unsigned giveUpTimeOut() const { return giveUpTimeOut_; }
    void giveUpTimeOut(unsigned value) { giveUpTimeOut_ = value; }
    /// How long unacknowledged messages are kept for the user's next logon.
    unsigned logOutTimeOut() const { return logOutTimeOut_; }
    void logOutTimeOut(unsigned value) { logOutTimeOut_ = value; }
    unsigned numberRetries() const { return numberRetries_; }
    void numberRetries(unsigned value) { numberRetries_ = value; }
    unsigned minSizeReceiveQueue() const { return minSizeReceiveQueue_; }
    void minSizeReceiveQueue(unsigned value) { minSizeReceiveQueue_ = value; }
    unsigned maxSizeReceiveQueue() const { return maxSizeReceiveQueue_; }
    void maxSizeReceiveQueue(unsigned value) { maxSizeReceiveQueue_ = value; }
    /// Whether unacknowledged messages are reported.
    bool showUIRetries() const { return showUIRetries_; }
    void showUIRetries(bool value) { showUIRetries_ = value; }
    /// Whether messages get the receive codes VKTP_RECV_GIVE_UP and VKTP_RECV_OUT_OF_RANGE.
    bool showUIGiveUp() const { return showUIGiveUp_; }
    void showUIGiveUp(bool value) { showUIGiveUp_ = value; }
    bool showUIOutOfRange() const { return showUIOutOfRange_; }
    void showUIOutOfRange(bool value) { showUIOutOfRange_ = value; }
    bool enableAddResendField() const { return enableAddResendField_; }
    void enableAddResendField(bool value) { enableAddResendField_ = value; }
    /// Stops the reports after so many failures in a row, until so many acknowledgements in a row have come.
    bool enableMinimizeTooManyRetriesWarning() const { return enableMinimizeTooManyRetriesWarning_; }
    void enableMinimizeTooManyRetriesWarning(bool value) { enableMinimizeTooManyRetriesWarning_ = value; }
    unsigned numberOfUIRetriesFailure() const { return numberOfUIRetriesFailure_; }
    void numberOfUIRetriesFailure(unsigned value) { numberOfUIRetriesFailure_ = value; }
    unsigned numberOfUIRetriesSuccess() const { return numberOfUIRetriesSuccess_; }
    void numberOfUIRetriesSuccess(unsigned value) { numberOfUIRetriesSuccess_ = value; }
    /// Despite its name, user names are matched without case when this is *off*.
    bool enableCaseInsensitiveMatching() const { return enableCaseInsensitiveMatching_; }
    void enableCaseInsensitiveMatching(bool value) { enableCaseInsensitiveMatching_ = value; }

private:
    bool enable_ = true;
    unsigned sendTimeOut_ = 4;
    unsigned uiRetriesTimeOut_ = 30;
    unsigned giveUpTimeOut_ = 5;
    unsigned logOutTimeOut_ = 15;
    unsigned numberRetries_ = 1;
    unsigned minSizeReceiveQueue_ = 10;
    unsigned maxSizeReceiveQueue_ = 30;
    bool showUIRetries_ = true;
    bool showUIGiveUp_ = true;
    bool showUIOutOfRange_ = true;
    bool enableAddResendField_ = true;
    bool enableMinimizeTooManyRetriesWarning_ = false;
    unsigned numberOfUIRetriesFailure_ = 2;
    unsigned numberOfUIRetriesSuccess_ = 10;
    bool enableCaseInsensitiveMatching_ = true;
};

/// Counters as decimal text, absent until set. N counts plain messages, R sequenced ones and Ack acknowledgements;
/// P2P is direct traffic; Orig is a first transmission and Resend a repeated one.
class VKTP_API VKTPReliableMessagingStats : public virtual JXFObject {
public:
    const JXFStringPtr& sentNMsgP2P() const { return sentNMsgP2P_; }
    void sentNMsgP2P(const JXFStringPtr& text) { sentNMsgP2P_ = text; }
    const JXFStringPtr& sendNMsgServer() const { return sendNMsgServer_; }
    void sendNMsgServer(const JXFStringPtr& text) { sendNMsgServer_ = text; }
    const JXFStringPtr& sendRMsgP2POrig() const { return sendRMsgP2POrig_; }
    void sendRMsgP2POrig(const JXFStringPtr& text) { sendRMsgP2POrig_ = text; }
    const JXFStringPtr& sendRMsgP2PResend() const { return sendRMsgP2PResend_; }
    void sendRMsgP2PResend(const JXFStringPtr& text) { sendRMsgP2PResend_ = text; }
    const JXFStringPtr& sendRMsgServerOrig() const { return sendRMsgServerOrig_; }
    void sendRMsgServerOrig(const JXFStringPtr& text) { sendRMsgServerOrig_ = text; }
    const JXFStringPtr& sendRMsgServerResend() const { return sendRMsgServerResend_; }
    void sendRMsgServerResend(const JXFStringPtr& text) { sendRMsgServerResend_ = text; }
    const JXFStringPtr& rcvdErrors() const { return rcvdErrors_; }
    void rcvdErrors(const JXFStringPtr& text) { rcvdErrors_ = text; }
    const JXFStringPtr& rcvdNMsgP2P() const { return rcvdNMsgP2P_; }
    void rcvdNMsgP2P(const JXFStringPtr& text) { rcvdNMsgP2P_ = text; }
    const JXFStringPtr& rcvdNMsgServer() const { return rcvdNMsgServer_; }
    void rcvdNMsgServer(const JXFStringPtr& text) { rcvdNMsgServer_ = text; }
    const JXFStringPtr& rcvdRMsgP2POrig() const { return rcvdRMsgP2POrig_; }
    void rcvdRMsgP2POrig(const JXFStringPtr& text) { rcvdRMsgP2POrig_ = text; }
    const JXFStringPtr& rcvdRMsgP2PResend() const { return rcvdRMsgP2PResend_; }
    void rcvdRMsgP2PResend(const JXFStringPtr& text) { rcvdRMsgP2PResend_ = text; }
    const JXFStringPtr& rcvdRMsgServerOrig() const { return rcvdRMsgServerOrig_; }
    void rcvdRMsgServerOrig(const JXFStringPtr& text) { rcvdRMsgServerOrig_ = text; }
    const JXFStringPtr& rcvdRMsgServerResend() const { return rcvdRMsgServerResend_; }
    void rcvdRMsgServerResend(const JXFStringPtr& text) { rcvdRMsgServerResend_ = text; }
    const JXFStringPtr& rcvdAckP2POrig() const { return rcvdAckP2POrig_; }
    void rcvdAckP2POrig(const JXFStringPtr& text) { rcvdAckP2POrig_ = text; }
    const JXFStringPtr& rcvdAckP2PResend() const { return rcvdAckP2PResend_; }
    void rcvdAckP2PResend(const JXFStringPtr& text) { rcvdAckP2PResend_ = text; }
    const JXFStringPtr& rcvdAckServerOrig() const { return rcvdAckServerOrig_; }
    void rcvdAckServerOrig(const JXFStringPtr& text) { rcvdAckServerOrig_ = text; }
    const JXFStringPtr& rcvdAckServerResend() const { return rcvdAckServerResend_; }
    void rcvdAckServerResend(const JXFStringPtr& text) { rcvdAckServerResend_ = text; }

private:
    JXFStringPtr sentNMsgP2P_;
    JXFStringPtr sendNMsgServer_;
    JXFStringPtr sendRMsgP2POrig_;
    JXFStringPtr sendRMsgP2PResend_;
    JXFStringPtr sendRMsgServerOrig_;
    JXFStringPtr sendRMsgServerResend_;
    JXFStringPtr rcvdErrors_;
    JXFStringPtr rcvdNMsgP2P_;
    JXFStringPtr rcvdNMsgServer_;
    JXFStringPtr rcvdRMsgP2POrig_;
    JXFStringPtr rcvdRMsgP2PResend_;
    JXFStringPtr rcvdRMsgServerOrig_;
    JXFStringPtr rcvdRMsgServerResend_;
    JXFStringPtr rcvdAckP2POrig_;
    JXFStringPtr rcvdAckP2PResend_;
    JXFStringPtr rcvdAckServerOrig_;
    JXFStringPtr rcvdAckServerResend_;
};
