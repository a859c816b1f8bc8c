#include "IO/JXFFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace {

bool removeEntry(int directory, const char* name);

void removeEntriesOf(int parent, const char* name) {
    fchmodat(parent, name, S_IRWXU, AT_SYMLINK_NOFOLLOW);
    const int descriptor = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return;
    DIR* directory = fdopendir(descriptor);
    if (!directory) {
        close(descriptor);
        return;
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string_view entryName = entry->d_name;
        if (entryName != "." && entryName != "..") removeEntry(descriptor, entry->d_name);
    }
    closedir(directory);
}

// Works by descriptor, so that neither a link swapped in meanwhile nor the length of a path can misdirect it.
bool removeEntry(int directory, const char* name) {
    struct stat status {};
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(status.st_mode)) return unlinkat(directory, name, 0) == 0;
    removeEntriesOf(directory, name);
    return unlinkat(directory, name, AT_REMOVEDIR) == 0;
}

bool renameWith(const std::string& source, const std::string& target, unsigned flags) {
    return renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), flags) == 0;
}

bool renameKeepingTarget(const std::string& source, const std::string& target) {
    if (renameWith(source, target, RENAME_NOREPLACE)) return true;
    // Some network file systems do not know the flag.
    struct stat status {};
    return errno == EINVAL && lstat(target.c_str(), &status) != 0 && renameWith(source, target, 0);
}

bool renameReplacingTarget(const std::string& source, const std::string& target) {
    if (renameWith(source, target, 0)) return true;
    const bool targetIsInTheWay = errno == EEXIST || errno == ENOTEMPTY || errno == EISDIR || errno == ENOTDIR;
    // Swapping first means that the target goes only once the source has its place. The system refuses the swap
    // when one contains the other.
    if (!targetIsInTheWay || !renameWith(source, target, RENAME_EXCHANGE)) return false;
    JXFFileSystem::removeTree(source);
    return true;
}

bool renameInPlace(const std::string& source, const std::string& target, bool overwrite) {
    return overwrite ? renameReplacingTarget(source, target) : renameKeepingTarget(source, target);
}

bool copyContent(int from, int to) {
    constexpr std::size_t asMuchAsPossible = std::numeric_limits<int>::max();
    ssize_t count = 0;
    do {
        count = jxfRetryOnSignal([&] { return sendfile(to, from, nullptr, asMuchAsPossible); });
    } while (count > 0);
    return count == 0;
}

bool moveToOtherFileSystem(const std::string& source, const std::string& target, bool overwrite) {
    const JXFDescriptor original(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!original || fstat(original.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;

    std::string staging = target + ".XXXXXX";
    const JXFDescriptor copy(mkostemp(staging.data(), O_CLOEXEC));
    if (!copy) return false;
    const bool arrived = copyContent(original.get(), copy.get()) &&
                         fchmod(copy.get(), status.st_mode & ACCESSPERMS) == 0 && fsync(copy.get()) == 0 &&
                         renameInPlace(staging, target, overwrite);
    unlink(arrived ? source.c_str() : staging.c_str());
    return arrived;
}

}  // namespace

bool JXFFileSystem::writeAll(int descriptor, const void* data, std::size_t count) {
    const char* next = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t written = jxfRetryOnSignal([&] { return write(descriptor, next, count); });
        if (written <= 0) return false;
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool JXFFileSystem::removeTree(const std::string& path) { return removeEntry(AT_FDCWD, path.c_str()); }

bool JXFFileSystem::move(const std::string& source, const std::string& target, bool overwrite) {
    return renameInPlace(source, target, overwrite) ||
           (errno == EXDEV && moveToOtherFileSystem(source, target, overwrite));
}
