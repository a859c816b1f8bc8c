/*
 * Checks string, file, paired and scripted streams, and the dumper that copies from one stream to
 * another. Tests read and write through two small helpers. The fixture's dump starts a dumper and
 * pumps, so what fails at once comes back as an error, while later outcomes show up as events in
 * the shared recorder. Tests that post or write afterwards must pump again before they look at the
 * events.
 */
#include <gmock/gmock.h>

#include "jxf/IO/JXFStandardStreams.h"
#include "jxf/IO/JXFStreamDumper.h"
#include "jxf_fixture/Foundation.h"
#include "test_support/files.h"

using jxf_fixture::EventRecorder;
using jxf_fixture::pump;
using testing::ElementsAre;
using testing::IsEmpty;
using Stream = JXFSharedPtr<JXFStream>;

namespace {

/// What one read gives, or "<end>".
std::string take(JXFStream& stream, unsigned count) {
    JXFError error;
    std::string bytes(count, '\0');
    // Zero and a negative count differ: zero gives "", nothing to read yet, and a negative one
    // gives "<end>". Both must leave the error unset, so a read that is meant to fail can't go
    // through here.
    const int got = stream.read(bytes.data(), count, error);
    EXPECT_EQ(error, JXFError());
    return got < 0 ? "<end>" : bytes.substr(0, static_cast<std::size_t>(got));
}

int put(JXFStream& stream, std::string_view bytes) {
    JXFError error;
    return stream.write(bytes.data(), static_cast<unsigned>(bytes.size()), error);
}

/// A stream that reads and writes as the test says, and posts only when told to.
struct ScriptedStream : JXFStream {
    using JXFStream::postEvent;

    // The buffer's size is dropped, so onRead must keep to a few bytes, and it must be set before
    // the first read, since calling an empty std::function throws.
    int readImpl(void* buffer, unsigned, JXFError& error) override { return onRead(static_cast<char*>(buffer), error); }

    int writeImpl(const void* data, unsigned length, JXFError&) override {
        // The default of ~0U never shortens a write; a smaller limit makes the stream take part of
        // the data and return that count.
        const unsigned count = std::min(length, bytesPerWrite);
        written.append(static_cast<const char*>(data), count);
        if (announcesWrites) postEvent(WriteEvent);
        return static_cast<int>(count);
    }

    std::function<int(char*, JXFError&)> onRead;
    unsigned bytesPerWrite = ~0U;
    bool announcesWrites = false;
    std::string written;
};

struct Streams : testing::Test {
    Streams() { JXFStreamPair::pair(first, second); }

    JXFError dump(const Stream& source, const Stream& destination, bool twoWay = false) {
        // The member keeps the dumper alive after this returns, for tests that pump again; a
        // second call lets go of the one before.
        dumper = jxfMake<JXFStreamDumper>(twoWay);
        dumper->setListener(recorder);
        JXFError error;
        dumper->setStreams(source, destination, error);
        dumper->dump(error);
        pump();
        return error;
    }

    // Members are destroyed in reverse order, so the foundation, declared first, outlives the
    // streams and the dumper goes before them.
    jxf_fixture::Foundation foundation;
    JXFSharedPtr<EventRecorder> recorder = jxfMake<EventRecorder>();
    JXFSharedPtr<ScriptedStream> source = jxfMake<ScriptedStream>();
    JXFSharedPtr<ScriptedStream> sink = jxfMake<ScriptedStream>();
    Stream first;
    Stream second;
    JXFSharedPtr<JXFStreamDumper> dumper;
};

}  // namespace

TEST_F(Streams, AStringStreamReadsSeeksAndStopsAtTheFirstError) {
    const auto stream = jxfMake<JXFStringStream>("abc");
    stream->setListener(recorder);
    EXPECT_EQ(take(*stream, 2), "ab");
    EXPECT_EQ(take(*stream, 2), "c");
    EXPECT_EQ(take(*stream, 2), "<end>");
    pump();
    EXPECT_THAT(recorder->codes(), ElementsAre("SME.readable", "SME.readable"));

    // Each seek starts where the last one left off. From the end, 1 counts backwards: 3 - 1 = 2. A
    // refused seek leaves the position at 2, and position 3, just past the last byte, is allowed.
    const std::tuple<JXFOrigin_, int, const char*, int> seeks[] = {
        {JXFOriginEnd, 1, "FND.0000", 2},      {JXFOriginBegin, 4, "FND.2003", 2},
        {JXFOriginCurrent, -1, "FND.0002", 2}, {JXFOriginCurrent, 2, "FND.2003", 2},
        {JXFOriginCurrent, 1, "FND.0000", 3},  {JXFOriginBegin, 0, "FND.0000", 0},
    };
    for (const auto& [origin, offset, code, position] : seeks) {
        JXFError error;
        stream->readSeek(origin, offset, error);
        EXPECT_STREQ(error.nonLocalizedError(), code);
        EXPECT_EQ(stream->readPosition(error = {}), position);
    }

    JXFError error;
    EXPECT_EQ(stream->write("x", 1, error), -1);
    // The error still holds the write's failure, so length gives -1 and leaves the code as it was.
    EXPECT_EQ(stream->length(error), -1);
    EXPECT_STREQ(error.nonLocalizedError(), "FND.2001");
}

TEST_F(Streams, AFileStreamEndsAndRefusesALengthItCannotReport) {
    const test_support::temp_folder folder;
    const auto file = jxfMake<JXFBinaryFile>(jxfMake<JXFPath>(JXFString::make(folder / "file")), JXFFile::ReadWrite,
                                             JXFFile::Read, JXFFile::Normal);
    file->write("content", 7);
    // The write left the position at 7; without going back, the dump would find nothing to read.
    file->seek(0);
    const auto stream = jxfMake<JXFFileStream>(file);
    EXPECT_EQ(dump(stream, sink), JXFError());
    EXPECT_EQ(sink->written, "content");
    EXPECT_THAT(recorder->codes(), ElementsAre(JXFStreamDumper::CompleteEvent));

    JXFError error;
    EXPECT_EQ(stream->length(error), 7);
    // 2^31 is one more than the largest int, the type in which length reports.
    ASSERT_TRUE(file->setLength(1ULL << 31));
    EXPECT_EQ(stream->length(error), -1);
    EXPECT_STREQ(error.nonLocalizedError(), "FND.0005");
    file->close();
    EXPECT_EQ(take(*stream, 1), "<end>");
}

TEST_F(Streams, APairAnnouncesDataOnceAndIsDrainedAfterOneEndIsGone) {
    second->setListener(recorder);
    // An empty pair whose other end is alive gives no bytes, not the end.
    EXPECT_EQ(take(*second, 4), "");
    put(*first, "abc");
    put(*first, "def");
    pump();
    // Two writes with no read between them make one event, so a listener must not count on one per
    // write.
    EXPECT_EQ(recorder->count(JXFStream::ReadEvent), 1);
    EXPECT_EQ(take(*second, 4), "abcd");

    // Four of the six bytes are read. Losing the other end announces the remaining "ef", and the
    // end comes after those.
    first.reset();
    pump();
    EXPECT_EQ(recorder->count(JXFStream::ReadEvent), 2);
    EXPECT_EQ(take(*second, 4), "ef");
    EXPECT_EQ(take(*second, 4), "<end>");
    EXPECT_EQ(put(*second, "x"), -1);
}

TEST_F(Streams, TenMegabytesArriveWholeThroughShortWritesWithOneCompletion) {
    std::string text;
    // The running number makes every piece different, so a lost, doubled or swapped piece would
    // show.
    for (int number = 0; text.size() < 10'000'000; ++number) text += std::to_string(number) + std::string(90, '.');
    // At 4093 bytes a write, ten megabytes take at least 2444 writes, and the dumper has to carry
    // over what each one leaves.
    sink->bytesPerWrite = 4093;
    sink->announcesWrites = true;
    EXPECT_EQ(dump(jxfMake<JXFStringStream>(text.c_str()), sink), JXFError());
    // EXPECT_EQ would print both long strings on a mismatch.
    EXPECT_TRUE(sink->written == text);
    EXPECT_THAT(recorder->codes(), ElementsAre(JXFStreamDumper::CompleteEvent));
}

TEST_F(Streams, ATwoWayDumperRelaysUntilEitherSideEnds) {
    Stream third;
    Stream fourth;
    JXFStreamPair::pair(third, fourth);
    // The dumper joins the two pairs in the middle: "there" goes from first through second and
    // third to fourth, and "back" goes the other way.
    dump(second, third, true);
    put(*first, "there");
    put(*fourth, "back");
    pump();
    EXPECT_EQ(take(*fourth, 9) + take(*first, 9), "thereback");
    EXPECT_THAT(recorder->events, IsEmpty());
    fourth.reset();
    pump();
    EXPECT_THAT(recorder->codes(), ElementsAre(JXFStreamDumper::CompleteEvent));
}

TEST_F(Streams, AFailureInsideDumpIsReportedOnlyThroughItsError) {
    // With its peer gone, first can no longer be written to.
    second.reset();
    EXPECT_STREQ(dump(jxfMake<JXFStringStream>("text"), first).nonLocalizedError(), "FND.2005");
    EXPECT_STREQ(dump(jxfMake<JXFStringStream>("text"), jxfMake<JXFStringStream>("")).nonLocalizedError(), "FND.2001");
    EXPECT_STREQ(dump(nullptr, sink).nonLocalizedError(), "FND.0002");
    EXPECT_THAT(recorder->events, IsEmpty());
}

TEST_F(Streams, ALaterFailureGivesOneFailureEventAndNoCompletion) {
    for (const char* cause : {JXFStream::ReadEvent, JXFStream::ErrorEvent}) {
        recorder->events.clear();
        // Reading zero bytes keeps the dumper waiting, so the failure set up next comes after dump
        // has returned.
        source->onRead = [](char*, JXFError&) { return 0; };
        dump(source, sink);
        source->onRead = [](char*, JXFError& error) {
            error = JXFCommonErrors::FND_streamReadError;
            return -1;
        };
        source->postEvent(cause);
        // The second post finds a dumper that has already failed, and must not give a second
        // event.
        source->postEvent(cause);
        pump();
        EXPECT_THAT(recorder->codes(), ElementsAre(JXFStreamDumper::FailureEvent));
    }
}

TEST_F(Streams, BytesReadBecauseTheSinkIsWriteableAreWrittenAtOnce) {
    source->onRead = [](char*, JXFError&) { return 0; };
    dump(source, sink);
    source->onRead = [](char* buffer, JXFError&) {
        *buffer = 'x';
        return 1;
    };
    // The source never runs dry, yet one event brings one byte: the sink doesn't announce its
    // writes, so nothing asks for more.
    sink->postEvent(JXFStream::WriteEvent);
    pump();
    EXPECT_EQ(sink->written, "x");
}
