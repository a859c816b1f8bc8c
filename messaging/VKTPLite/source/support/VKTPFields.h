// Reading the fields of a received message, and writing the recurring parts of a request.
#pragma once

#include <iterator>
#include <memory>

#include "support/VKTPText.h"
#include "vktp/VKTPIdentity.h"
#include "vktp/VKTPMessage.h"

class VKTPFields;

/// A position among a message's fields. It is also the iterator of VKTPFields.
class VKTPFieldCursor {
public:
    VKTPFieldCursor(const VKTPMessage& message, unsigned index, unsigned end, const VKTPFields* fields = nullptr)
        : message_(&message), index_(index), end_(end), fields_(fields) {}

    unsigned code() const { return message_->getFieldTypeAt(index_); }
    JXFStringPtr value() const { return message_->getFieldValueAt(index_); }
    VKTPBufferPtr data() const { return message_->getFieldDataAt(index_); }
    std::string_view bytes() const { return message_->getFieldBytesAt(index_); }
    int number() const { return readInteger(bytes()); }

    /// The list that starts here. The walk goes on into it.
    JXFSharedPtr<VKTPMessageList> peekList() const { return message_->getFieldList(index_); }
    /// The list that starts here. When it is valid, the walk goes on behind it, so that a walk that takes every list
    /// this way reads each field once; one that is never closed costs nothing to find.
    JXFSharedPtr<VKTPMessageList> list();
    /// Goes on behind the list that starts here, as `list` does, without reading its records; a list inside a record
    /// that is only skipped this way costs nothing, however far away its end lies.
    void skipList();

    bool atEnd() const { return index_ >= end_; }
    bool operator==(std::default_sentinel_t) const { return atEnd(); }
    VKTPFieldCursor& operator*() { return *this; }
    void operator++() { ++index_; }

private:
    const VKTPMessage* message_;
    unsigned index_;
    unsigned end_;
    const VKTPFields* fields_;
};

/// The fields of a message or of one of its records, nested lists included; the message must outlive this view.
/// Where a code occurs more than once, the lookups here give its *last* value.
class VKTPFields {
public:
    explicit VKTPFields(const VKTPMessage& message) : message_(message), end_(message.getNumberOfFields()) {}
    VKTPFields(const VKTPMessage& message, const VKTPMessageRecord& record)
        : message_(message), begin_(static_cast<unsigned>(record.begin())), end_(static_cast<unsigned>(record.end())) {}

    VKTPFieldCursor begin() const { return {message_, begin_, end_, this}; }
    std::default_sentinel_t end() const { return {}; }

    /// An empty pointer when the field is absent.
    JXFStringPtr text(unsigned code) const;
    JXFStringPtr textOrEmpty(unsigned code) const { return JXFString::make(bytes(code)); }
    std::string_view bytes(unsigned code) const;
    int number(unsigned code, int whenAbsent = 0) const;
    /// Whether every occurrence of the field has the same bytes, which holds too when it occurs once or not at all.
    /// Code that judges a message asks it of each field that it reads, since whatever acts on the message afterwards
    /// may read another occurrence: these lookups read the last, VKTPMessage's the first.
    bool agrees(unsigned code) const { return agrees(code, code); }
    /// The same for two fields that name one thing, such as a user that either may name.
    bool agrees(unsigned code, unsigned otherCode) const;

    /// A new identity with the name in that field, which is empty when the field is absent.
    VKTPIdentityPtr user(unsigned nameCode) const { return VKTPIdentity::make(text(nameCode)); }
    /// The same for the one user of a message whom its cloud field describes.
    VKTPIdentityPtr userWithCloud(unsigned nameCode) const {
        return VKTPIdentity::make(text(nameCode), number(VKTP_FLD_CLOUD_ID));
    }

    /// The records of a list in these fields; none when the list is not valid.
    std::vector<VKTPFields> records(const VKTPMessageList& list) const;

    /// Whether a list starting at this position of the message is ever closed.
    bool isClosed(unsigned position) const { return endOfList(position) != 0; }
    /// The position of the end marker of the list that starts at this position of the message; 0 when it has none.
    unsigned endOfList(unsigned position) const;

private:
    /// For each position of the message, where a list that starts there is closed; 0 when it is not.
    using Ends = std::vector<unsigned>;

    VKTPFieldCursor last(unsigned code) const;
    const Ends& ends() const;

    const VKTPMessage& message_;
    unsigned begin_ = 0;
    unsigned end_;
    /// Found once for the message, when first needed, and shared with the views of its records.
    mutable std::shared_ptr<const Ends> ends_;
};

/// A new request whose first field names the local user.
VKTPMessagePtr makeRequest(VKTP_Command command, const VKTPIdentity& current, int status = OES_STATUS_OK);

/// Appends the user's name under `nameCode`, followed by the user's cloud.
void appendUserWithCloud(VKTPMessage& message, unsigned nameCode, const VKTPIdentity& user);

/// Appends a list with one record for each item; `appendRecord(item)` writes what stands between the markers.
template <class Items, class AppendRecord>
void appendList(VKTPMessage& message, unsigned type, const Items& items, AppendRecord appendRecord) {
    message.appendFieldWithIntValue(VKTP_FLD_START_OF_LIST, type);
    for (const auto& item : items) {
        message.appendFieldWithIntValue(VKTP_FLD_START_OF_RECORD, type);
        appendRecord(item);
        message.appendFieldWithIntValue(VKTP_FLD_END_OF_RECORD, type);
    }
    message.appendFieldWithIntValue(VKTP_FLD_END_OF_LIST, type);
}

void appendBuddyList(VKTPMessage& message, const std::vector<VKTPIdentityPtr>& users);
