/*
 * Checks paths, directory lists, temporary files and text files against a real folder that each
 * test gets for itself. The tests prepare the folder with the standard library, act through the
 * JXF classes, and then look at the disk again with the standard library, so that an error in the
 * JXF code cannot hide itself. Much of the care goes into links, names that are not valid UTF-8,
 * and operations that must fail without having changed anything.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

#include "jxf/IO/JXFFile.h"
#include "test_support/files.h"
#include "test_support/process.h"

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using test_support::read_file;
using test_support::write_file;

namespace {

JXFSharedPtr<JXFPath> pathOf(const std::string& text) { return jxfMake<JXFPath>(jxfMake<JXFString>(text.c_str())); }

// Names are given relative to the test's folder. Files are opened with reading shared and for
// sequential use, so a test chooses just the access.
struct Files : testing::Test {
    JXFSharedPtr<JXFPath> path(std::string_view name) const { return pathOf(folder / name); }
    JXFTextFile open(std::string_view name, JXFFile::FileAccess access) const {
        return {path(name), access, JXFFile::Read, JXFFile::Sequential};
    }

    test_support::temp_folder folder;
};

}  // namespace

TEST(Paths, SplitIntoTheirParts) {
    struct Case {
        const char *path, *parent, *name, *extension, *stem;
    };
    // A parent keeps its closing slash, and a slash at the end of a path belongs to the name but
    // not to the stem. The extension is what follows the last dot, so "b.tar.gz" splits into
    // "b.tar" and "gz". A backslash is an ordinary character, and the byte FF, which is not valid
    // UTF-8, passes through unchanged.
    const Case cases[] = {
        {"/no/b.tar.gz", "/no/", "b.tar.gz", "gz", "b.tar"},
        {"/no/logs/", "/no/", "logs/", "", "logs"},
        {"no.d/file", "no.d/", "file", "", "file"},
        {"a\\b.", "", "a\\b.", "", "a\\b"},
        {"/", "", "/", "", ""},
        {"/no/\xFF.x", "/no/", "\xFF.x", "x", "\xFF"},
    };
    for (const Case& expected : cases) {
        const auto path = pathOf(expected.path);
        EXPECT_STREQ(path->getParent()->c_str(), expected.parent);
        EXPECT_STREQ(path->getName()->c_str(), expected.name);
        EXPECT_STREQ(path->getExtension()->c_str(), expected.extension);
        EXPECT_STREQ(path->basename(false)->c_str(), expected.stem);
        EXPECT_FALSE(path->isDots());
    }
    EXPECT_TRUE(pathOf("a/..")->isDots() && pathOf(".")->isDots());
    // With two arguments the second one is the name as it stands, even though it contains a slash.
    EXPECT_EQ(JXFPath(JXFString::make("/a"), JXFString::make("b/c.txt")).getName()->view(), "b/c.txt");
    // Compared as plain text the result would be the opposite, since "x" sorts after "."; the
    // paths are compared as "/no/a" and "/no/b".
    EXPECT_TRUE(pathOf("/no/x/../a") < pathOf("/no/./b"));
}

TEST_F(Files, ReportSizeAndTimesInUTC) {
    // A zone away from UTC makes a time that was wrongly converted to local time differ by whole
    // hours.
    const test_support::scoped_variable zone("TZ", "CET-1CEST");
    write_file(folder / "d.d/file", "12345");
    // The first entry leaves the access time alone; the second sets the last write to
    // 1,000,000,000 seconds and 5 milliseconds. In microseconds that is 1,000,000,000,005,000, the
    // number expected below.
    const timespec times[] = {{0, UTIME_OMIT}, {1'000'000'000, 5'000'000}};
    utimensat(AT_FDCWD, (folder / "d.d/file").c_str(), times, 0);

    EXPECT_EQ(path("d.d/file")->getSize(), 5U);
    EXPECT_EQ(path("d.d/file")->dateTimeOfLastWrite(), 1'000'000'000'005'000);
    EXPECT_GT(path("d.d/file")->dateTimeOfCreation(), 0);
    // A directory has no time of last write, and the dot in its name starts no extension.
    EXPECT_EQ(path("d.d")->dateTimeOfLastWrite(), 0);
    EXPECT_EQ(path("d.d")->getExtension()->view(), "");
    // The leading "./" is dropped, and an existing directory gets a closing slash.
    EXPECT_EQ(path("./d.d")->getAbsolutePath()->view(), folder / "d.d/");
}

TEST_F(Files, ARealPathFollowsEveryLinkOnTheWay) {
    write_file(folder / "d.d/file", "");
    fs::create_directory_symlink(folder / "d.d", folder / "dir");
    fs::create_symlink(folder / "dir/file", folder / "link");
    // The expected path is resolved as well, because the temporary folder may itself be reached
    // through a link.
    const std::string real = fs::canonical(folder / "d.d/file");
    EXPECT_EQ(path("link")->getRealPath()->view(), real);
    EXPECT_EQ(path("dir/../d.d/file")->getRealPath()->view(), real);
    // One missing part is enough for an empty result; no partly resolved path comes back.
    EXPECT_EQ(path("dir/missing")->getRealPath()->view(), "");
}

TEST_F(Files, ADirectoryListHasEveryEntryAndAnUnresolvedPathNone) {
    write_file(folder / "a", "");
    write_file(folder / "\xFF", "");
    std::vector<std::string> names;
    JXFDirList list(path(""));
    while (const auto entry = list.advance()) {
        EXPECT_TRUE(entry->exists());
        names.emplace_back(entry->getName()->view());
    }
    EXPECT_THAT(names, testing::UnorderedElementsAre(".", "..", "a", "\xFF"));
    // Advancing past the end is allowed and goes on giving nothing.
    EXPECT_FALSE(list.advance());
    EXPECT_FALSE(JXFDirList(pathOf("")).advance());
}

TEST_F(Files, RemovalNeedsForceAndTakesNothingElseWithIt) {
    // Together with the folder, the two long names make a path of over 400 characters, which the
    // removal has to walk down and back up.
    const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e');
    write_file(folder / "kept/file", "kept");
    // The slash operator binds tighter than the plus, so the folder is joined with `deep` first
    // and the rest is appended as text.
    write_file(folder / deep + "/name.", "");
    fs::create_directory_symlink(folder / "kept", folder / deep + "/link");
    fs::create_directory_symlink(folder / "kept", folder / "link");
    EXPECT_TRUE(path(deep + "/name.")->setReadOnly(true));
    EXPECT_FALSE(path(deep + "/name.")->isWriteable());

    // Without force a read-only file stays, and so does a directory that still has entries.
    EXPECT_FALSE(path(deep + "/name.")->remove());
    EXPECT_FALSE(path(deep)->remove());
    // Ending in "/.", the path means the directory behind the link, and is refused even with
    // force. With a plain slash at the end, as below, just the link goes and "kept" survives.
    EXPECT_FALSE(path("link/.")->remove(true));
    EXPECT_TRUE(path(deep)->remove(true));
    EXPECT_TRUE(path("link/")->remove(true));
    // A path that does not exist counts as removed.
    EXPECT_TRUE(path("missing")->remove());
    EXPECT_FALSE(path(deep)->exists() || path("link")->exists());
    EXPECT_EQ(read_file(folder / "kept/file"), "kept");
}

TEST_F(Files, ARenameReplacesItsTargetOnlyWhenItCanSucceed) {
    write_file(folder / "old", "old");
    write_file(folder / "target", "target");
    write_file(folder / "tree/inner", "inner");
    // Three refusals: the source is missing, the target exists and replacing was not asked for,
    // and the target is the folder that holds the source. The contents are compared afterwards,
    // since a target cleared too early would be lost.
    EXPECT_FALSE(path("missing")->rename(JXFString::make("target"), true));
    EXPECT_FALSE(path("old")->rename(JXFString::make("target")));
    EXPECT_FALSE(path("tree/inner")->rename(JXFString::make(folder / "tree"), true));
    EXPECT_EQ(read_file(folder / "target") + read_file(folder / "tree/inner"), "targetinner");

    const auto moving = path("old");
    EXPECT_TRUE(moving->rename(JXFString::make("target"), true));
    // A directory with content is replaced too. The path object follows its file, from "old" to
    // "target" to "tree", which is why the second rename starts from the right place.
    EXPECT_TRUE(moving->rename(JXFString::make("tree"), true));
    EXPECT_EQ(moving->getPath()->view(), folder / "tree");
    EXPECT_EQ(read_file(folder / "tree"), "old");
    // Just "tree" is left, so nothing that was moved aside for the replacement stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
}

TEST_F(Files, ATemporaryFileIsTheOneThatWasCreatedAndIsPrivate) {
    // The folder named here does not exist yet and has to be created on the way.
    const test_support::scoped_variable directory("TMPDIR", folder / "new");
    const auto file = JXFPath::getTempFile(JXFString::make("logfile"), JXFString::make("txt"));
    // Three letters of the prefix are used, so "logfile" becomes "log". A prefix that would lead
    // out of the folder gives an empty path, as the last line shows.
    EXPECT_THAT(file->getPath()->c_str(), testing::MatchesRegex(folder / "new/log[0-9A-F]+\\.txt"));
    EXPECT_EQ(fs::status(file->getPath()->view()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(JXFPath::getTempFile(JXFString::make("../"), nullptr)->isEmpty());
}

TEST_F(Files, AFileBesideAnotherTakesItsModeAndOnlyAPlainFileHasOne) {
    const auto beside = [](const std::string& target) {
        return JXFPath::getTempFileBeside(JXFString::make(target.c_str()), JXFString::make("part"))->getPath();
    };
    write_file(folder / "wide", "kept");
    // Full permissions differ from the owner-only mode of other temporary files, so the check
    // shows that the mode was taken from the neighbour.
    fs::permissions(folder / "wide", fs::perms::all);
    const auto file = beside(folder / "wide");
    EXPECT_THAT(file->c_str(), testing::MatchesRegex(folder / "wide\\.[0-9A-F]+\\.part"));
    EXPECT_EQ(fs::status(file->view()).permissions(), fs::perms::all);
    EXPECT_EQ(read_file(file->c_str()), "");
    EXPECT_EQ(read_file(folder / "wide"), "kept");
    // A target that does not exist yet is no error: there is still a file beside its future place.
    EXPECT_THAT(beside(folder / "missing")->c_str(), testing::StartsWith(folder / "missing."));

    fs::create_symlink(folder / "wide", folder / "link");
    for (const std::string& special : {folder / "link", folder.path(), std::string("/dev/null"), folder / "no/such"})
        EXPECT_TRUE(beside(special)->isEmpty()) << special;
}

TEST_F(Files, RecogniseByteOrderMarks) {
    // The UTF-32 mark begins with the two bytes of the UTF-16 one, so the longer must be tried
    // first: FF FE 00 00 is 4 bytes long, FF FE 41 00 only 2. The UTF-7 mark includes a closing
    // "-" if there is one. The `sv` suffix keeps the zero bytes, at which a plain literal would
    // end.
    const std::tuple<std::string_view, JXFFile::FileEncoding, unsigned> cases[] = {
        {"\xFF\xFE\0\0"sv, JXFFile::EncodingUTF32LE, 4},
        {"\xFF\xFE\x41\0"sv, JXFFile::EncodingUTF16LE, 2},
        {"+/v8-x", JXFFile::EncodingUTF7, 5},
        {"+/v9", JXFFile::EncodingUTF7, 4},
        {"\xEF\xBB\xBFx", JXFFile::EncodingUTF8, 3},
        {"x", JXFFile::EncodingUTF8, 0},
    };
    for (const auto& [content, encoding, markLength] : cases) {
        write_file(folder / "file", content);
        JXFTextFile file = open("file", JXFFile::Read);
        EXPECT_EQ(std::pair(file.encoding(), file.bomLength()), std::pair(encoding, markLength));
        char byte = 0;
        // Reading starts behind the mark. In the other encodings it fails with -1 and leaves the
        // buffer untouched.
        EXPECT_EQ(file.read(&byte, 1), encoding == JXFFile::EncodingUTF8 ? 1 : -1);
        EXPECT_EQ(byte, encoding == JXFFile::EncodingUTF8 ? 'x' : 0);
    }
}

TEST_F(Files, AreCreatedWithTheirDirectoriesAndNeverShortenedByOpening) {
    char bytes[8];
    // Opening for reading creates neither the file nor its directories; opening for writing does
    // both.
    EXPECT_FALSE(open("new/deep/file", JXFFile::Read).isOpen());
    EXPECT_FALSE(path("new")->exists());
    // The result 1 means success and is not the number of bytes.
    EXPECT_EQ(open("new/deep/file", JXFFile::Write).write("abcdef", 6), 1);
    EXPECT_EQ(open("new/deep/file", JXFFile::Write).read(bytes, 1), -1);
    EXPECT_FALSE(open("new", JXFFile::Read).isOpen());

    JXFTextFile file = open("new/deep/file", JXFFile::ReadWrite);
    // The two bytes of "é" overwrite "ab", and the read goes on from there with the four bytes
    // "cdef". The next read is at the end and gives -1. Cutting to three bytes then leaves "éc".
    file.write(JXFString::make("é"));
    EXPECT_EQ(file.read(bytes, sizeof bytes), 4);
    EXPECT_EQ(file.read(bytes, sizeof bytes), -1);
    EXPECT_TRUE(file.setLength(3));
    // The position lies beyond 32 bits. Moving there does not lengthen the file, as its final
    // content shows.
    EXPECT_TRUE(file.seek(5'000'000'000));
    EXPECT_EQ(file.position(), 5'000'000'000U);
    file.close();
    // A closed file gives 0, unlike the -1 at the end of an open one.
    EXPECT_EQ(file.read(bytes, sizeof bytes), 0);
    EXPECT_EQ(read_file(folder / "new/deep/file"), "éc");
}

TEST_F(Files, DecodeCharactersThatSpanBlocks) {
    std::string content;
    // Each round adds 4 + 3 = 7 bytes, 35,000 in all. Seven divides no power of two, so block
    // boundaries keep falling inside characters: after 4096 bytes, for example, one byte of an
    // emoji has been read.
    for (int index = 0; index < 5000; ++index) content += "😀€";
    write_file(folder / "file", content);
    const auto text = JXFString::make(">");
    // The text is appended to what the string already holds, and the result counts the bytes of
    // the file without the ">".
    EXPECT_EQ(open("file", JXFFile::Read).read(text), static_cast<int>(content.size()));
    EXPECT_TRUE(text->view() == ">" + content);
}
