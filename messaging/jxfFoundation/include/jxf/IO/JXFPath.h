#pragma once

#include <cstdint>

#include "jxf/JXFString.h"

/// The name of a file or directory: UTF-8 text with "/" as the only delimiter. One thread at a time.
///
/// Nothing here throws or takes a `JXFError`. A failure, and any query on an empty path, gives false, 0 or an empty
/// result.
class JXF_API JXFPath : public virtual JXFObject {
public:
    JXFPath();
    explicit JXFPath(const JXFConstStringPtr& path);
    JXFPath(const JXFConstStringPtr& directory, const JXFConstStringPtr& name);
    JXFPath(const JXFPath& other);
    explicit JXFPath(const JXFSharedPtr<const JXFPath>& other);
    JXFPath& operator=(const JXFPath& other);

    static JXFStringPtr getDelimiter();
    /// $TMPDIR or "/tmp", with a trailing delimiter; created if it is missing.
    static JXFSharedPtr<JXFPath> getTempDirectory();
    /// Creates an empty file that only this user can read, named from the first three characters of `prefix`, a
    /// random number and `extension` (without a dot; "TMP" when empty). The caller removes it.
    static JXFSharedPtr<JXFPath> getTempFile(const JXFConstStringPtr& prefix, const JXFConstStringPtr& extension);
    /// Creates an empty file beside `target`, named after it with a dot, a random number and `extension`, with the
    /// target's permissions when it exists; renaming the file over the target replaces that in one step. An empty
    /// path when the target exists and is not a plain file (a link or a device, say), or the file cannot be made.
    /// The caller removes or renames it.
    static JXFSharedPtr<JXFPath> getTempFileBeside(const JXFConstStringPtr& target, const JXFConstStringPtr& extension);

    /// The path's own string, not a copy.
    JXFStringPtr getPath() const { return path_; }
    /// The directory part with its trailing delimiter, or "". The path's own string, not a copy.
    JXFStringPtr getParent() const { return parent_; }
    /// What follows the directory part.
    JXFStringPtr getName() const;
    /// What follows the last dot of a file's name. A directory has none.
    JXFStringPtr getExtension() const;
    /// The name without a trailing delimiter and, unless it is a directory's or `keepExtension` is set, its extension.
    JXFStringPtr basename(bool keepExtension) const;
    /// The path from the root without "." and ".."; that of an existing directory ends with a delimiter.
    JXFStringPtr getAbsolutePath() const;
    /// The absolute path of the entry itself, every symbolic link on the way followed; "" when it does not exist.
    JXFStringPtr getRealPath() const;

    bool isEmpty() const { return path_->isEmpty(); }
    /// True for the entries "." and "..".
    bool isDots() const;
    bool isAbsolutePath() const;

    bool exists() const;
    bool isFile() const;
    bool isDirectory() const;
    bool isReadable() const { return exists(); }
    /// Goes by the owner's write bit.
    bool isWriteable() const;

    // Of a file; 0 for a directory. Times are microseconds since 1970 in UTC.
    std::uint64_t getSize() const;
    std::int64_t dateTimeOfCreation() const;
    std::int64_t dateTimeOfLastWrite() const;

    bool setReadOnly(bool readOnly);
    /// Creates the directory and its missing ancestors; true also when it exists.
    bool createDirectory();
    /// True also when there is nothing to remove. A read-only file and a directory with entries need `force`.
    /// A symbolic link is removed, never followed.
    bool remove(bool force = false);
    /// Moves the entry and makes this object name its new place. A bare name stays in the same directory.
    bool rename(const JXFConstStringPtr& newName, bool overwrite = false);

private:
    JXFStringPtr path_;
    JXFStringPtr parent_;
};

/// One pass over a directory's entries, "." and ".." included, in the order in which the system gives them.
class JXF_API JXFDirList : public virtual JXFObject {
public:
    explicit JXFDirList(const JXFSharedPtr<const JXFPath>& directory);
    ~JXFDirList() override;
    JXFDirList(const JXFDirList&) = delete;
    JXFDirList& operator=(const JXFDirList&) = delete;

    /// The next entry as an absolute path; an empty pointer at the end, or when the directory cannot be read.
    JXFSharedPtr<JXFPath> advance();

private:
    void close();

    JXFPath directory_;
    JXFStringPtr absoluteDirectory_;
    void* search_ = nullptr;
};
