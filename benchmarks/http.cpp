// Moving 1 GiB into a file, against curl fetching it from nginx.

#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "figure.h"
#include "http/VKTPHttpClient.h"
#include "jxf_fixture/Foundation.h"
#include "test_support/stock_servers.h"
#include "vktp/VKTPLite.h"
#include "vktp/VKTPTransportConfigurator.h"
#include "vktp/filetransfer/VKTPDataXfer.h"

namespace {

constexpr std::size_t fileSize = 1 << 30;
// 32 MiB, in the kilobytes that ru_maxrss counts on Linux.
constexpr long largestGrowthKilobytes = 32 << 10;
constexpr std::chrono::minutes limit(5);

// A high-water mark of the whole process: it does not fall when memory is freed, so the difference
// of two readings shows how far the peak rose between them.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Scene {
    // Runs once the members below are built, and writes 1024 blocks of 1 MiB. The stream closes as
    // the constructor ends, so the file is complete before a download starts.
    Scene() {
        const std::string block(1 << 20, 'x');
        std::ofstream file(original, std::ios::binary);
        for (std::size_t written = 0; written < fileSize; written += block.size()) file << block;
    }

    /// Megabytes per second. `download` must make the whole copy without holding it in memory.
    double rateOf(const std::function<void()>& download) const {
        const long before = peakKilobytes();
        const double seconds = bench::seconds(download);
        // This is also where a download that failed or ran out of time comes to light, since the
        // callbacks drop those results and simply return.
        if (std::filesystem::file_size(copy) != fileSize) throw std::runtime_error("the copy is not whole");
        if (peakKilobytes() - before > largestGrowthKilobytes) throw std::runtime_error("memory grew with the file");
        // 1 GiB in 2 seconds gives about 537.
        return fileSize / seconds / 1e6;
    }

    // Declared first because the paths and the URL below are built from it.
    const test_support::nginx nginx;
    const std::string original = nginx.root() + "/original";
    const std::string copy = nginx.root() + "/copy";
    const std::string url = "http://" + nginx.where().text() + "/original";
};

// Each measurement declares it after its Scene, so the library is cleaned up before the server
// goes.
struct Library {
    Library() {
        VKTPInitialize(0, 16);
        JXFApplication::proxyRun();
    }
    ~Library() { VKTPCleanup(); }
};

JXFSharedPtr<JXFFileDataSource> fileAt(const std::string& path) {
    return jxfMake<JXFFileDataSource>(JXFString::make(path));
}

double curlRate() {
    const Scene scene;
    return scene.rateOf([&] {
        // curl is a process of its own, so the memory check in rateOf does not count its use. The
        // q comes first so that curl skips the user's configuration file, and --noproxy keeps the
        // transfer direct.
        test_support::run_program({"curl", "-qs", "--noproxy", "*", "-o", scene.copy, scene.url});
    });
}

struct Download : JXFEventListener {
    void processEvent(JXFSharedPtr<JXFEvent> event) override {
        // A failure ends the wait as well, and |= keeps a later event from clearing the flag.
        ended |=
            event->eventCode() == VKTPHttpClient::SuccessEvent || event->eventCode() == VKTPHttpClient::FailureEvent;
    }

    bool ended = false;
};

double httpDownloadRate() {
    const Scene scene;
    const Library library;
    return scene.rateOf([&] {
        JXFError error;
        const auto url = jxfMake<VHTTPURL>();
        url->parse(JXFString::make(scene.url), error);
        const auto file = fileAt(scene.copy);
        file->Open(DS_OpenFlag_Overwrite);

        const auto download = jxfMake<Download>();
        const auto client = jxfMake<VKTPHttpClient>(nullptr);
        client->setListener(download);
        client->setBodyStream(jxfMake<VKTPDataSourceStream>(file));
        client->execute(VKTPTransportConfigurator::createHttpRequest(url), error);
        std::ignore = jxf_fixture::pumpUntil([&] { return download->ended; }, limit);
    });
}

struct Application : VKTPDataXferObserver {
    Application() {
        configuration->setFileSharingPorts({0});
        engine->Initialize(service);
        engine->SetObserver(this);
    }

    void onXferStatus(unsigned, XFER_STATUS status, unsigned, unsigned, JXFStringPtr) override {
        // Other statuses leave the wait going; an error ends it through onXferError.
        ended |= status == XFER_COMPLETED;
    }
    void onXferError(unsigned, int) override { ended = true; }

    const JXFSharedPtr<VKTPConfigurationDatabaseUniversal> configuration =
        jxfMake<VKTPConfigurationDatabaseUniversal>();
    const JXFSharedPtr<VKTPService> service = jxfMake<VKTPService>(configuration);
    const JXFSharedPtr<VKTPDataXfer> engine = jxfMake<VKTPDataXfer>();
    bool ended = false;
};

/// Both ends are ours, and each has a thread of its own, as in the baseline.
double fileTransferRate() {
    // Declared first, so that it outlives the library and both engines.
    const test_support::scoped_variable localAddress("JXF_LOCAL_ADDRESS", "127.0.0.1");
    const Scene scene;
    const Library library;
    const std::int64_t sendersLoop = JXFApplication::newRunLoop("sender");
    const auto onSendersLoop = [&](const std::function<void()>& work) {
        // This has to block until the work is done: the work captures locals by reference, and
        // GetFile later reads the url and the channel that SendFile was given to fill in.
        JXFApplication::syncRunOnRunLoop(
            sendersLoop, [&](auto) { return work(), nullptr; }, nullptr, nullptr);
    };

    JXFSharedPtr<Application> sender;
    JXFStringPtr url, unused;
    unsigned channel = 0;
    JXFError error;
    onSendersLoop([&] {
        sender = jxfMake<Application>();
        sender->engine->SendFile({}, {}, DATAXFER_DIRECT_GET, {}, {}, fileAt(scene.original), url, channel, {}, error);
    });
    const auto receiver = jxfMake<Application>();
    // The sender's setup and SendFile stay outside the timed part, which begins with GetFile.
    const double rate = scene.rateOf([&] {
        receiver->engine->GetFile({}, {}, DATAXFER_DIRECT_GET, url, {}, fileAt(scene.copy), unused, channel, {}, error);
        std::ignore = jxf_fixture::pumpUntil([&] { return receiver->ended; }, limit);
    });
    // The sender is released on the loop that made it, while the library is still initialized.
    onSendersLoop([&] { sender.reset(); });
    return rate;
}

// The goal is for our rate divided by curl's: when curl reaches 1000 MB/s, 700 is enough.
const bench::figure download("http_download_rate", "MB/s", httpDownloadRate, curlRate, bench::at_least(0.7));
const bench::figure transfer("file_transfer_rate", "MB/s", fileTransferRate, curlRate, bench::at_least(0.8));

}  // namespace
