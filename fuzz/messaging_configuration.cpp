// The configuration's XML text, and the document model beneath it: whatever is read can be written and read again.

#include <cstdlib>

#include "fuzz.h"
#include "vktp/VKTPConfigurationDatabaseXML.h"

void fuzz(std::string_view bytes) {
    const auto document = jxfMake<JXFXMLDocument>();
    if (!document->parse(JXFString::make(bytes))) return;

    const auto written = jxfMake<JXFString>();
    document->clone()->write(written, true, 0);
    if (!JXFXMLDocument().parse(written)) std::abort();

    JXFError error;
    const auto database = jxfMake<VKTPConfigurationDatabaseXML>();
    database->loadXMLFromNode(document);
    if (!database->loadXML(VKTPConfigurationDatabaseXML::outputXML(database, error))) std::abort();

    JXFStringPtr server;
    database->getConnectionServerForRetry(server, 1);
}
