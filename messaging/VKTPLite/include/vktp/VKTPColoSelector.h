#pragma once

#include <memory>

#include "jxf/Events/JXFEvent.h"
#include "vktp/VKTPConfigurationDatabase.h"

class JXFLogLogger;
class PATRegex;
class VKTPHttpClient;
class VKTPTimer;

/// Hears the one outcome of a selection.
class VKTP_API VKTPColoSelectorObserver : public virtual JXFObject {
public:
    /// `server` is the login server's address, and `colo` the host name of the farm that named it.
    virtual void onColoSelected(JXFConstStringPtr server, JXFConstStringPtr colo) = 0;
    virtual void onColoSelectionFailed(const JXFError& error) = 0;
};

/// Asks all server farms ("colos") at once whether they have room, and takes the first that has. The service makes one
/// for each attempt to connect; an application only follows it, by hooking the ProgressEvent notification.
class VKTP_API VKTPColoSelector : public JXFEventListener {
public:
    using ColoList = VKTPConfigurationDatabase::ColoList;

    /// Raised for each step in reading a farm's answer, and again when that step fails. Its data is a
    /// ProgressEventData*, valid during the call.
    static const char* const ProgressEvent;

    struct ProgressEventData : virtual JXFObject {
        enum Step { none, answerReceived, statusAccepted, bodyRead, answerMatched };

        int step = none;
        JXFError error;
        unsigned httpStatus = 200;
    };

    VKTPColoSelector(JXFSharedPtr<VKTPConfigurationDatabase> configuration,
                     JXFWeakPtr<VKTPColoSelectorObserver> observer, JXFSharedPtr<JXFLogLogger> logger);
    ~VKTPColoSelector() override;

    /// The backups are asked once every farm of `colos` has failed. When not one request can be started, that comes
    /// back in `error` and the observer hears nothing.
    void pollColos(const ColoList& colos, const ColoList& backupColos, JXFError& error);
    /// Ends the selection; the observer hears nothing more.
    void cleanUp();

private:
    void processEvent(JXFSharedPtr<JXFEvent> event) override;
    void doPollColos(const ColoList& colos, JXFError& error);
    void onAnswer(const VKTPHttpClient& client);
    JXFStringPtr readAnswer(const VKTPHttpClient& client, JXFStringPtr& text, JXFError& error);
    void tryBackupColosOrFail(JXFError error);
    void stopPolling();

    const JXFSharedPtr<VKTPConfigurationDatabase> configuration_;
    JXFWeakPtr<VKTPColoSelectorObserver> observer_;
    const JXFSharedPtr<JXFLogLogger> logger_;
    const unsigned responseTimeoutMs_;
    const std::unique_ptr<VKTPTimer> timeout_;
    const JXFSharedPtr<PATRegex> answerPattern_;
    std::vector<JXFSharedPtr<VKTPHttpClient>> polling_;
    ColoList backupColos_;
};
