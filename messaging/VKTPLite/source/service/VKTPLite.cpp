#include "vktp/VKTPLite.h"

#include "jxf/JXFFoundationLib.h"
#include "jxfssl/JXFSSL.h"
#include "vhttp/VHTTP.h"

namespace {

constexpr int waitForThreads = 1;

std::mutex startMutex;
unsigned startCount = 0;

}  // namespace

void VKTPInitialize(std::uint16_t vendorId, std::uint16_t version) {
    const std::lock_guard lock(startMutex);
    if (startCount == 0) {
        JXFFoundationLib::jxfInit();
        JXFSSLLib::jxfInit();
        VHTTPClient::jxfInit();
        VKTPMessage::initialize(vendorId, version);
    }
    ++startCount;
}

void VKTPCleanup() {
    const std::lock_guard lock(startMutex);
    if (startCount == 0 || --startCount > 0) return;
    VHTTPClient::jxfDestroy(waitForThreads);
    JXFSSLLib::jxfDestroy(waitForThreads);
    JXFFoundationLib::jxfDestroy(waitForThreads);
}
