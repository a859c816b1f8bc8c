#pragma once

#include "vktp/JXFXMLDocument.h"
#include "vktp/VKTPConfigurationDatabaseUniversal.h"

/// The settings with a text form (see docs/configuration-xml.md). A new one holds the built-in defaults.
/// The application keeps the text; the library opens no file for it.
class VKTP_API VKTPConfigurationDatabaseXML : public VKTPConfigurationDatabaseUniversal {
public:
    VKTPConfigurationDatabaseXML() { setHardCodedDefaults(); }

    /// Applies the document over the present settings. False, and no change, for an empty or malformed text.
    bool loadXML(const JXFConstStringPtr& text);
    /// Applies the root's direct children. False only for an empty pointer.
    bool loadXMLFromNode(const JXFSharedPtr<const JXFXMLNode>& root);

    /// Any database as a document, without the proxy passwords. An empty text when `error` is set on entry.
    static JXFStringPtr outputXML(const JXFSharedPtr<const VKTPConfigurationDatabase>& database, JXFError& error);
};
