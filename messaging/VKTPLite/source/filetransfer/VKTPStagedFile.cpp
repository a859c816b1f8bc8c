#include "filetransfer/VKTPStagedFile.h"

#include "jxf/IO/JXFPath.h"

namespace {

/// A link is followed, so that it goes on naming the file once that has been replaced.
JXFStringPtr placeOf(const JXFFileDataSource& target) {
    const auto name = JXFString::make(target.GetFilename());
    const JXFStringPtr real = JXFPath(name).getRealPath();
    return real->isEmpty() ? name : real;
}

}  // namespace

VKTPStagedFile::VKTPStagedFile(const JXFSharedPtr<JXFFileDataSource>& target) : target_(placeOf(*target)) {
    // An open target is refused by its own Open, as it always was.
    const auto staging =
        target->IsOpen() ? jxfMake<JXFPath>() : JXFPath::getTempFileBeside(target_, JXFString::make("part"));
    beside_ = !staging->isEmpty();
    if (!beside_) {
        // Written in place; what it did not find before goes again when the transfer fails.
        storage_ = target;
        pending_ = !JXFPath(target_).exists();
        return;
    }
    storage_ = jxfMake<JXFFileDataSource>(*target);
    storage_->SetFilename(staging->getPath());
}

bool VKTPStagedFile::commit() {
    storage_->Close();
    if (!std::exchange(pending_, false) || !beside_) return true;
    JXFPath staging(storage_->GetFilename());
    // A rename that overwrites takes a folder in the way with all that it holds; one that has taken the target's
    // place while the file arrived is not what was to be replaced.
    if (!JXFPath(target_).isDirectory() && staging.rename(target_, true)) return true;
    staging.remove();
    return false;
}

void VKTPStagedFile::discard() {
    storage_->Close();
    if (std::exchange(pending_, false)) JXFPath(storage_->GetFilename()).remove();
}
