#include "http/VKTPHttpCookies.h"

#include "support/VKTPFields.h"
#include "support/VKTPText.h"
#include "vhttp/VHTTP.h"

namespace {

/// "name=value", or nothing for an empty value, which a request leaves out.
std::string named(std::string_view prefix, std::string_view value) {
    std::string text = cookieText(prefix, value);
    return text.size() == prefix.size() ? "" : text;
}

}  // namespace

void VKTPHttpCookies::setLoginCookies(const JXFConstStringPtr& t, const JXFConstStringPtr& o) {
    t_ = named("T=", utf8(t));
    o_ = named("O=", utf8(o));
}

void VKTPHttpCookies::setFurtherCookies(const std::set<JXFStringPtr, JXFString::less>& cookies) {
    further_.clear();
    for (const JXFStringPtr& cookie : cookies) further_.emplace_back(utf8(cookie));
}

void VKTPHttpCookies::noteSent(const VKTPMessage& message) {
    if (message.getCommand() == OES_USER_LOGIN_2)
        setLoginCookies(message.getField(VKTP_FLD_LOGIN_T_COOKIE), message.getField(VKTP_FLD_LOGIN_O_COOKIE));
}

void VKTPHttpCookies::storeCookiesFromCurrentMessage(const VKTPMessage& preloginData) {
    constexpr std::size_t valueStart = 2;  // behind the letter and a tab
    for (const VKTPFieldCursor& field : VKTPFields(preloginData)) {
        const std::string_view text = field.bytes();
        if (field.code() != VKTP_FLD_COOKIE || text.size() <= valueStart) continue;
        if (text.starts_with("T\t")) t_ = named("T=", text.substr(valueStart));
        if (text.starts_with("O\t")) o_ = named("O=", text.substr(valueStart));
    }
}

void VKTPHttpCookies::addTo(VHTTPRequest& request) const {
    std::string header;
    const auto add = [&](const std::string& cookie) {
        header += header.empty() || cookie.empty() ? cookie : "; " + cookie;
    };
    add(t_);
    add(o_);
    for (const std::string& cookie : further_) add(cookie);
    if (!header.empty()) request.setHeader("Cookie", header.c_str());
}
