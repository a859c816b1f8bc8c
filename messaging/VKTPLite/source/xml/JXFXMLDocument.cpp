#include "vktp/JXFXMLDocument.h"

#include <expat.h>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "jxf/JXFException.h"
#include "pat/PATRegex.h"

/// Builds the tree from Expat's callbacks.
class JXFXMLDocument::ParseInfo {
public:
    ParseInfo(JXFXMLNode& root, std::size_t maxNodes) : root_(root), nodesLeft_(maxNodes == 0 ? SIZE_MAX : maxNodes) {
        if (!parser_) throw JXFOutOfMemoryException();
        JXFError error;
        leadingSpace_.compile("^\\s+", 0, error);
        // Without the look-behind, a run of inner blanks would be searched again from each of them.
        outerSpace_.compile("^\\s+|(?<!\\s)\\s+$", 0, error);
        XML_SetUserData(parser_.get(), this);
        XML_SetElementHandler(parser_.get(), callback<&ParseInfo::startElement>, callback<&ParseInfo::endElement>);
        XML_SetCharacterDataHandler(parser_.get(), callback<&ParseInfo::characters>);
        XML_SetCdataSectionHandler(parser_.get(), callback<&ParseInfo::startCdata>, callback<&ParseInfo::endCdata>);
    }

    bool parse(std::string_view text, bool isFinal, bool keepWhiteSpace) {
        keepWhiteSpace_ = keepWhiteSpace;
        return XML_Parse(parser_.get(), text.data(), static_cast<int>(text.size()), isFinal) == XML_STATUS_OK;
    }

private:
    template <auto handler, class... Arguments>
    static void callback(void* userData, Arguments... arguments) {
        auto& self = *static_cast<ParseInfo*>(userData);
        // Expat may still report the end of an element after it was told to stop.
        if (self.stopped_) return;
        try {
            (self.*handler)(arguments...);
        } catch (const JXFException&) {
            self.stop();
        } catch (const std::exception&) {
            self.stop();
        }
    }

    void stop() {
        stopped_ = true;
        XML_StopParser(parser_.get(), XML_FALSE);
    }

    /// Counts nodes of the tree, an element's attributes among them, and stops the parse at the first beyond the bound.
    bool mayAddNodes(std::size_t count) {
        if (nodesLeft_ < count) {
            stop();
            return false;
        }
        nodesLeft_ -= count;
        return true;
    }

    void startElement(const char* name, const char** attributes) {
        if (open_.size() >= maxDepth) return stop();
        if (!open_.empty()) flushText(false);
        std::size_t attributeCount = 0;
        while (attributes[2 * attributeCount]) ++attributeCount;
        if (stopped_ || !mayAddNodes(1 + attributeCount)) return;
        auto element = jxfRetain(&root_);
        if (!open_.empty()) {
            element = jxfMake<JXFXMLNode>();
            open_.back()->addChild(element);
        }
        open_.push_back(element.get());
        element->setName(JXFString::make(name));
        for (; *attributes; attributes += 2)
            element->setAttribute(JXFString::make(attributes[0]), JXFString::make(attributes[1]));
        tagSeen_ = true;
    }

    void endElement(const char*) {
        flushText(true);
        open_.pop_back();
        tagSeen_ = true;
    }

    void characters(const char* data, int length) { collected_.append(data, static_cast<std::size_t>(length)); }

    void startCdata() { flushText(false); }

    void endCdata() { addText<JXFXMLCdataNode>(takeCollected()); }

    void flushText(bool beforeEndTag) {
        auto text = takeCollected();
        if (!keepWhiteSpace_ && !text->isEmpty()) {
            JXFError ignored;
            PATRegex& space = tagSeen_ && !beforeEndTag ? leadingSpace_ : outerSpace_;
            text = space.replace(text, "", PATRegex::ReplaceAll, nullptr, ignored);
        }
        addText<JXFXMLTextNode>(text);
        tagSeen_ = false;
    }

    JXFStringPtr takeCollected() { return JXFString::make(std::exchange(collected_, {})); }

    template <class Node>
    void addText(const JXFStringPtr& text) {
        if (text->isEmpty() || !mayAddNodes(1)) return;
        const auto node = jxfMake<Node>();
        node->setText(text);
        open_.back()->addChild(node);
    }

    const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser_{XML_ParserCreate(nullptr), XML_ParserFree};
    JXFXMLNode& root_;
    std::vector<JXFXMLNode*> open_;
    std::string collected_;
    PATRegex leadingSpace_;
    PATRegex outerSpace_;
    std::size_t nodesLeft_;
    bool keepWhiteSpace_ = false;
    bool tagSeen_ = false;
    bool stopped_ = false;
};

JXFXMLDocument::JXFXMLDocument(std::size_t maxNodes) : parseInfo_(std::make_unique<ParseInfo>(*this, maxNodes)) {}

JXFXMLDocument::~JXFXMLDocument() = default;

bool JXFXMLDocument::parse(const JXFConstStringPtr& text, bool isFinal, bool keepWhiteSpace) {
    return text && !text->isEmpty() && parseInfo_->parse(text->view(), isFinal, keepWhiteSpace);
}
