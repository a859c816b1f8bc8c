// The HTTP of direct file transfers, cut into pieces: what peers send to the embedded server, request heads and bodies
// counted or in chunks; and what a server answers the small client. Each connection ends in one report however the
// other side behaves.
//
// The input's first byte chooses the side (its high bit; with the next bit the client asks with HEAD) and the size of
// the pieces (the other bits; 0 is all at once). The rest is what the other side sends before it hangs up; for the
// server, the byte 1 in it stands for the path of a shared file and the byte 2 for that of a file that is accepted.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fuzz.h"
#include "messaging_library.h"
#include "peer.h"
#include "vktp/filetransfer/JXFHTTPClient.h"
#include "vktp/filetransfer/VKTPFileTransferService.h"

/// The scripted connection reaches the server as an accepted one would.
struct VKTPFileTransferServiceSeam {
    static void serve(VKTPFileTransferService& service, const JXFSharedPtr<JXFNetworkConnection>& connection) {
        service.serve(connection);
    }
};

namespace {

constexpr unsigned char clientSide = 0x80;
constexpr unsigned char asksForHead = 0x40;
constexpr unsigned char pieceBits = 0x3F;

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
        auto made = jxfMake<VKTPFileTransferService>();
        made->Startup({0});
        made->ShareFileForUser(file_named("idle"), nullptr, nullptr, 1);
        return made;
    }();
    return service;
}

struct response_counter : JXFHTTPClientObserver {
    void OnConnected() override {}
    void OnDisconnected() override {}
    void OnTransferProgress(unsigned, JXFHTTPMessageExchangeStatus, unsigned bytes, unsigned total) override {
        if (total > 0 && bytes > total) std::abort();
    }
    void OnResponseReceived(bool, JXFSharedPtr<JXFHTTPResponse> response) override {
        if (!response) std::abort();
        ++responses;
    }
    int responses = 0;
};

/// The client makes a connection of its own, so a real server answers it.
void answer_client(unsigned char choice, std::string_view answer) {
    static const test_support::tcp_listener listener;
    const auto client = jxfMake<JXFHTTPClient>(nullptr);
    const auto counter = jxfMake<response_counter>();
    client->SetDefaultObserver(counter);
    const auto url = JXFString::make("http://" + listener.local().text() + "/file");
    if (choice & asksForHead)
        client->Head(JXFString::make(""), url, nullptr, 0, {});
    else
        client->Get(JXFString::make(""), url, nullptr, 0, {});

    // The connection is made on the run loop.
    if (!jxf_fixture::pumpUntil([&] { return listener.readable({}); })) std::abort();
    const test_support::tcp_stream server = listener.accept(test_support::forever);
    send_in_pieces(server, answer, choice & pieceBits);
    if (!jxf_fixture::pumpUntil([&] { return counter->responses != 0; })) std::abort();
    client->Disconnect();
    jxf_fixture::pump();
    if (counter->responses != 1) std::abort();
}

std::string path_of(const JXFStringPtr& key) {
    return std::string("/") + JXFHTTPMessage::URLEncode(key->c_str())->c_str();
}

}  // namespace

void fuzz(std::string_view input) {
    if (input.empty()) return;
    prepare_library_for(input);
    const auto choice = static_cast<unsigned char>(input.front());
    if (choice & clientSide) return answer_client(choice, input.substr(1));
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
    if ((choice & pieceBits) != 0) connection->largestRead = choice & pieceBits;
    JXFError error;
    connection->connect(JXFString::make(""), true, error);
    VKTPFileTransferServiceSeam::serve(service, connection);
    jxf_fixture::pump();
    connection->feed(requests);
    connection->hangUp();
    jxf_fixture::pump();

    service.StopSharingFile(sharedKey);
    service.StopFileAccept(acceptedKey);
    jxf_fixture::pump();
    if (counter->endings != 1) std::abort();
}
