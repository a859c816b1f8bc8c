#pragma once

#include <vector>

#include "vktp/VKTPIdentity.h"
#include "vktp/filetransfer/JXFHTTPServerInstance.h"

class VKTPConnectionListener;
class VKTPSharedFile;

class VKTP_API VKTPFileTransferServiceObserver : public virtual JXFObject {
public:
    /// Each request ends in one HTTP_MES_COMPLETED or HTTP_MES_FAILED. Refused requests have the id 0.
    virtual void onRequestStatus(unsigned requestId, JXFHTTPMessageExchangeStatus status, unsigned bytes,
                                 unsigned total) = 0;
};

/// The embedded HTTP server of direct transfers; VKTPDataXfer owns one. It listens only while a file is registered.
///
/// Each file gets a key that cannot be guessed, and whoever has its URL may use it twice, one request at a time.
/// It holds at most 64 connections at once, and closes any more as they come. It belongs to the run loop that made it.
class VKTP_API VKTPFileTransferService : public JXFHTTPServerObserver, public JXFHTTPServerDelegate {
public:
    using File = JXFSharedPtr<JXFFileDataSource>;

    VKTPFileTransferService();
    ~VKTPFileTransferService() override;

    /// Readies the listener; calling it again changes nothing.
    void Initialize();
    /// Takes the ports to try, in order, and finds the address for URLs. It does not listen yet.
    bool Startup(std::vector<std::uint16_t> ports);
    void SetObserver(JXFWeakPtr<VKTPFileTransferServiceObserver> observer) { observer_ = std::move(observer); }
    unsigned GetVersion() const { return 1; }

    /// Register a file for download, or as the storage of an upload, and give its key. An empty pointer when no port
    /// is free; the file stays registered then too. Requests for the file are reported under `requestId`.
    ///@{
    JXFStringPtr ShareFileForUser(const File& file, const VKTPIdentityPtr& local, const VKTPIdentityPtr& peer,
                                  unsigned requestId);
    JXFStringPtr AcceptFileFromUser(const File& file, const VKTPIdentityPtr& local, const VKTPIdentityPtr& peer,
                                    unsigned requestId);
    ///@}
    /// An unknown key leaves `url` as it is. Always true.
    ///@{
    bool GetDownloadURLForShortcut(const JXFStringPtr& key, JXFStringPtr& url) const;
    bool GetUploadURLForShortcut(const JXFStringPtr& key, JXFStringPtr& url) const;
    ///@}
    /// Cut off the file's requests without a report, and forget it.
    ///@{
    void StopSharingFile(const JXFStringPtr& key) { unregister(shares_, key); }
    void StopFileAccept(const JXFStringPtr& key) { unregister(accepts_, key); }
    ///@}
    /// Has nothing to do: each connection is released as soon as it ends.
    void ProcessIdleEvents() {}

    void ValidateRequest(Request request, int& status, unsigned& requestId, int& flag) override;
    void GetResourceForRequest(Request request, JXFSharedPtr<JXFDataSource>& source, unsigned requestId) override;
    void PostResourceForRequest(Request request, int& accepted, unsigned requestId) override;
    void GetContentStorageForRequest(Request request, JXFSharedPtr<JXFDataSource>& source, unsigned requestId) override;

    void OnNewRequest(Instance instance, Request request, unsigned requestId) override;
    void OnRequestProgress(unsigned requestId, JXFHTTPMessageExchangeStatus status, unsigned bytes,
                           unsigned total) override;
    void OnRequestComplete(unsigned requestId, Instance instance, int) override;
    void OnDisconnect(unsigned requestId, Instance instance) override;
    void OnReceiveRequestError(unsigned requestId, Instance instance, int) override;

private:
    /// Hands the service a connection as its listener would, for a program that makes connections of its own.
    friend struct VKTPFileTransferServiceSeam;

    using Files = std::map<JXFStringPtr, JXFSharedPtr<VKTPSharedFile>, JXFString::less>;

    JXFStringPtr add(Files& files, const JXFSharedPtr<VKTPSharedFile>& file);
    void unregister(Files& files, const JXFStringPtr& key);
    bool startListener();
    void serve(const JXFSharedPtr<JXFNetworkConnection>& connection);
    void makeURL(const Files& files, const JXFStringPtr& key, JXFStringPtr& url) const;
    static VKTPSharedFile* find(const Files& files, const Request& request);
    void BreakAssociations(unsigned requestId);
    void end(const Instance& instance, unsigned requestId, JXFHTTPMessageExchangeStatus status);

    JXFWeakPtr<VKTPFileTransferServiceObserver> observer_;
    JXFSharedPtr<VKTPConnectionListener> listener_;
    JXFStringPtr host_;
    std::vector<std::uint16_t> ports_;
    Files shares_;
    Files accepts_;
    /// Every open connection with its request's id, which is 0 until a request has been accepted.
    std::map<Instance, unsigned> instances_;
};
