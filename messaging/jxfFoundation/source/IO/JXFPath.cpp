#include "jxf/IO/JXFPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "IO/JXFFileSystem.h"

// Paths are handled as bytes throughout, so that a name which is not valid UTF-8 still names its file.

namespace {

constexpr char delimiter = '/';
constexpr auto npos = std::string_view::npos;

std::string bytesOf(const JXFConstStringPtr& text) { return text ? text->c_str() : ""; }

JXFStringPtr stringOf(std::string_view bytes) { return jxfMake<JXFString>(std::string(bytes).c_str()); }

std::string ensureTrailingDelimiter(std::string path) {
    if (!path.empty() && path.back() != delimiter) path += delimiter;
    return path;
}

/// With one, the system would follow a symbolic link at the end of the path.
std::string withoutTrailingDelimiters(std::string path) {
    while (path.size() > 1 && path.back() == delimiter) path.pop_back();
    return path;
}

std::string_view getParentPath(std::string_view path) {
    if (path.ends_with(delimiter)) path.remove_suffix(1);
    const std::size_t last = path.rfind(delimiter);
    return last == npos ? std::string_view() : path.substr(0, last + 1);
}

std::string_view lastComponent(std::string_view path) { return path.substr(path.rfind(delimiter) + 1); }

std::optional<struct statx> statusOf(const JXFStringPtr& path) {
    struct statx status {};
    if (statx(AT_FDCWD, path->c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return std::nullopt;
    return status;
}

std::optional<struct statx> statusOfFile(const JXFStringPtr& path) {
    const auto status = statusOf(path);
    return status && !S_ISDIR(status->stx_mode) ? status : std::nullopt;
}

std::int64_t microsecondsOf(const statx_timestamp& time) {
    return time.tv_sec * std::micro::den + time.tv_nsec / (std::nano::den / std::micro::den);
}

}  // namespace

JXFPath::JXFPath() : JXFPath(JXFConstStringPtr()) {}

JXFPath::JXFPath(const JXFConstStringPtr& path)
    : path_(stringOf(bytesOf(path))), parent_(stringOf(getParentPath(path_->view()))) {}

JXFPath::JXFPath(const JXFConstStringPtr& directory, const JXFConstStringPtr& name) {
    const std::string parent = ensureTrailingDelimiter(bytesOf(directory));
    parent_ = stringOf(parent);
    path_ = stringOf(parent + bytesOf(name));
}

JXFPath::JXFPath(const JXFPath& other)
    : JXFObject(other), path_(JXFString::make(other.path_)), parent_(JXFString::make(other.parent_)) {}

JXFPath::JXFPath(const JXFSharedPtr<const JXFPath>& other) : JXFPath() {
    if (other) *this = *other;
}

JXFPath& JXFPath::operator=(const JXFPath& other) {
    if (this == &other) return *this;
    path_ = JXFString::make(other.path_);
    parent_ = JXFString::make(other.parent_);
    return *this;
}

JXFStringPtr JXFPath::getDelimiter() { return JXFString::make(delimiter); }

JXFSharedPtr<JXFPath> JXFPath::getTempDirectory() {
    const char* chosen = secure_getenv("TMPDIR");
    auto directory = jxfMake<JXFPath>(stringOf(ensureTrailingDelimiter(chosen && *chosen ? chosen : "/tmp")));
    return directory->createDirectory() ? directory : jxfMake<JXFPath>();
}

namespace {

/// Creates a file that did not exist, named `start`, a random number and `end`, and lets `prepare` work on it; an
/// empty path when either fails.
std::string createNewFile(
    const std::string& start, const std::string& end, mode_t mode,
    const std::function<bool(int)>& prepare = [](int) { return true; }) {
    constexpr int attempts = 100;
    std::random_device random;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        char number[9];
        std::snprintf(number, sizeof number, "%08X", random());
        std::string path = start + number + end;
        const JXFDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (file && prepare(file.get())) return path;
        if (file) unlink(path.c_str());
        if (file || errno != EEXIST) break;
    }
    return {};
}

std::string extensionOf(const JXFConstStringPtr& extension) {
    return "." + (extension && !extension->isEmpty() ? bytesOf(extension) : "TMP");
}

}  // namespace

JXFSharedPtr<JXFPath> JXFPath::getTempFile(const JXFConstStringPtr& prefix, const JXFConstStringPtr& extension) {
    constexpr int prefixLength = 3;

    const std::string directory = bytesOf(getTempDirectory()->getPath());
    const std::string start = prefix ? bytesOf(prefix->substring(0, prefixLength)) : "";
    const std::string end = extensionOf(extension);
    if (directory.empty() || start.empty() || (start + end).find(delimiter) != npos) return jxfMake<JXFPath>();

    return jxfMake<JXFPath>(stringOf(createNewFile(directory + start, end, S_IRUSR | S_IWUSR)));
}

JXFSharedPtr<JXFPath> JXFPath::getTempFileBeside(const JXFConstStringPtr& target, const JXFConstStringPtr& extension) {
    const std::string path = withoutTrailingDelimiters(bytesOf(target));
    const std::string end = extensionOf(extension);
    struct stat status {};
    const bool exists = lstat(path.c_str(), &status) == 0;
    if (path.empty() || end.find(delimiter) != npos || (exists && !S_ISREG(status.st_mode)) ||
        (!exists && errno != ENOENT))
        return jxfMake<JXFPath>();

    // The umask narrows the mode of a new file, and the target's may be wider.
    const auto takeTargetsMode = [&](int file) { return !exists || fchmod(file, status.st_mode & ACCESSPERMS) == 0; };
    return jxfMake<JXFPath>(stringOf(createNewFile(path + '.', end, DEFFILEMODE, takeTargetsMode)));
}

JXFStringPtr JXFPath::getName() const {
    const std::string_view path = path_->view();
    return stringOf(path.substr(std::min(parent_->view().size(), path.size())));
}

JXFStringPtr JXFPath::getExtension() const {
    const std::string_view name = lastComponent(path_->view());
    const std::size_t dot = name.rfind('.');
    return stringOf(dot == npos || isDirectory() ? std::string_view() : name.substr(dot + 1));
}

JXFStringPtr JXFPath::basename(bool keepExtension) const {
    std::string name = bytesOf(getName());
    if (!keepExtension && !isDirectory()) name = name.substr(0, name.rfind('.'));
    if (name.ends_with(delimiter)) name.pop_back();
    return stringOf(name);
}

JXFStringPtr JXFPath::getAbsolutePath() const {
    namespace fs = std::filesystem;
    if (isEmpty()) return stringOf("");

    std::error_code error;
    fs::path absolute = fs::absolute(path_->view(), error);
    // After a symbolic link, ".." does not lead where the text suggests.
    if (!error && std::find(absolute.begin(), absolute.end(), "..") != absolute.end()) {
        absolute = fs::weakly_canonical(absolute, error);
    }
    if (error) return stringOf("");
    const std::string normal = absolute.lexically_normal();
    return stringOf(isDirectory() ? ensureTrailingDelimiter(normal) : normal);
}

JXFStringPtr JXFPath::getRealPath() const {
    if (isEmpty()) return stringOf("");
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path_->c_str(), nullptr), &std::free);
    return stringOf(real ? real.get() : "");
}

bool JXFPath::isDots() const {
    const std::string_view name = lastComponent(path_->view());
    return name == "." || name == "..";
}

bool JXFPath::isAbsolutePath() const { return path_->view().starts_with(delimiter); }

bool JXFPath::exists() const { return statusOf(path_).has_value(); }

bool JXFPath::isFile() const { return statusOfFile(path_).has_value(); }

bool JXFPath::isDirectory() const {
    const auto status = statusOf(path_);
    return status && S_ISDIR(status->stx_mode);
}

bool JXFPath::isWriteable() const {
    const auto status = statusOf(path_);
    return status && (status->stx_mode & S_IWUSR) != 0;
}

std::uint64_t JXFPath::getSize() const {
    const auto status = statusOfFile(path_);
    return status ? status->stx_size : 0;
}

std::int64_t JXFPath::dateTimeOfCreation() const {
    const auto status = statusOfFile(path_);
    if (!status) return 0;
    // Not every file system records a birth time.
    return microsecondsOf((status->stx_mask & STATX_BTIME) != 0 ? status->stx_btime : status->stx_ctime);
}

std::int64_t JXFPath::dateTimeOfLastWrite() const {
    const auto status = statusOfFile(path_);
    return status ? microsecondsOf(status->stx_mtime) : 0;
}

bool JXFPath::setReadOnly(bool readOnly) {
    const auto status = statusOf(path_);
    if (!status) return false;
    const mode_t mode = status->stx_mode & ALLPERMS;
    const mode_t wanted = readOnly ? mode & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH} : mode | S_IWUSR;
    return wanted == mode || chmod(path_->c_str(), wanted) == 0;
}

bool JXFPath::createDirectory() {
    if (isEmpty()) return false;
    std::error_code ignored;
    std::filesystem::create_directories(path_->view(), ignored);
    return isDirectory();
}

bool JXFPath::remove(bool force) {
    const std::string path = withoutTrailingDelimiters(bytesOf(path_));
    // The system never removes these, so emptying them first would only do harm.
    if (const auto name = lastComponent(path); name.empty() || name == "." || name == "..") return false;

    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (force) return JXFFileSystem::removeTree(path);
    if (S_ISDIR(status.st_mode)) return rmdir(path.c_str()) == 0;
    return (status.st_mode & S_IWUSR) != 0 && unlink(path.c_str()) == 0;
}

bool JXFPath::rename(const JXFConstStringPtr& newName, bool overwrite) {
    if (isEmpty() || !newName || newName->isEmpty()) return false;
    JXFPath target(newName);
    if (target.parent_->isEmpty()) target = JXFPath(parent_, newName);

    const std::string from = withoutTrailingDelimiters(bytesOf(path_));
    const std::string to = withoutTrailingDelimiters(bytesOf(target.path_));
    if (!JXFFileSystem::move(from, to, overwrite || from == to)) return false;
    *this = target;
    return true;
}

bool jxfContentLess(const JXFPath* left, const JXFPath* right) {
    return right && (!left || left->getAbsolutePath() < right->getAbsolutePath());
}

JXFDirList::JXFDirList(const JXFSharedPtr<const JXFPath>& directory) : directory_(directory) {}

JXFDirList::~JXFDirList() { close(); }

JXFSharedPtr<JXFPath> JXFDirList::advance() {
    if (!absoluteDirectory_) {
        absoluteDirectory_ = directory_.getAbsolutePath();
        search_ = opendir(absoluteDirectory_->c_str());
    }
    const dirent* entry = search_ ? readdir(static_cast<DIR*>(search_)) : nullptr;
    if (entry) return jxfMake<JXFPath>(absoluteDirectory_, stringOf(entry->d_name));
    close();
    return nullptr;
}

void JXFDirList::close() {
    if (search_) closedir(static_cast<DIR*>(std::exchange(search_, nullptr)));
}
