// Moving files between two users; docs/file-transfer.md shows the steps.
#pragma once

#include "jxf/Events/JXFTimer.h"
#include "jxf/Util/JXFClock.h"
#include "vktp/filetransfer/VKTPFileTransferService.h"

class JXFLogLogger;
class VHTTPRequest;
class VHTTPURL;
class VKTPHttpClient;
class VKTPService;
class VKTPStagedFile;

enum DATAXFER_DIRECTION : int { DATAXFER_SEND, DATAXFER_RECEIVE };

enum DATAXFER_TYPE : int {
    /// The sender shares the file, and the receiver downloads it.
    DATAXFER_DIRECT_GET = 1,
    /// The receiver accepts the file, and the sender uploads it.
    DATAXFER_DIRECT_POST = 2,
    /// The sender uploads to the relay server, and the receiver downloads from it.
    DATAXFER_RELAY = 3,
};

/// The library itself never reports XFER_WAITING and XFER_ABORTED.
enum XFER_STATUS : int {
    XFER_STARTED,
    XFER_WAITING,
    XFER_SENDING,
    XFER_RECEIVING,
    XFER_COMPLETED,
    XFER_FAILED,
    XFER_ABORTED,
};

/// Called on the engine's run loop; it may close the channel from either call.
class VKTP_API VKTPDataXferObserver : public virtual JXFObject {
public:
    static constexpr int transferError = 0xFFF0000;

    /// `bytes` and `total` come with XFER_SENDING and XFER_RECEIVING. `context` is what the channel was started with.
    virtual void onXferStatus(unsigned channelId, XFER_STATUS status, unsigned bytes, unsigned total,
                              JXFStringPtr context) = 0;
    /// After XFER_FAILED on the side that made the request, and on either side after 15 to 20 seconds of silence.
    virtual void onXferError(unsigned channelId, int code) = 0;
};

/// Moves one file of less than 2 GiB for each channel. It never retries, and keeps a channel until the application
/// closes it. The two applications exchange type and URL in messages of their own. It belongs to the service's run
/// loop.
class VKTP_API VKTPDataXfer : public virtual JXFObject {
public:
    using File = JXFSharedPtr<JXFFileDataSource>;

    class VKTP_API XferChannel : public JXFEventListener {
    public:
        static const char* const TimerEventNoResponse;
        enum Kind { server = 1, client = 2 };
        enum State { active = 1, cancelled = 2 };

        XferChannel(JXFWeakPtr<VKTPDataXfer> owner, unsigned channelId, Kind channelKind);
        ~XferChannel() override;

        void processEvent(JXFSharedPtr<JXFEvent> event) override;

        const unsigned id;
        const Kind kind;
        State state = active;
        /// The two texts given to `SendFile` or `GetFile`, in their order there.
        JXFStringPtr firstText;
        JXFStringPtr secondText;
        JXFStringPtr context;
        JXFStringPtr token;
        JXFStringPtr displayName;
        /// Set while this side writes the file, or uploads it.
        File file;

    private:
        friend class VKTPDataXfer;

        void onHttpEvent(VKTPDataXfer& owner, const JXFEvent& event);
        void onProgress(VKTPDataXfer& owner, JXFHTTPMessageExchangeStatus status, JXFStream& body, unsigned bytes);
        /// Puts a download that has arrived whole in place, or removes what a failed one wrote. False when a whole
        /// download could not be put in place.
        bool release(bool failed);

        JXFWeakPtr<VKTPDataXfer> owner_;
        std::unique_ptr<VKTPStagedFile> download_;
        JXFSharedPtr<VKTPDataSourceStream> downloadBody_;
        JXFSharedPtr<VKTPHttpClient> client_;
        JXFSharedPtr<JXFTimer> noResponseTimer_;
        JXFClock::time_point lastActivity_ = JXFClock::now();
    };

    /// A channel that the embedded server serves.
    class VKTP_API XferServerChannel : public XferChannel {
    public:
        XferServerChannel(JXFWeakPtr<VKTPDataXfer> owner, unsigned channelId)
            : XferChannel(std::move(owner), channelId, server) {}

        /// False for a channel that accepts its file.
        bool sharing = false;
        JXFStringPtr key;
    };

    VKTPDataXfer();
    ~VKTPDataXfer() override;

    /// Needed before any transfer. It takes the file-sharing ports from the service's configuration.
    void Initialize(const JXFWeakPtr<VKTPService>& service);
    void SetObserver(JXFWeakPtr<VKTPDataXferObserver> observer) { observer_ = std::move(observer); }
    /// Close every channel.
    ///@{
    void Shutdown();
    void Cleanup() { Shutdown(); }
    ///@}

    /// Direct, in the direction that the peer connection has proved to work; else the relay, and then a peer
    /// connection is offered for the next time. False for an invalid direction.
    bool GetXferType(const VKTPIdentityPtr& local, const VKTPIdentityPtr& peer, DATAXFER_DIRECTION direction,
                     DATAXFER_TYPE& type) const;
    /// These block while the relay's name is looked up, and give an empty text when that fails.
    ///@{
    JXFStringPtr generateRelayServerUrl(const JXFConstStringPtr& sender, const JXFConstStringPtr& receiver,
                                        const JXFConstStringPtr& token) const;
    JXFStringPtr getRelayServerIPAddress() const;
    ///@}

    /// Shares the file and gives its URL in `outUrl` (DATAXFER_DIRECT_GET), or uploads it to `url`.
    /// The login cookies go only to the configured relay.
    bool SendFile(const VKTPIdentityPtr& local, const VKTPIdentityPtr& peer, DATAXFER_TYPE type,
                  const JXFConstStringPtr& text1, const JXFConstStringPtr& url, const File& file, JXFStringPtr& outUrl,
                  unsigned& channelId, const JXFStringPtr& context, JXFError& error);
    /// Accepts the file and gives its URL in `outUrl` (DATAXFER_DIRECT_POST), or downloads it from `url`.
    /// The file arrives beside its target, which it replaces once it is whole; until then the target stays as it was.
    /// Either way, a body that runs past the size that the file was given with `SetSize` fails at once.
    bool GetFile(const VKTPIdentityPtr& local, const VKTPIdentityPtr& peer, DATAXFER_TYPE type,
                 const JXFConstStringPtr& url, const JXFConstStringPtr& text2, const File& file, JXFStringPtr& outUrl,
                 unsigned& channelId, const JXFStringPtr& context, JXFError& error);

    /// An empty pointer for an unknown id.
    JXFSharedPtr<XferChannel> GetXferChannel(unsigned channelId) const;
    /// Stop the transfer, close its file and forget the channel; nothing more is reported. Always true.
    ///@{
    bool CloseChannel(unsigned channelId);
    bool Cancel(unsigned channelId);
    ///@}
    /// Uses up the next channel id; the first is 100.
    unsigned GetNextCookie() { return nextChannelId_++; }

    /// For the channels and the embedded server.
    ///@{
    void updateFileTransferStatus(unsigned channelId, int exchangeStatus, unsigned bytes, unsigned total);
    void fileTransferError(unsigned channelId);
    ///@}

    static XFER_STATUS MapJXFHTTPMessageStatus(int exchangeStatus);
    static int MapXferStatus(XFER_STATUS status);
    static bool IsValidValue(DATAXFER_DIRECTION value) { return value == DATAXFER_SEND || value == DATAXFER_RECEIVE; }
    static bool IsValidValue(DATAXFER_TYPE value) { return value >= DATAXFER_DIRECT_GET && value <= DATAXFER_RELAY; }

private:
    struct Order;

    bool start(const Order& order, JXFStringPtr& outUrl, unsigned& channelId, JXFError& error);
    void startServing(const Order& order, const JXFSharedPtr<XferServerChannel>& channel, JXFStringPtr& outUrl,
                      JXFError& error);
    void startRequest(const Order& order, const JXFSharedPtr<XferChannel>& channel, JXFError& error);
    JXFSharedPtr<VHTTPURL> prepareRequest(const Order& order, XferChannel& channel, JXFError& error) const;
    std::vector<JXFStringPtr> relayAddresses() const;
    bool isRelay(const VKTPService& service, const JXFString& host) const;
    void setRequestCookies(const VKTPService& service, VHTTPRequest& request) const;

    JXFSharedPtr<JXFLogLogger> logger_;
    JXFWeakPtr<VKTPService> service_;
    JXFWeakPtr<VKTPDataXferObserver> observer_;
    JXFSharedPtr<VKTPFileTransferService> fileService_;
    JXFSharedPtr<VKTPFileTransferServiceObserver> fileServiceObserver_;
    std::map<unsigned, JXFSharedPtr<XferChannel>> channels_;
    unsigned nextChannelId_ = 100;
};
