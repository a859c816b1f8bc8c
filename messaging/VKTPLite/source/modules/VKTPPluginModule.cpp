#include "vktp/modules/VKTPPluginModule.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "support/VKTPFields.h"
#include "vktp/VKTPService.h"

namespace {

using Observer = VKTPPluginObserver;

constexpr int absent = -1;

/// Like atof, whatever the application's locale; but a text that is no number, "nan" too, reads as 0.
double readVersion(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n+"), text.size()));
    double version = 0;
    std::from_chars(text.data(), text.data() + text.size(), version);
    return std::isnan(version) ? 0 : version;
}

void readPluginField(VKTPPluginInfo& plugin, const VKTPFieldCursor& field) {
    switch (field.code()) {
        case VKTP_FLD_APP_ID: return plugin.setPluginId(field.value());
        case VKTP_FLD_VERSION: return plugin.setVersion(readVersion(field.bytes()));
        case VKTP_FLD_LOCALE: return plugin.setLocale(field.value());
    }
}

/// A record is read once, though the start markers that come before it may be many.
std::vector<Observer::Plugin> extractPluginInfoFromMessage(const VKTPFields& fields) {
    std::vector<Observer::Plugin> plugins;
    for (auto& field : fields) {
        if (field.code() != VKTP_FLD_START_OF_LIST || field.number() != VKTP_FLD_PLUGIN_INFO) continue;
        for (const VKTPFields& record : fields.records(*field.list())) {
            plugins.push_back(jxfMake<VKTPPluginInfo>());
            for (const auto& detail : record) readPluginField(*plugins.back(), detail);
        }
    }
    return plugins;
}

void appendVersionAndLocale(VKTPMessage& message, const VKTPPluginInfo& plugin) {
    message.appendField(VKTP_FLD_VERSION, JXFString::make(plugin.version()));
    message.appendField(VKTP_FLD_LOCALE, plugin.locale());
}

VKTPMessagePtr makeAddressed(VKTP_Command command, const VKTPIdentity& from, const VKTPIdentity& to) {
    auto message = makeRequest(command, from);
    message->appendField(VKTP_FLD_TARGET_USER, to.username());
    return message;
}

VKTPMessagePtr makeApplicationMessage(const VKTPIdentity& from, const VKTPIdentity& to, const JXFConstStringPtr& appId,
                                      const JXFConstStringPtr& cookie, const JXFConstStringPtr& text) {
    auto message = makeAddressed(OES_APPLICATION_MESSAGE, from, to);
    message->appendField(VKTP_FLD_APP_ID, appId);
    message->appendField(VKTP_FLD_COOKIE, cookie);
    message->appendField(VKTP_FLD_MSG, text);
    return message;
}

}  // namespace

void VKTPPluginModule::_sendSessionInitiationMessage(User from, User to, const Plugin& plugin, Text cookie,
                                                     int action) {
    const auto request = makeAddressed(OES_PLUGIN_SESSION_INITIATION, *from, *to);
    request->appendField(VKTP_FLD_PLUGIN_ID, plugin->pluginId());
    request->appendFieldWithIntValue(VKTP_FLD_PLUGIN_TYPE, plugin->type());
    appendVersionAndLocale(*request, *plugin);
    request->appendField(VKTP_FLD_COOKIE, cookie);
    request->appendFieldWithIntValue(VKTP_FLD_ACTION_TYPE, action);
    sendToService(request, from, to);
}

void VKTPPluginModule::sendHandshakeError(User from, User to, Text cookie, unsigned errorCode) {
    const auto request = makeAddressed(OES_PLUGIN_SESSION_INITIATION, *from, *to);
    request->setStatus(OES_STATUS_ERR);
    request->appendField(VKTP_FLD_COOKIE, cookie);
    request->appendFieldWithIntValue(VKTP_FLD_ERROR_CODE, errorCode);
    sendToService(request);
}

void VKTPPluginModule::sendMessage(User from, User to, Text appId, Text cookie, Text message) {
    sendToService(makeApplicationMessage(*from, *to, appId, cookie, message), from, to);
}

void VKTPPluginModule::sendMessage(User from, User to, Text appId, Text cookie, Text message, unsigned sequenceNumber) {
    const auto request = makeApplicationMessage(*from, *to, appId, cookie, message);
    request->appendFieldWithIntValue(VKTP_FLD_SEQUENCE_NO, sequenceNumber);
    sendToService(request, from, to);
}

void VKTPPluginModule::sendPluginsPresence(const std::vector<Plugin>& plugins, bool available) {
    const auto request = VKTPMessage::make(OES_APPLICATION_PRESENCE);
    appendList(*request, VKTP_FLD_PLUGIN_INFO, plugins, [&](const Plugin& plugin) {
        request->appendField(VKTP_FLD_APP_ID, plugin->pluginId());
        appendVersionAndLocale(*request, *plugin);
    });
    request->appendFieldWithIntValue(VKTP_FLD_FLAG, available);
    sendToService(request);
}

void VKTPPluginModule::processMessage(VKTPMessagePtr message) {
    switch (message->getCommand()) {
        case OES_PLUGIN_SESSION_INITIATION: return handleSessionInitiation(*message);
        case OES_APPLICATION_MESSAGE: return handleApplicationMessage(*message);
        case OES_APPLICATION_PRESENCE: return handleApplicationPresence(*message);
        case OES_BUDDY_INFO: return handleBuddyInfo(*message);
    }
}

bool VKTPPluginModule::isForUs(const VKTPIdentityPtr& local, const VKTPIdentityPtr& remote) const {
    const auto owner = service().lock();
    return owner && local->hasUsername() && remote->hasUsername() && owner->isMyProfile(local);
}

void VKTPPluginModule::handleSessionInitiation(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    const auto local = fields.user(VKTP_FLD_TARGET_USER);
    const auto remote = fields.userWithCloud(VKTP_FLD_SENDER);
    const auto cookie = fields.text(VKTP_FLD_COOKIE);
    if (isBlank(cookie) || !isForUs(local, remote)) return;
    if (message.getStatus() != OES_STATUS_NOTIFY) {
        return notifyObservers(&Observer::onSessionInitiationError, local, remote, cookie,
                               fields.number(VKTP_FLD_ERROR_CODE, absent));
    }

    const auto plugin = jxfMake<VKTPPluginInfo>();
    plugin->setPluginId(fields.text(VKTP_FLD_PLUGIN_ID));
    plugin->setType(fields.number(VKTP_FLD_PLUGIN_TYPE, plugin->type()));
    plugin->setVersion(readVersion(fields.bytes(VKTP_FLD_VERSION)));
    plugin->setLocale(fields.text(VKTP_FLD_LOCALE));
    notifyObservers(&Observer::onSessionInitiation, local, remote, plugin, cookie,
                    fields.number(VKTP_FLD_ACTION_TYPE, absent));
}

void VKTPPluginModule::handleApplicationMessage(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    const auto local = fields.user(VKTP_FLD_TARGET_USER);
    const auto remote = fields.userWithCloud(VKTP_FLD_SENDER);
    const auto appId = fields.text(VKTP_FLD_APP_ID);
    const auto cookie = fields.text(VKTP_FLD_COOKIE);
    const auto text = fields.text(VKTP_FLD_MSG);
    if (isBlank(appId) || isBlank(cookie) || isBlank(text) || !isForUs(local, remote)) return;
    notifyObservers(&Observer::onApplicationMessage, local, remote, appId, cookie, text,
                    fields.number(VKTP_FLD_SEQUENCE_NO, absent));
}

void VKTPPluginModule::handleApplicationPresence(const VKTPMessage& message) const {
    const VKTPFields fields(message);
    const auto user = fields.user(VKTP_FLD_BUDDY);
    const int available = fields.number(VKTP_FLD_FLAG) == 1;
    const int errorCode = fields.number(VKTP_FLD_ERROR_CODE, absent);
    for (const Plugin& plugin : extractPluginInfoFromMessage(fields)) {
        if (message.getStatus() == OES_STATUS_NOTIFY)
            notifyObservers(&Observer::onPluginPresence, user, plugin, available);
        else
            notifyObservers(&Observer::onPluginPresenceError, plugin, available, errorCode);
    }
}

// A plugin's record belongs to the buddy who was named last, and lasts until the next plugin's begins.
void VKTPPluginModule::handleBuddyInfo(const VKTPMessage& message) const {
    VKTPIdentity buddy;
    VKTPIdentityPtr owner;
    Plugin plugin;
    const auto flush = [&] {
        if (plugin && !isBlank(plugin->pluginId())) notifyObservers(&Observer::onPluginPresence, owner, plugin, 1);
    };

    for (const auto& field : VKTPFields(message)) {
        if (field.code() == VKTP_FLD_BUDDY) {
            buddy.setUsername(field.value());
        } else if (field.code() == VKTP_FLD_CLOUD_ID) {
            buddy.setCloud(field.number());
        } else if (field.code() == VKTP_FLD_START_OF_RECORD && field.number() == VKTP_FLD_PLUGIN_INFO) {
            flush();
            plugin = jxfMake<VKTPPluginInfo>();
            owner = VKTPIdentity::make(buddy.username(), buddy.cloud());
        } else if (plugin) {
            readPluginField(*plugin, field);
        }
    }
    flush();
}
