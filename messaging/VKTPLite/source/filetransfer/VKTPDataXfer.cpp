// The engine: choosing a way, and starting transfers. What happens to them afterwards is in VKTPDataXferChannel.cpp.

#include "vktp/filetransfer/VKTPDataXfer.h"

#include <algorithm>

#include "filetransfer/VKTPStagedFile.h"
#include "http/VKTPHttpClient.h"
#include "jxf/IO/JXFPath.h"
#include "jxf/Network/JXFHostEntry.h"
#include "support/VKTPLogging.h"
#include "vktp/VKTPErrors.h"
#include "vktp/VKTPService.h"
#include "vktp/VKTPTransportConfigurator.h"
#include "vktp/modules/VKTPP2PModule.h"

/// What `SendFile` or `GetFile` was asked for.
struct VKTPDataXfer::Order {
    bool sending;
    DATAXFER_TYPE type;
    VKTPIdentityPtr local;
    VKTPIdentityPtr peer;
    JXFConstStringPtr firstText;
    JXFConstStringPtr secondText;
    File file;
    JXFStringPtr context;

    const JXFConstStringPtr& url() const { return sending ? secondText : firstText; }
    bool isServedHere() const { return type == (sending ? DATAXFER_DIRECT_GET : DATAXFER_DIRECT_POST); }

    /// Without what grants access: a relay URL's query, or a direct URL's path.
    std::string printableUrl() const {
        const std::string text = utf8(url());
        const std::size_t path = text.find('/', text.find("//") + 2);
        return text.substr(0, std::min(text.find('?'), type == DATAXFER_RELAY ? text.npos : path));
    }
};

namespace {

using Errors = JXFCommonErrors;

constexpr int uploadMode = DS_OpenFlag_Read | DS_OpenFlag_ShareRead;
constexpr int downloadMode = uploadMode | DS_OpenFlag_Overwrite | DS_OpenFlag_ShareWrite;

class VKTPDataXferFileTransferServiceObserver : public VKTPFileTransferServiceObserver {
public:
    explicit VKTPDataXferFileTransferServiceObserver(JXFWeakPtr<VKTPDataXfer> engine) : engine_(std::move(engine)) {}

    void onRequestStatus(unsigned requestId, JXFHTTPMessageExchangeStatus status, unsigned bytes,
                         unsigned total) override {
        if (const auto engine = engine_.lock()) engine->updateFileTransferStatus(requestId, status, bytes, total);
    }

private:
    JXFWeakPtr<VKTPDataXfer> engine_;
};

JXFError checkSendable(const JXFFileDataSource& file) {
    if (!JXFPath(JXFString::make(file.GetFilename())).isFile()) return Errors::FND_fileNotFound;
    return file.GetSize() > std::numeric_limits<int>::max() ? Errors::FND_commonArithmeticOverflow : Errors::FND_none;
}

JXFStringPtr parameter(const char* lead, const JXFConstStringPtr& value) {
    return JXFString::make(lead) + JXFHTTPMessage::URLEncode(JXFString::make(value)->toAscii()->data());
}

}  // namespace

VKTPDataXfer::VKTPDataXfer() = default;

VKTPDataXfer::~VKTPDataXfer() { Shutdown(); }

void VKTPDataXfer::Initialize(const JXFWeakPtr<VKTPService>& service) {
    service_ = service;
    if (!fileService_) {
        fileService_ = jxfMake<VKTPFileTransferService>();
        fileServiceObserver_ = jxfMake<VKTPDataXferFileTransferServiceObserver>(this);
        fileService_->SetObserver(fileServiceObserver_);
    }
    if (const auto owner = service_.lock()) {
        logger_ = owner->logger();
        const auto ports = owner->getConfigurationDB()->getFileSharingPorts();
        fileService_->Startup({ports.begin(), ports.end()});
    }
}

bool VKTPDataXfer::GetXferType(const VKTPIdentityPtr& local, const VKTPIdentityPtr& peer, DATAXFER_DIRECTION direction,
                               DATAXFER_TYPE& type) const {
    if (!IsValidValue(direction)) return false;
    const auto service = service_.lock();
    const auto module = service ? service->getModule(JXFString::make(VKTPP2PModule::VKTP_MODULE_NAME)) : nullptr;
    const auto direct = module.dynamicCast<VKTPP2PModule>();
    const auto connection = direct ? direct->getConnectionType(peer) : VKTPP2PModule::noConnection;

    if (connection == VKTPP2PModule::noConnection) {
        if (direct) direct->initiateConnection(local, peer);
        type = DATAXFER_RELAY;
    } else {
        const bool senderConnects = (connection == VKTPP2PModule::openedLocally) == (direction == DATAXFER_SEND);
        type = senderConnects ? DATAXFER_DIRECT_POST : DATAXFER_DIRECT_GET;
    }
    return true;
}

std::vector<JXFStringPtr> VKTPDataXfer::relayAddresses() const {
    std::vector<JXFStringPtr> addresses;
    const auto service = service_.lock();
    if (!service) return addresses;
    JXFError error;
    JXFHostEntry relay;
    relay.resolve(service->getConfigurationDB()->getFileSharingRelayServer(), error);
    unsigned index = 0;
    for (auto next = relay.addresses(index, error); index != 0; next = relay.addresses(index, error))
        addresses.push_back(next->asString(false));
    return addresses;
}

JXFStringPtr VKTPDataXfer::getRelayServerIPAddress() const {
    const auto addresses = relayAddresses();
    return addresses.empty() ? JXFString::make("") : addresses.front();
}

JXFStringPtr VKTPDataXfer::generateRelayServerUrl(const JXFConstStringPtr& sender, const JXFConstStringPtr& receiver,
                                                  const JXFConstStringPtr& token) const {
    JXFStringPtr address = getRelayServerIPAddress();
    if (address->isEmpty()) return address;
    return JXFString::make("http://") + address + parameter("/relay?token=", token) + parameter("&sender=", sender) +
           parameter("&recver=", receiver);
}

bool VKTPDataXfer::isRelay(const VKTPService& service, const JXFString& host) const {
    if (host.compareNoCase(service.getConfigurationDB()->getFileSharingRelayServer()) == 0) return true;
    const auto addresses = relayAddresses();
    return std::any_of(addresses.begin(), addresses.end(), [&](const auto& address) { return *address == host; });
}

void VKTPDataXfer::setRequestCookies(const VKTPService& service, VHTTPRequest& request) const {
    // The receiver has the URL from its peer, who must not be able to direct the login cookies elsewhere.
    if (!isRelay(service, *request.host())) return;
    const JXFStringPtr cookies = service.tCookie();
    if (cookies->isEmpty()) JXF_LOG_ERROR(logger_, "DataXfer: t cookie is empty");
    if (const JXFStringPtr oCookie = service.oCookie(); oCookie->isEmpty())
        JXF_LOG_ERROR(logger_, "DataXfer: o cookie is empty");
    else
        cookies->append(cookies->isEmpty() ? "" : "; ").append(oCookie);
    if (!cookies->isEmpty()) request.setHeader("Cookie", *cookies);
}

bool VKTPDataXfer::SendFile(const VKTPIdentityPtr& local, const VKTPIdentityPtr& peer, DATAXFER_TYPE type,
                            const JXFConstStringPtr& text1, const JXFConstStringPtr& url, const File& file,
                            JXFStringPtr& outUrl, unsigned& channelId, const JXFStringPtr& context, JXFError& error) {
    return !error.failed() && start({true, type, local, peer, text1, url, file, context}, outUrl, channelId, error);
}

bool VKTPDataXfer::GetFile(const VKTPIdentityPtr& local, const VKTPIdentityPtr& peer, DATAXFER_TYPE type,
                           const JXFConstStringPtr& url, const JXFConstStringPtr& text2, const File& file,
                           JXFStringPtr& outUrl, unsigned& channelId, const JXFStringPtr& context, JXFError& error) {
    if (!error.failed() && !IsValidValue(type)) {
        JXF_LOG_ERROR(logger_, "DataXfer: Got invalid file transfer type '%d'", type);
        error = Errors::FND_commonInvalidParameter;
    }
    return !error.failed() && start({false, type, local, peer, url, text2, file, context}, outUrl, channelId, error);
}

bool VKTPDataXfer::start(const Order& order, JXFStringPtr& outUrl, unsigned& channelId, JXFError& error) {
    channelId = 0;
    if (!IsValidValue(order.type) || !order.file)
        error = Errors::FND_commonInvalidParameter;
    else if (service_.expired())
        error = VKTP_InvalidState;
    if (error.failed()) return false;

    channelId = GetNextCookie();
    const auto served = order.isServedHere() ? jxfMake<XferServerChannel>(this, channelId) : nullptr;
    const JXFSharedPtr<XferChannel> channel =
        served ? served : jxfMake<XferChannel>(this, channelId, XferChannel::client);
    channel->firstText = JXFString::make(order.firstText);
    channel->secondText = JXFString::make(order.secondText);
    channel->context = JXFString::make(order.context);
    channel->token = order.file->GetToken();
    channel->displayName = order.file->GetDisplayName();

    if (order.sending) error = checkSendable(*order.file);
    if (error.failed()) return false;
    if (served)
        startServing(order, served, outUrl, error);
    else
        startRequest(order, channel, error);
    return !error.failed();
}

void VKTPDataXfer::startServing(const Order& order, const JXFSharedPtr<XferServerChannel>& channel,
                                JXFStringPtr& outUrl, JXFError& error) {
    channel->sharing = order.sending;
    channel->key = order.sending ? fileService_->ShareFileForUser(order.file, order.local, order.peer, channel->id)
                                 : fileService_->AcceptFileFromUser(order.file, order.local, order.peer, channel->id);
    if (!channel->key) {
        if (!order.sending)
            JXF_LOG_ERROR(logger_, "DataXfer: hmmm... AcceptFileFromUser() returned NULL - totally unexpected.");
        error = Errors::FND_commonUnknownError;
        return;
    }
    channels_[channel->id] = channel;
    if (order.sending) {
        fileService_->GetDownloadURLForShortcut(channel->key, outUrl);
    } else {
        fileService_->GetUploadURLForShortcut(channel->key, outUrl);
        channel->file = order.file;
    }
}

/// Parses the URL and opens the file, or where a download goes.
JXFSharedPtr<VHTTPURL> VKTPDataXfer::prepareRequest(const Order& order, XferChannel& channel, JXFError& error) const {
    const auto url = jxfMake<VHTTPURL>();
    url->parse(JXFString::make(order.url()), error);
    if (order.sending) {
        if (!error.failed() && !order.file->Open(uploadMode)) error = Errors::FND_fileNotFound;
    } else if (error.failed()) {
        JXF_LOG_ERROR(logger_, "DataXfer: couldn't parse the given url string - '%s', error - '%s'",
                      order.printableUrl().c_str(), error.nonLocalizedError());
    } else if (channel.download_ = std::make_unique<VKTPStagedFile>(order.file);
               !channel.download_->storage()->Open(downloadMode)) {
        channel.download_.reset();
        const JXFStringPtr name = order.file->GetFilename();
        JXF_LOG_ERROR(logger_,
                      "DataXfer: couldn't open given file '%s' with provided permissions; most likely we don't have "
                      "enough permissions.",
                      name ? name->c_str() : "<NULL FILENAME>");
        error = Errors::FND_fileNotWritable;
    }
    return error.failed() ? nullptr : url;
}

void VKTPDataXfer::startRequest(const Order& order, const JXFSharedPtr<XferChannel>& channel, JXFError& error) {
    const auto url = prepareRequest(order, *channel, error);
    if (!url) return;
    const auto service = service_.lockOrThrow();
    const auto client = VKTPTransportConfigurator(service->getConfigurationDB(), logger_).createHttpClient(logger_);
    const auto request = VKTPTransportConfigurator::createHttpRequest(url);
    // A download that runs past the size the application was told of is not that file.
    const File written = order.sending ? order.file : channel->download_->storage();
    const auto body = jxfMake<VKTPDataSourceStream>(written, order.sending ? 0 : written->GetSize());
    if (order.sending) {
        request->setMethod("POST");
        request->setBody(body);
    } else {
        client->setBodyStream(body);
        channel->downloadBody_ = body;
    }
    if (order.type == DATAXFER_RELAY) setRequestCookies(*service, *request);

    channel->client_ = client;
    channels_[channel->id] = channel;
    client->setListener(channel);
    client->execute(request, error);
    if (!error.failed()) {
        channel->file = order.file;
        return;
    }
    order.file->Close();
    channel->download_.reset();
    if (!order.sending)
        JXF_LOG_ERROR(logger_, "DataXfer: error executing HTTP request for url: '%s'", order.printableUrl().c_str());
}
