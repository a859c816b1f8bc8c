#pragma once

#include <set>
#include <string>

#include "vktp/VKTPMessage.h"

class VHTTPRequest;

/// The cookies of an HTTP transport. It picks the two login cookies up from the messages that pass.
class VKTPHttpCookies {
public:
    /// With or without their "T=" and "O=".
    void setLoginCookies(const JXFConstStringPtr& t, const JXFConstStringPtr& o);
    /// Each with its own name.
    void setFurtherCookies(const std::set<JXFStringPtr, JXFString::less>& cookies);

    void noteSent(const VKTPMessage& message);
    void storeCookiesFromCurrentMessage(const VKTPMessage& preloginData);

    /// Sets the Cookie header, unless there are no cookies.
    void addTo(VHTTPRequest& request) const;

private:
    std::string t_;
    std::string o_;
    std::vector<std::string> further_;
};
