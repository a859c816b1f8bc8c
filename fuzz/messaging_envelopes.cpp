// The server's answers to the two HTTP transports: XML envelopes, and the binary replies of the polling transport.
//
// The input is the bodies of the answers, with a form feed between them. A leading "!" chooses the polling transport.

#include "fuzz.h"
#include "http/VKTPHttpCsTransport.h"
#include "messaging_library.h"
#include "vktp/VKTPHTTPTransport.h"

namespace {

JXFSharedPtr<VKTPTransport> make_transport(bool polling) {
    const auto configuration = jxfMake<VKTPConfigurationDatabaseUniversal>();
    if (!polling) return jxfMake<VKTPHttpCsTransport>(configuration);
    const auto transport = jxfMake<VKTPHTTPTransport>();
    transport->setConfigurator(jxfMake<VKTPTransportConfigurator>(configuration, nullptr));
    return transport;
}

}  // namespace

void fuzz(std::string_view answers) {
    prepare_library_for(answers);
    const jxf_fixture::ScriptedNetwork network;
    const bool polling = answers.starts_with('!');
    answers.remove_prefix(polling);

    JXFError error;
    const auto transport = make_transport(polling);
    transport->setConnectionString(JXFString::make("server.invalid:80"));
    transport->initLogger(nullptr, nullptr);
    transport->beginSession(error);

    while (!answers.empty()) {
        // Each request carries what the answers before it have left: the session id, the cookies, the user.
        transport->sendMessage(VKTPMessage::make(OES_PING));
        jxf_fixture::pump();
        const std::string answer = "HTTP/1.1 200 OK\r\n\r\n" + std::string(take_until(answers, '\f'));
        for (const auto& connection : network.connected()) {
            connection->feed(answer);
            connection->hangUp();
        }
        jxf_fixture::advance(std::chrono::seconds(2));
    }
    transport->endSession();
}
