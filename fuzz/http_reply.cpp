// An HTTP server's reply, head and body, which must come to an end however it is cut into pieces.
//
// The input's first byte is the size of the pieces.

#include <cstdlib>

#include "fuzz.h"
#include "http/VKTPHttpClient.h"
#include "messaging_library.h"

void fuzz(std::string_view bytes) {
    if (bytes.empty()) return;
    prepare_library_for(bytes);
    const auto connection = jxfMake<jxf_fixture::ScriptedConnection>();
    if (bytes.front() != 0) connection->largestRead = static_cast<unsigned char>(bytes.front());

    const auto events = jxfMake<jxf_fixture::EventRecorder>();
    const auto client = jxfMake<VKTPHttpClient>(nullptr);
    client->setConnection(connection);
    client->setListener(events);
    const auto request = jxfMake<VHTTPRequest>();
    request->setURL(VHTTPURL::make("http", JXFString::make("server.invalid"), 80, nullptr));
    JXFError error;
    client->execute(request, error);

    connection->feed(bytes.substr(1));
    connection->hangUp();
    jxf_fixture::pump();

    if (events->count(VKTPHttpClient::SuccessEvent) + events->count(VKTPHttpClient::FailureEvent) != 1) std::abort();
    if (const auto body = client->body(error); body && body->length() >= bytes.size()) std::abort();
}
