#pragma once

#include <deque>
#include <optional>

#include "support/VKTPTimer.h"
#include "transport/VKTPChunkCollector.h"

class JXFNetworkConnection;

/// Carries binary packets over one TCP connection, to the login server or to a peer.
///
/// With port checks enabled, the session is up only once the server has answered one, and each change of the
/// machine's addresses checks the path again.
class VKTPRawTransport : public VKTPTransport {
public:
    /// Milliseconds.
    static constexpr std::uint16_t PORT_CHECK_TIMEOUT = 6000;
    static constexpr std::uint16_t EAT_GARBAGE_BUFFER_SIZE = 4096;
    static constexpr unsigned INPUT_BUFFER_SIZE = 50000;
    static const char* const PortCheckTimer;
    static const char* const AbandonEvent;

    VKTPRawTransport();
    ~VKTPRawTransport() override;

    /// Takes the connection, which may be connected already, and becomes its listener.
    void initialize(JXFSharedPtr<JXFNetworkConnection> connection);
    void enablePortChecks(bool enabled) { portChecksEnabled_ = enabled; }

    void beginSession(JXFError& error) override;
    void endSession() override;
    bool isConnected() const override { return portChecksEnabled_ ? portCheckPassed_ : isNetworkConnected(); }
    bool sendMessage(const VKTPMessagePtr& message) override;
    void processEvent(JXFSharedPtr<JXFEvent> event) override;
    /// Gives the connection up as lost, because it no longer carries messages. From the run loop, the session ends
    /// and the listener hears VTE_Disconnect, as for any other loss.
    void abandon();

protected:
    JXFConstStringPtr loggingName() const override { return JXFString::make("com.vktp.transport.raw"); }
    bool isNetworkConnected() const override;

private:
    struct Request {
        VKTPMessagePtr message;
        JXFSharedPtr<JXFBuffer<char>> packet;
    };

    void onConnected();
    void onConnectionFailed();
    void onConnectionBroken();
    void onDisconnected();
    void onInterfaceChanged(bool up);
    void sendPortCheck();
    void onPortCheckAnswered();
    void stopPortCheckTimer();
    void stopWatchingInterfaces();
    const char* peerName() const;

    // Writing
    int write(std::string_view bytes);
    int writeFront();
    void doWriteEvent();
    void requestFailed();

    // Reading; in VKTPRawTransportReader.cpp
    int read(char* into, std::size_t room);
    void doReadEvent();
    bool readPackets();
    bool takeHeader();
    void resynchronize(std::string_view rawHeader);
    void validateMsgLength(std::string_view body);
    void processPacket(VKTPMessageHeader header, std::string_view body);

    JXFSharedPtr<JXFNetworkConnection> connection_;
    /// Set from the connect until its loss has been reported.
    bool connected_ = false;
    /// The connection reports failures from inside `read` and `write`; we act on their result instead.
    bool insideConnectionCall_ = false;
    /// A read has failed, or the peer has sent more than we will hold.
    bool broken_ = false;

    bool portChecksEnabled_ = false;
    bool portCheckPassed_ = false;
    VKTPTimer portCheckTimer_{PortCheckTimer, VKTPTimer::once};
    bool watchingInterfaces_ = false;

    /// Written in full; the next write event confirms them.
    std::deque<VKTPMessagePtr> written_;
    /// Waiting for room in the socket; of the first, `frontOffset_` bytes are out.
    std::deque<Request> waiting_;
    std::size_t frontOffset_ = 0;
    std::size_t waitingBytes_ = 0;
    /// The first waiting message could not be written, and the end of the session reports it as lost.
    bool frontFailed_ = false;

    std::vector<char> inputBuffer_;
    /// The part of the input buffer that is not yet consumed.
    std::string_view input_;
    /// Set while its body is awaited.
    std::optional<VKTPMessageHeader> header_;
    /// Exists while a session does.
    std::optional<VKTPChunkCollector> collector_;
};
