#pragma once

#include <map>
#include <string>

#include "jxf/Log/JXFLogLogger.h"
#include "support/VKTPTimer.h"
#include "vktp/VKTPConfigurationDatabase.h"

/// Remembers the farm that the current login went to, and keeps a farm that misbehaved out of the polls for a while.
class VKTPColoSanitizer : public JXFEventListener {
public:
    using ColoList = VKTPConfigurationDatabase::ColoList;

    static const char* const BanIsOverEvent;

    explicit VKTPColoSanitizer(const JXFSharedPtr<JXFLogLogger>& parent);

    /// The list without the banned farms.
    ColoList filter(ColoList colos) const;

    void setCurrent(const JXFConstStringPtr& colo);
    bool hasCurrent() const { return static_cast<bool>(current_); }
    void clearCurrent();
    /// Bans the current farm for five minutes; afterwards there is no current one.
    void banCurrent();
    void clearBans();

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

private:
    const JXFSharedPtr<JXFLogLogger> logger_;
    JXFStringPtr current_;
    std::map<std::string, VKTPTimer, std::less<>> bans_;
};
