// A small XML tree. One thread uses a tree at a time. Texts are copied on the way in and out.
#pragma once

#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "vktp/VKTPTypes.h"

class JXFXMLNode;

class VKTP_API JXFXMLNodeBase : public virtual JXFObject {
public:
    virtual JXFStringPtr text() const = 0;
    virtual void setText(const JXFConstStringPtr& text) = 0;

    /// The parent is held weakly.
    virtual JXFSharedPtr<JXFXMLNode> parent() const;
    /// Takes the node out of its present parent's children; `JXFXMLNode::addChild` is the way to move it.
    virtual bool setParent(const JXFWeakPtr<JXFXMLNode>& parent);

    /// Appends the node's XML text to `out`. With `pretty`, elements are indented by `level` tabs.
    /// Characters that XML cannot hold are left out.
    virtual void write(const JXFStringPtr& out, bool pretty, int level) const = 0;
    /// A deep copy, which names the same parent without being one of its children.
    virtual JXFSharedPtr<JXFXMLNodeBase> clone() const = 0;

protected:
    JXFWeakPtr<JXFXMLNode> parent_;
};

class VKTP_API JXFXMLTextNode : public JXFXMLNodeBase {
public:
    JXFStringPtr text() const override { return JXFString::make(text_); }
    void setText(const JXFConstStringPtr& text) override { text_ = JXFString::make(text); }
    void write(const JXFStringPtr& out, bool pretty, int level) const override;
    JXFSharedPtr<JXFXMLNodeBase> clone() const override { return jxfMake<JXFXMLTextNode>(*this); }

private:
    JXFConstStringPtr text_;
};

class VKTP_API JXFXMLCdataNode : public JXFXMLTextNode {
public:
    void write(const JXFStringPtr& out, bool pretty, int level) const override;
    JXFSharedPtr<JXFXMLNodeBase> clone() const override { return jxfMake<JXFXMLCdataNode>(*this); }
};

/// An element.
class VKTP_API JXFXMLNode : public JXFXMLNodeBase {
public:
    JXFXMLNode() = default;
    explicit JXFXMLNode(const char* name, const JXFConstStringPtr& text = nullptr);
    JXFXMLNode(const char* name, int value) : JXFXMLNode(name, JXFString::make(value)) {}
    JXFXMLNode(const JXFXMLNode&) = delete;
    JXFXMLNode& operator=(const JXFXMLNode&) = delete;

    JXFStringPtr name() const { return JXFString::make(name_); }
    bool setName(const JXFConstStringPtr& name);

    /// An empty pointer when the attribute is absent.
    JXFStringPtr attribute(const JXFConstStringPtr& name) const;
    bool setAttribute(const JXFConstStringPtr& name, const JXFConstStringPtr& value);
    /// Attributes are ordered by name. False beyond the last.
    bool attributeAt(unsigned index, JXFStringPtr& name, JXFStringPtr& value) const;

    /// Moves the node to the end of the children, unless it is one of them already or holds this element.
    void addChild(const JXFSharedPtr<JXFXMLNodeBase>& child);
    void removeChild(const JXFSharedPtr<JXFXMLNodeBase>& child);

    /// Child elements by name; an empty pointer when there is none.
    ///@{
    JXFSharedPtr<JXFXMLNode> firstChild(const JXFConstStringPtr& name) const;
    JXFSharedPtr<JXFXMLNode> nextChild(const JXFSharedPtr<const JXFXMLNodeBase>& child,
                                       const JXFConstStringPtr& name) const;
    ///@}
    /// All of them, in order.
    std::vector<JXFSharedPtr<JXFXMLNode>> children(const JXFConstStringPtr& name) const;
    /// The parent's next child of that name, by default of this element's own.
    JXFSharedPtr<JXFXMLNode> nextSibling(const JXFConstStringPtr& name = nullptr) const;

    /// The text and CDATA children joined. It is remembered until a child is added or removed.
    JXFStringPtr text() const override;
    /// Replaces all children with the text.
    void setText(const JXFConstStringPtr& text) override;
    void write(const JXFStringPtr& out, bool pretty, int level) const override;
    JXFSharedPtr<JXFXMLNodeBase> clone() const override;

private:
    using Children = std::vector<JXFSharedPtr<JXFXMLNodeBase>>;

    JXFSharedPtr<JXFXMLNode> findElement(Children::const_iterator from, const JXFConstStringPtr& name) const;
    bool isWithin(const JXFXMLNodeBase* node) const;

    JXFConstStringPtr name_;
    std::map<JXFConstStringPtr, JXFConstStringPtr, JXFString::less> attributes_;
    Children children_;
    std::unordered_set<const JXFXMLNodeBase*> index_;
    mutable JXFStringPtr textCache_;
};

/// A root element that fills itself from XML text. Use a new one for each document.
class VKTP_API JXFXMLDocument : public JXFXMLNode {
public:
    /// Deeper documents are refused, because trees are written and destroyed by recursion.
    static constexpr int maxDepth = 256;

    /// A document of more than `maxNodes` elements, attributes and texts is refused too, so that a tree made from
    /// another's text stays within a size; 0 takes any number.
    explicit JXFXMLDocument(std::size_t maxNodes = 0);
    ~JXFXMLDocument() override;

    /// False for an empty or malformed text; the tree then holds what was read so far. Unless `keepWhiteSpace` is
    /// set, text loses its leading white space, and before an end tag also its trailing.
    bool parse(const JXFConstStringPtr& text, bool isFinal = true, bool keepWhiteSpace = false);

private:
    class ParseInfo;
    std::unique_ptr<ParseInfo> parseInfo_;
};
