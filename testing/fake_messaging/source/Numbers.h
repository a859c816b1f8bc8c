// The protocol's numbers as the fake server knows them: its own, never the library's, so that a wrong number there
// shows as a client that the server does not understand.
#pragma once

#include <cstdint>

namespace fake::command {
enum : std::uint16_t {
    logonNotice = 1,
    logoff = 2,
    instantMessage = 6,
    ping = 18,
    portCheck = 76,
    offer = 79,
    login = 84,
    preloginData = 85,
    helo = 87,
    awayStatus = 198,
    capability = 223,
    buddyInfo = 240,
    buddyList = 241,
    acknowledgement = 251,
};
}  // namespace fake::command

namespace fake::status {
enum : std::int32_t { error = -1, ok = 0, notify = 1, invited = 11 };
}

namespace fake::field {
enum : unsigned {
    userName = 0,
    currentId = 1,
    activeId = 2,
    userId = 3,
    sender = 4,
    target = 5,
    buddy = 7,
    awayStatus = 10,
    sessionId = 11,
    flag = 13,
    errorText = 16,
    cookie = 59,
    groupName = 65,
    errorCode = 66,
    profiles = 89,
    challenge = 94,
    countryCode = 98,
    cobrandCode = 99,
    version = 135,
    cacheKey = 150,
    cloud = 241,
    capabilities = 244,
    oCookie = 277,
    tCookie = 278,
    startOfList = 302,
    endOfList = 303,
    crumbHash = 307,
    presenceList = 315,
    groupList = 318,
    buddyList = 319,
    ignoreList = 320,
    msgSeq = 429,
    msgAck = 430,
    resendCount = 450,
};
}  // namespace fake::field
