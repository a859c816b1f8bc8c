#include "vktp/filetransfer/VKTPFileTransferService.h"

#include <algorithm>
#include <ctime>

#include "direct/VKTPConnectionListener.h"
#include "filetransfer/VKTPStagedFile.h"
#include "jxf/Network/JXFNetUtil.h"
#include "jxf/Network/JXFTCPConnection.h"
#include "support/VKTPText.h"

/// One file that is shared or accepted.
class VKTPSharedFile : public virtual JXFObject {
public:
    using Request = JXFSharedPtr<JXFHTTPRequest>;

    VKTPSharedFile(JXFSharedPtr<JXFFileDataSource> file, const VKTPIdentityPtr& local, unsigned id)
        : source(std::move(file)), key(makeKey(*source, local)), requestId(id) {}

    /// A request that has its use already is validated a second time when it is an upload.
    bool admits(const Request& request) const {
        const bool busy = source->IsOpen() || (upload_ && upload_->storage()->IsOpen());
        return user_ == JXFWeakPtr<JXFHTTPRequest>(request) || (remainingUses_ > 0 && !busy);
    }

    /// The source, or an empty pointer when its uses are spent.
    JXFSharedPtr<JXFDataSource> useOne(const Request& request) {
        if (remainingUses_ == 0) return nullptr;
        --remainingUses_;
        user_ = request;
        return source;
    }

    /// Where an upload goes until it is whole, or an empty pointer when the uses are spent.
    JXFSharedPtr<JXFDataSource> storeOne(const Request& request) {
        upload_.reset();
        if (!useOne(request)) return nullptr;
        upload_ = std::make_unique<VKTPStagedFile>(source);
        return upload_->storage();
    }

    /// Puts the upload that the request has stored in the source's place; false when that fails.
    bool placeUpload(const Request& request) {
        const auto upload = std::move(upload_);
        return upload && user_ == JXFWeakPtr<JXFHTTPRequest>(request) && upload->commit();
    }

    void dropUpload() { upload_.reset(); }

    const JXFSharedPtr<JXFFileDataSource> source;
    const JXFStringPtr key;
    const unsigned requestId;

private:
    // HTTP tells us nothing of who is asking, so knowing the key is what makes somebody the peer.
    static JXFStringPtr makeKey(const JXFFileDataSource& file, const VKTPIdentityPtr& local) {
        constexpr std::size_t digitsOf128Bits = 32;
        std::string name = JXFPath(JXFString::make(file.GetFilename())).getName()->c_str();
        std::replace(name.begin(), name.end(), '\\', '/');
        return JXFString::make(std::string("Palaver.") + (local ? utf8(local->username()) : "") + '.' +
                               std::to_string(std::time(nullptr)) + '.' +
                               unguessableText("0123456789abcdef", digitsOf128Bits) + '.' + name);
    }

    int remainingUses_ = 2;
    JXFWeakPtr<JXFHTTPRequest> user_;
    std::unique_ptr<VKTPStagedFile> upload_;
};

namespace {

/// Far more than the requests that the files can take at once: each takes one at a time.
constexpr std::size_t largestConnectionCount = 64;

}  // namespace

VKTPFileTransferService::VKTPFileTransferService() : host_(JXFString::make("127.0.0.1")) {}

VKTPFileTransferService::~VKTPFileTransferService() {
    if (listener_) listener_->stop();
    for (const auto& [instance, requestId] : instances_) instance->Disconnect();
}

void VKTPFileTransferService::Initialize() {
    if (listener_) return;
    listener_ = jxfMake<VKTPConnectionListener>();
    listener_->setAcceptor([this](const auto& connection) { serve(connection); }, this);
}

bool VKTPFileTransferService::Startup(std::vector<std::uint16_t> ports) {
    Initialize();
    ports_ = std::move(ports);
    JXFError error;
    JXFIPAddress address;
    address.fromString(JXFNetUtil::getLocalIP4Addresses(0, error), error);
    host_ = error.failed() ? JXFString::make("127.0.0.1") : address.asString(false);
    return true;
}

bool VKTPFileTransferService::startListener() {
    Initialize();
    return listener_->isListening() ||
           std::any_of(ports_.begin(), ports_.end(), [this](std::uint16_t port) { return listener_->start(port); });
}

JXFStringPtr VKTPFileTransferService::ShareFileForUser(const File& file, const VKTPIdentityPtr& local,
                                                       const VKTPIdentityPtr&, unsigned requestId) {
    return file ? add(shares_, jxfMake<VKTPSharedFile>(file, local, requestId)) : nullptr;
}

JXFStringPtr VKTPFileTransferService::AcceptFileFromUser(const File& file, const VKTPIdentityPtr& local,
                                                         const VKTPIdentityPtr&, unsigned requestId) {
    return file ? add(accepts_, jxfMake<VKTPSharedFile>(file, local, requestId)) : nullptr;
}

JXFStringPtr VKTPFileTransferService::add(Files& files, const JXFSharedPtr<VKTPSharedFile>& file) {
    // Registered whether or not a port is free; the listener stays up while any file is.
    files[file->key] = file;
    return startListener() ? JXFString::make(file->key) : nullptr;
}

void VKTPFileTransferService::unregister(Files& files, const JXFStringPtr& key) {
    if (const auto entry = files.extract(JXFString::make(key))) BreakAssociations(entry.mapped()->requestId);
    if (!listener_ || !shares_.empty() || !accepts_.empty()) return;
    listener_->stop();
    BreakAssociations(0);  // whoever has connected without asking for anything
}

void VKTPFileTransferService::BreakAssociations(unsigned requestId) {
    std::erase_if(instances_, [requestId](const auto& entry) {
        if (entry.second == requestId) entry.first->Disconnect();
        return entry.second == requestId;
    });
}

bool VKTPFileTransferService::GetDownloadURLForShortcut(const JXFStringPtr& key, JXFStringPtr& url) const {
    makeURL(shares_, key, url);
    return true;
}

bool VKTPFileTransferService::GetUploadURLForShortcut(const JXFStringPtr& key, JXFStringPtr& url) const {
    makeURL(accepts_, key, url);
    return true;
}

void VKTPFileTransferService::makeURL(const Files& files, const JXFStringPtr& key, JXFStringPtr& url) const {
    if (!key || !files.contains(key)) return;
    url = JXFString::make("http://") + JXFTCPConnection::createConnectionString(host_, listener_->port()) +
          JXFString::make("/") + JXFHTTPMessage::URLEncode(key->c_str());
}

void VKTPFileTransferService::serve(const JXFSharedPtr<JXFNetworkConnection>& connection) {
    // Each holds a descriptor and its buffers until it ends, or for 30 seconds of silence: whoever can reach the port
    // must not be able to take all of them from the application.
    if (instances_.size() >= largestConnectionCount) return connection->shutdown();
    const auto instance = jxfMake<JXFHTTPServerInstance>(this);
    instances_[instance] = 0;
    instance->SetObserver(this);
    instance->Attach(connection);
}

VKTPSharedFile* VKTPFileTransferService::find(const Files& files, const Request& request) {
    const auto entry = request ? files.find(request->GetPath()->substring(1)) : files.end();
    return entry == files.end() ? nullptr : entry->second.get();
}

void VKTPFileTransferService::ValidateRequest(Request request, int& status, unsigned& requestId, int& flag) {
    const auto command = request ? request->GetCommand() : JXFHTTPRequest::GET;
    const bool reads = command == JXFHTTPRequest::GET || command == JXFHTTPRequest::HEAD;
    const bool posts = command == JXFHTTPRequest::POST;
    const VKTPSharedFile* file = reads || posts ? find(reads ? shares_ : accepts_, request) : nullptr;
    const bool admitted = file && file->admits(request);
    status = admitted ? JXFHTTPResponse::OK : reads ? JXFHTTPResponse::NotFound : JXFHTTPResponse::MethodNotAllowed;
    requestId = admitted ? file->requestId : 0;
    flag = 0;
}

void VKTPFileTransferService::GetResourceForRequest(Request request, JXFSharedPtr<JXFDataSource>& source, unsigned) {
    VKTPSharedFile* const file = find(shares_, request);
    source = file ? file->useOne(request) : nullptr;
}

void VKTPFileTransferService::PostResourceForRequest(Request request, int& accepted, unsigned) {
    VKTPSharedFile* const file = find(accepts_, request);
    accepted = file && file->placeUpload(request);
}

void VKTPFileTransferService::GetContentStorageForRequest(Request request, JXFSharedPtr<JXFDataSource>& source,
                                                          unsigned) {
    VKTPSharedFile* const file = find(accepts_, request);
    source = file && request->GetCommand() == JXFHTTPRequest::POST ? file->storeOne(request) : nullptr;
}

void VKTPFileTransferService::OnNewRequest(Instance instance, Request, unsigned requestId) {
    if (requestId != 0) instances_[instance] = requestId;
    OnRequestProgress(requestId, HTTP_MES_STARTED, 0, 0);
}

void VKTPFileTransferService::OnRequestProgress(unsigned requestId, JXFHTTPMessageExchangeStatus status, unsigned bytes,
                                                unsigned total) {
    if (const auto observer = observer_.lock()) observer->onRequestStatus(requestId, status, bytes, total);
}

void VKTPFileTransferService::OnRequestComplete(unsigned requestId, Instance instance, int) {
    end(instance, requestId, HTTP_MES_COMPLETED);
}

void VKTPFileTransferService::OnDisconnect(unsigned requestId, Instance instance) {
    end(instance, requestId, HTTP_MES_FAILED);
}

void VKTPFileTransferService::OnReceiveRequestError(unsigned requestId, Instance instance, int) {
    end(instance, requestId, HTTP_MES_FAILED);
}

void VKTPFileTransferService::end(const Instance& instance, unsigned requestId, JXFHTTPMessageExchangeStatus status) {
    instances_.erase(instance);
    // What a failed upload wrote goes, and the accepted file stays as it was.
    if (status == HTTP_MES_FAILED && requestId != 0) {
        for (const auto& [key, file] : accepts_)
            if (file->requestId == requestId) file->dropUpload();
    }
    OnRequestProgress(requestId, status, 0, 0);
}
