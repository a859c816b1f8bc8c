// Buffers, lists and the access to a message's fields.

#include "vktp/VKTPMessage.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "support/VKTPText.h"

namespace {

std::atomic<std::uint16_t> s_version = 16;
std::atomic<std::uint16_t> s_vendorID = 0;

JXFStringPtr textUpToZero(std::string_view bytes) { return JXFString::make(bytes.substr(0, bytes.find('\0'))); }

}  // namespace

void VKTPBuffer::concatenate(const unsigned char* data, unsigned length) {
    if (data) bytes_.append(reinterpret_cast<const char*>(data), length);
}

int VKTPBuffer::compare(const VKTPBufferPtr& other) const {
    if (!other || length() < other->length()) return -1;
    if (length() > other->length()) return 1;
    return std::clamp(bytes_.compare(other->bytes_), -1, 1);
}

JXFStringPtr VKTPBuffer::asString() const { return textUpToZero(bytes_); }

unsigned VKTPBuffer::asUInteger() const {
    std::uint32_t value = 0;
    if (bytes_.size() >= sizeof value) std::memcpy(&value, bytes_.data(), sizeof value);
    return value;
}

void VKTPMessageList::loadList(const JXFSharedPtr<const VKTPMessage>& message, unsigned startPosition) {
    loadList(*message, startPosition);
}

void VKTPMessageList::loadList(const VKTPMessage& message, unsigned startPosition) {
    records_.clear();
    listType_ = 0;
    if (message.getFieldTypeAt(startPosition) != VKTP_FLD_START_OF_LIST) return;
    setBegin(static_cast<int>(startPosition) + 1);
    setEnd(-1);
    listType_ = readInteger(message.getFieldBytesAt(startPosition));

    JXFSharedPtr<VKTPMessageRecord> open;
    for (unsigned position = startPosition; message.getFieldTypeAt(position) != VKTP_FLD_NONE; ++position) {
        const unsigned code = message.getFieldTypeAt(position);
        const bool isMarker = code >= VKTP_FLD_START_OF_RECORD && code <= VKTP_FLD_END_OF_LIST;
        if (!isMarker || readInteger(message.getFieldBytesAt(position)) != listType_) continue;

        if (code == VKTP_FLD_END_OF_LIST) return setEnd(static_cast<int>(position));
        if (code == VKTP_FLD_START_OF_RECORD) {
            open = jxfMake<VKTPMessageRecord>();
            open->setBegin(static_cast<int>(position) + 1);
        } else if (code == VKTP_FLD_END_OF_RECORD && open) {
            open->setEnd(static_cast<int>(position));
            records_.push_back(std::exchange(open, nullptr));
        }
    }
}

const VKTPBufferPtr& VKTPMessage::Field::buffer() const {
    if (!shared) shared = jxfMake<VKTPBuffer>(bytes);
    return shared;
}

void VKTPMessage::initialize(std::uint16_t vendorId, std::uint16_t version) {
    s_vendorID = vendorId;
    s_version = version;
}

VKTPMessagePtr VKTPMessage::make(std::uint16_t command, int status) {
    auto message = jxfMake<VKTPMessage>();
    message->setCommand(command);
    message->setStatus(status);
    return message;
}

void VKTPMessage::clear() {
    header_ = {.signature = s_checkMe, .version = s_version, .vendorId = s_vendorID};
    fields_.clear();
    chunked_ = false;
}

void VKTPMessage::appendField(unsigned code, const JXFConstStringPtr& text) { appendField(code, utf8(text)); }

void VKTPMessage::appendField(unsigned code, std::string_view bytes) { newField(code, bytes); }

void VKTPMessage::appendFieldData(unsigned code, const VKTPBufferPtr& value) { newField(code, "").shared = value; }

VKTPMessage::Field& VKTPMessage::newField(unsigned code, std::string_view bytes) {
    if (fields_.capacity() == 0) fields_.reserve(s_usualFieldCount);
    return fields_.emplace_back(code, bytes);
}

const VKTPMessage::Field* VKTPMessage::find(unsigned code) const {
    for (const Field& field : fields_) {
        if (field.code == VKTP_FLD_NONE) break;
        if (field.code == code) return &field;
    }
    return nullptr;
}

JXFStringPtr VKTPMessage::getField(unsigned code) const { return textUpToZero(getFieldBytes(code)); }

VKTPBufferPtr VKTPMessage::getFieldData(unsigned code) const {
    const Field* field = find(code);
    return field ? field->buffer() : nullptr;
}

std::string_view VKTPMessage::getFieldBytes(unsigned code) const {
    const Field* field = find(code);
    return field ? field->view() : "";
}

JXFStringPtr VKTPMessage::getFieldValueAt(unsigned position) const { return textUpToZero(getFieldBytesAt(position)); }

void VKTPMessage::setFieldDataAt(unsigned position, const VKTPBufferPtr& value) {
    Field& field = fields_.at(position);
    field.bytes.clear();
    field.shared = value;
}

bool VKTPMessage::deleteField(unsigned code) {
    const auto field = std::ranges::find(fields_, code, &Field::code);
    if (field == fields_.end()) return false;
    fields_.erase(field);
    return true;
}

unsigned VKTPMessage::renameFieldType(unsigned from, unsigned to, bool all) {
    unsigned renamed = 0;
    for (Field& field : fields_) {
        if (field.code != from) continue;
        field.code = to;
        ++renamed;
        if (!all) break;
    }
    return renamed;
}

JXFSharedPtr<VKTPMessageList> VKTPMessage::getFieldList(unsigned startPosition) const {
    auto list = jxfMake<VKTPMessageList>();
    list->loadList(*this, startPosition);
    return list;
}
