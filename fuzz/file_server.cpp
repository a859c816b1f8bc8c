// What peers send to the embedded file-transfer server: request heads, and bodies counted or in chunks, cut into
// pieces. Each connection ends in one report however the peer behaves.
//
// The input's first byte is the size of the pieces (0 is all at once). In the rest, the byte 1 stands for the path of
// a shared file and the byte 2 for that of a file that is accepted.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fuzz.h"
#include "messaging_library.h"
#include "vktp/filetransfer/VKTPFileTransferService.h"

namespace {

struct report_counter : VKTPFileTransferServiceObserver {
    void onRequestStatus(unsigned, JXFHTTPMessageExchangeStatus status, unsigned, unsigned) override {
        endings += status == HTTP_MES_COMPLETED || status == HTTP_MES_FAILED;
    }
    int endings = 0;
};

const std::filesystem::path& folder() {
    static const std::filesystem::path made = [] {
        auto path = std::filesystem::temp_directory_path() / ("file_server_fuzzer." + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return path;
    }();
    return made;
}

JXFSharedPtr<JXFFileDataSource> file_named(const char* name) {
    return jxfMake<JXFFileDataSource>(JXFString::make((folder() / name).string()));
}

/// The server, which listens all along for a file that nobody asks for.
const JXFSharedPtr<VKTPFileTransferService>& server() {
    static const auto service = [] {
        const auto made = jxfMake<VKTPFileTransferService>();
        made->Startup({0});
        made->ShareFileForUser(file_named("idle"), nullptr, nullptr, 1);
        return made;
    }();
    return service;
}

std::string path_of(const JXFStringPtr& key) {
    return std::string("/") + JXFHTTPMessage::URLEncode(key->c_str())->c_str();
}

}  // namespace

void fuzz(std::string_view input) {
    if (input.empty()) return;
    prepare_library_for(input);
    VKTPFileTransferService& service = *server();
    const auto counter = jxfMake<report_counter>();
    service.SetObserver(counter);

    const auto shared = file_named("shared");
    if (!shared->Open(DS_OpenFlag_Overwrite) || shared->Write("content", 7) != 7) std::abort();
    shared->Close();
    const JXFStringPtr sharedKey = service.ShareFileForUser(shared, nullptr, nullptr, 2);
    const JXFStringPtr acceptedKey = service.AcceptFileFromUser(file_named("accepted"), nullptr, nullptr, 3);
    if (!sharedKey || !acceptedKey) std::abort();

    std::string requests;
    for (const char byte : input.substr(1)) {
        if (byte == 1)
            requests += path_of(sharedKey);
        else if (byte == 2)
            requests += path_of(acceptedKey);
        else
            requests += byte;
    }

    const auto connection = jxfMake<jxf_fixture::ScriptedConnection>();
    if (input.front() != 0) connection->largestRead = static_cast<unsigned char>(input.front());
    JXFError error;
    connection->connect(JXFString::make(""), true, error);
    const auto instance = jxfMake<JXFHTTPServerInstance>(server());
    instance->SetObserver(server());
    instance->Attach(connection);
    jxf_fixture::pump();
    connection->feed(requests);
    connection->hangUp();
    jxf_fixture::pump();

    service.StopSharingFile(sharedKey);
    service.StopFileAccept(acceptedKey);
    jxf_fixture::pump();
    if (counter->endings != 1) std::abort();
}
