#pragma once

#include <map>

#include "Reporter.h"
#include "vktp/filetransfer/VKTPDataXfer.h"
#include "vktp/modules/VKTPPluginModule.h"

/// Moves files between users who are connected directly, one at a time for each peer.
///
/// The library leaves the negotiation to the application. Ours is in plugin messages: the sender says "offer NAME";
/// the receiver answers "upload URL", or "share", which the sender answers with "download URL".
class FileTransfers : public VKTPPluginObserver, public VKTPDataXferObserver {
public:
    FileTransfers(const JXFSharedPtr<VKTPService>& service, VKTPIdentityPtr user) : user_(std::move(user)) {
        service->registerModule(plugins_);
        plugins_->addObserver(this);
        engine_->Initialize(service);
        engine_->SetObserver(this);
    }

    void offer(const VKTPIdentityPtr& peer, const std::string& path) {
        const auto file = jxfMake<JXFFileDataSource>(JXFString::make(path));
        if (!file->Open(DS_OpenFlag_Read)) return report("cannot read ", path);
        file->Close();
        offered_[nameOf(peer)] = file;
        tell(peer, "offer ", file->GetDisplayName());
    }

    /// The user chooses the path: a peer's file name is only ever shown.
    void accept(const VKTPIdentityPtr& peer, const std::string& path) {
        const auto file = jxfMake<JXFFileDataSource>(JXFString::make(path));
        DATAXFER_TYPE type{};
        engine_->GetXferType(user_, peer, DATAXFER_RECEIVE, type);
        if (type == DATAXFER_DIRECT_POST) {
            if (const auto url = start(&VKTPDataXfer::GetFile, peer, type, {}, {}, file)) tell(peer, "upload ", url);
        } else if (type == DATAXFER_DIRECT_GET) {
            wanted_[nameOf(peer)] = file;
            tell(peer, "share", JXFString::make(""));
        } else {
            report("not yet connected directly to ", nameOf(peer));
        }
    }

    void onApplicationMessage(VKTPIdentityPtr, VKTPIdentityPtr peer, JXFConstStringPtr appId, JXFConstStringPtr,
                              JXFConstStringPtr message, int) override {
        if (appId->view() != application) return;
        const std::string_view line = message->view();
        const std::string_view verb = line.substr(0, line.find(' '));
        const JXFStringPtr rest = JXFString::make(line.substr(std::min(verb.size() + 1, line.size())));
        if (verb == "offer") {
            report(nameOf(peer), " offers the file ", rest->view());
        } else if (verb == "upload") {
            start(&VKTPDataXfer::SendFile, peer, DATAXFER_DIRECT_POST, {}, rest, take(offered_, peer));
        } else if (verb == "share") {
            if (const auto url =
                    start(&VKTPDataXfer::SendFile, peer, DATAXFER_DIRECT_GET, {}, {}, take(offered_, peer)))
                tell(peer, "download ", url);
        } else if (verb == "download") {
            start(&VKTPDataXfer::GetFile, peer, DATAXFER_DIRECT_GET, rest, {}, take(wanted_, peer));
        }
    }

    void onXferStatus(unsigned channel, XFER_STATUS status, unsigned bytes, unsigned total,
                      JXFStringPtr name) override {
        if (status == XFER_COMPLETED || status == XFER_FAILED) {
            finish(channel, status == XFER_COMPLETED ? ": transferred" : ": the transfer failed");
        } else if (total > 0) {
            const std::uint64_t quarter = std::uint64_t{4} * bytes / total;
            if (std::exchange(quarters_[channel], quarter) != quarter) report(name->view(), ": ", 25 * quarter, '%');
        }
    }
    void onXferError(unsigned channel, int) override { finish(channel, ": the peer has fallen silent"); }

    void onPluginPresence(VKTPIdentityPtr, Plugin, int) override {}
    void onPluginPresenceError(Plugin, int, int) override {}
    void onSessionInitiation(VKTPIdentityPtr, VKTPIdentityPtr, Plugin, JXFConstStringPtr, int) override {}
    void onSessionInitiationError(VKTPIdentityPtr, VKTPIdentityPtr, JXFConstStringPtr, int) override {}

private:
    using Files = std::map<std::string, VKTPDataXfer::File>;

    static constexpr std::string_view application = "example.files";

    static VKTPDataXfer::File take(Files& files, const VKTPIdentityPtr& peer) {
        const auto entry = files.extract(nameOf(peer));
        return entry ? entry.mapped() : nullptr;
    }

    void tell(const VKTPIdentityPtr& peer, const char* verb, const JXFStringPtr& rest) const {
        plugins_->sendMessage(user_, peer, JXFString::make(application), JXFString::make("only-session"),
                              JXFString::make(verb) + rest);
    }

    /// Calls `SendFile` or `GetFile`, and gives the URL that it has made, if any.
    JXFStringPtr start(decltype(&VKTPDataXfer::SendFile) operation, const VKTPIdentityPtr& peer, DATAXFER_TYPE type,
                       const JXFStringPtr& first, const JXFStringPtr& second, const VKTPDataXfer::File& file) const {
        if (!file) return nullptr;  // the peer asks for something that was never agreed
        JXFStringPtr url;
        unsigned channel = 0;
        JXFError error;
        const JXFStringPtr name = file->GetDisplayName();
        if (!(*engine_.*operation)(user_, peer, type, first, second, file, url, channel, name, error))
            report(name->view(), ": ", error);
        return url;
    }

    void finish(unsigned channel, const char* outcome) {
        report(engine_->GetXferChannel(channel)->displayName->view(), outcome);
        engine_->CloseChannel(channel);
        quarters_.erase(channel);
    }

    const VKTPIdentityPtr user_;
    const JXFSharedPtr<VKTPPluginModule> plugins_ = jxfMake<VKTPPluginModule>();
    const JXFSharedPtr<VKTPDataXfer> engine_ = jxfMake<VKTPDataXfer>();
    /// By the peer's name.
    Files offered_;
    Files wanted_;
    /// How far each channel's progress has been shown.
    std::map<unsigned, std::uint64_t> quarters_;
};
