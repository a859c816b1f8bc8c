#include <algorithm>
#include <string>

#include "vktp/JXFXMLDocument.h"

namespace {

/// XML has no way to write most control characters, nor U+FFFE and U+FFFF; a parser would refuse the whole text.
JXFStringPtr representable(const JXFConstStringPtr& text) {
    std::u16string units = JXFString::make(text)->toUnicode()->data();
    std::erase_if(units, [](char16_t unit) {
        return (unit < u' ' && unit != u'\t' && unit != u'\r' && unit != u'\n') || unit >= 0xFFFE;
    });
    if (!units.empty() && (units.back() & 0xFC00) == 0xD800) units.pop_back();  // half a surrogate pair
    return JXFString::make(units.c_str());
}

JXFStringPtr escaped(const JXFConstStringPtr& text) {
    constexpr std::pair<const char*, const char*> entities[] = {
        {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"}};
    auto result = representable(text);
    for (const auto& [character, entity] : entities) result->findAndReplace(character, entity);
    return result;
}

JXFSharedPtr<JXFXMLNode> asElementNamed(const JXFSharedPtr<JXFXMLNodeBase>& node, const JXFConstStringPtr& name) {
    const auto element = node.dynamicCast<JXFXMLNode>();
    return element && element->name()->compare(name) == 0 ? element : nullptr;
}

}  // namespace

JXFSharedPtr<JXFXMLNode> JXFXMLNodeBase::parent() const { return parent_.lock(); }

bool JXFXMLNodeBase::setParent(const JXFWeakPtr<JXFXMLNode>& parent) {
    if (parent.isEmpty()) return false;
    const auto self = jxfRetain(this);
    if (const auto previous = parent_.lock()) previous->removeChild(self);
    parent_ = parent;
    return true;
}

void JXFXMLTextNode::write(const JXFStringPtr& out, bool, int) const { out->append(escaped(text_)); }

void JXFXMLCdataNode::write(const JXFStringPtr& out, bool, int) const {
    const auto content = representable(text());
    if (content->isEmpty()) return;
    // The end mark can only be written by ending the section in its middle.
    content->findAndReplace("]]>", "]]]]><![CDATA[>");
    out->append("<![CDATA[").append(content).append("]]>");
}

JXFXMLNode::JXFXMLNode(const char* name, const JXFConstStringPtr& text) : name_(JXFString::make(name)) {
    if (text) JXFXMLNode::setText(text);
}

bool JXFXMLNode::setName(const JXFConstStringPtr& name) {
    if (name) name_ = JXFString::make(name);
    return static_cast<bool>(name);
}

JXFStringPtr JXFXMLNode::attribute(const JXFConstStringPtr& name) const {
    const auto entry = name ? attributes_.find(name) : attributes_.end();
    return entry == attributes_.end() ? nullptr : JXFString::make(entry->second);
}

bool JXFXMLNode::setAttribute(const JXFConstStringPtr& name, const JXFConstStringPtr& value) {
    if (!name || !value) return false;
    attributes_[JXFString::make(name)] = JXFString::make(value);
    return true;
}

bool JXFXMLNode::attributeAt(unsigned index, JXFStringPtr& name, JXFStringPtr& value) const {
    if (index >= attributes_.size()) return false;
    const auto entry = std::next(attributes_.begin(), index);
    name = JXFString::make(entry->first);
    value = JXFString::make(entry->second);
    return true;
}

bool JXFXMLNode::isWithin(const JXFXMLNodeBase* node) const {
    const auto holder = parent();
    return node == this || (holder && holder->index_.contains(this) && holder->isWithin(node));
}

void JXFXMLNode::addChild(const JXFSharedPtr<JXFXMLNodeBase>& child) {
    if (!child || index_.contains(child.get()) || isWithin(child.get())) return;
    child->setParent(this);
    children_.push_back(child);
    index_.insert(child.get());
    textCache_.reset();
}

void JXFXMLNode::removeChild(const JXFSharedPtr<JXFXMLNodeBase>& child) {
    if (index_.erase(child.get()) == 0) return;
    children_.erase(std::find(children_.begin(), children_.end(), child));
    textCache_.reset();
}

JXFSharedPtr<JXFXMLNode> JXFXMLNode::findElement(Children::const_iterator from, const JXFConstStringPtr& name) const {
    for (; from != children_.end(); ++from)
        if (auto element = asElementNamed(*from, name)) return element;
    return nullptr;
}

JXFSharedPtr<JXFXMLNode> JXFXMLNode::firstChild(const JXFConstStringPtr& name) const {
    return findElement(children_.begin(), name);
}

JXFSharedPtr<JXFXMLNode> JXFXMLNode::nextChild(const JXFSharedPtr<const JXFXMLNodeBase>& child,
                                               const JXFConstStringPtr& name) const {
    const auto position = std::find(children_.begin(), children_.end(), child);
    return position == children_.end() ? nullptr : findElement(position + 1, name);
}

std::vector<JXFSharedPtr<JXFXMLNode>> JXFXMLNode::children(const JXFConstStringPtr& name) const {
    std::vector<JXFSharedPtr<JXFXMLNode>> elements;
    for (const auto& child : children_)
        if (auto element = asElementNamed(child, name)) elements.push_back(std::move(element));
    return elements;
}

JXFSharedPtr<JXFXMLNode> JXFXMLNode::nextSibling(const JXFConstStringPtr& name) const {
    const auto holder = parent();
    return holder ? holder->nextChild(jxfRetain(this), name ? name : name_) : nullptr;
}

JXFStringPtr JXFXMLNode::text() const {
    if (!textCache_) {
        textCache_ = jxfMake<JXFString>();
        for (const auto& child : children_)
            if (child.dynamicCast<JXFXMLTextNode>()) textCache_->append(child->text());
    }
    return JXFString::make(textCache_);
}

void JXFXMLNode::setText(const JXFConstStringPtr& text) {
    children_.clear();
    index_.clear();
    const auto node = jxfMake<JXFXMLTextNode>();
    node->setText(text);
    addChild(node);
}

void JXFXMLNode::write(const JXFStringPtr& out, bool pretty, int level) const {
    const auto indent = JXFString::make(std::string(pretty ? std::max(level, 0) : 0, '\t'));
    out->append(indent).append("<").append(name_);
    for (const auto& [name, value] : attributes_)
        out->append(" ").append(name).append("=\"").append(escaped(value)).append("\"");

    const auto content = jxfMake<JXFString>();
    bool holdsElements = false;
    for (const auto& child : children_) {
        if (pretty && child != children_.front()) content->append("\r\n");
        child->write(content, pretty, level + 1);
        holdsElements = holdsElements || child.dynamicCast<JXFXMLNode>();
    }

    if (content->isEmpty())
        out->append("/>");
    else if (pretty && holdsElements)
        out->append(">\r\n").append(content).append("\r\n").append(indent).append("</").append(name_).append(">");
    else
        out->append(">").append(content).append("</").append(name_).append(">");
}

JXFSharedPtr<JXFXMLNodeBase> JXFXMLNode::clone() const {
    const auto copy = jxfMake<JXFXMLNode>();
    copy->name_ = name_;
    copy->attributes_ = attributes_;
    for (const auto& child : children_) copy->addChild(child->clone());
    copy->textCache_ = textCache_;
    copy->parent_ = parent_;
    return copy;
}
