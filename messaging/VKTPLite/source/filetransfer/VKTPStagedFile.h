// Where a file that is being received is written.
#pragma once

#include "vktp/filetransfer/JXFDataSource.h"

/// Writes a received file beside its target, and puts it in the target's place only once it has arrived whole, so
/// that a transfer that fails leaves an existing file as it was. A link is followed to its file, which is replaced
/// while the link stays. Where nothing can be made beside the target, or the target is not a plain file (a device,
/// say), the target itself is written; a target that this made is removed again when the transfer fails.
class VKTPStagedFile {
public:
    explicit VKTPStagedFile(const JXFSharedPtr<JXFFileDataSource>& target);
    /// Discards what has not been put in place.
    ~VKTPStagedFile() { discard(); }
    VKTPStagedFile(const VKTPStagedFile&) = delete;
    VKTPStagedFile& operator=(const VKTPStagedFile&) = delete;

    /// Where the bytes go, with the target's size and token. Whoever writes it opens it.
    const JXFSharedPtr<JXFFileDataSource>& storage() const { return storage_; }
    /// Closes the storage and puts it in the target's place. False when that fails, and then the storage is gone.
    bool commit();
    /// Closes the storage and removes it.
    void discard();

private:
    JXFSharedPtr<JXFFileDataSource> storage_;
    JXFStringPtr target_;
    bool beside_ = false;
    bool pending_ = true;
};
