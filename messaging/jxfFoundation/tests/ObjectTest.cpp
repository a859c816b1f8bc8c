/*
 * Checks reference counts and weak pointers, error values, exception texts, starting and stopping
 * the library, and how the shared library was linked. `Counted` reports each destruction to a
 * counter that its test owns, so lifetimes can be compared as plain numbers. The library tests
 * stop and start the library themselves and check its message descriptor to tell which state it is
 * in.
 */
#include <elf.h>
#include <gmock/gmock.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "jxf/Events/JXFApplication.h"
#include "jxf/Events/JXFTimer.h"
#include "jxf/JXFError.h"
#include "jxf/JXFException.h"
#include "jxf/JXFFoundationLib.h"
#include "jxf_fixture/Foundation.h"
#include "test_support/files.h"

using testing::ElementsAre;
using testing::MatchesRegex;

struct Shape : virtual JXFObject {};

// The counter is held by reference and has to outlive every object that reports to it. A copy
// refers to the same counter, so its end is counted too.
struct Counted : virtual Shape {
    explicit Counted(std::atomic<int>& counter) : deletions(counter) {}
    ~Counted() override { ++deletions; }
    std::atomic<int>& deletions;
};

TEST(Objects, DieWithTheirLastOwnerAndWeakPointersNotice) {
    std::atomic<int> deletions = 0;
    auto owner = jxfMake<Counted>(deletions);
    const JXFWeakPtr<Counted> weak = owner;
    // One owner and one weak pointer give `1/2`: the weak figure is one higher than the number of
    // weak pointers the test holds.
    EXPECT_THAT(owner->toString(1), MatchesRegex("Counted@0x[0-9a-f]+ \\(1/2 strong/weak refs\\)"));

    JXFSharedPtr<JXFObject> base = weak.lock();
    EXPECT_EQ(base.dynamicCast<Counted>(), owner);
    EXPECT_FALSE(base.dynamicCast<JXFString>());
    // Resetting a pointer to the object it already holds must leave the count unchanged; a
    // reference lost or gained here would show in the deletion counts below.
    owner.reset(owner.get());
    owner.reset();
    // The copy starts with a count of its own, 0 and not the original's, and ends with the
    // statement. That is the first deletion, while `base` still keeps the original.
    EXPECT_EQ(Counted(*weak).strongReferenceCount(), 0U);
    EXPECT_EQ(deletions, 1) << "only the copy";

    base.reset();
    EXPECT_EQ(deletions, 2);
    EXPECT_FALSE(weak.lock());
    EXPECT_THROW(weak->toString(), JXFBadWeakPtrException);
    // Converting a raw pointer to a virtual base reads the object, which is gone by now, so an
    // expired weak pointer has to be converted without touching it.
    const JXFWeakPtr<Shape> converted = weak;
    EXPECT_TRUE(converted == weak && converted.expired());
}

TEST(Objects, APromotionRacingTheLastReleaseDeletesOnce) {
    constexpr int rounds = 5000;
    std::atomic<int> deletions = 0;
    JXFWeakPtr<Counted> weak;
    // The threads meet twice a round: once `weak` is set, and again once both have let go of the
    // object. So `weak` is never written while the promoter reads it.
    std::barrier meet(2);
    std::jthread promoter([&] {
        for (int round = 0; round < rounds; ++round) {
            meet.arrive_and_wait();
            for (int attempt = 0; attempt < 20; ++attempt) {
                if (const auto promoted = weak.lock()) {
                    // A promoted object is still alive, so only those of earlier rounds have been
                    // counted: 3 in the round numbered 3.
                    EXPECT_EQ(promoted->deletions, round);
                }
            }
            meet.arrive_and_wait();
        }
    });
    for (int round = 0; round < rounds; ++round) {
        auto owner = jxfMake<Counted>(deletions);
        weak = owner;
        meet.arrive_and_wait();
        owner.reset();
        meet.arrive_and_wait();
    }
    EXPECT_EQ(deletions, rounds);
}

TEST(Objects, ReferencesToThisNeverDeleteAnObjectThatIsUnownedOrAlreadyDying) {
    struct SelfAware : Counted {
        explicit SelfAware(std::atomic<int>& counter) : Counted(counter) {
            // No owner exists yet during construction. These temporary references take the count
            // up and back to zero, which must not delete the half-built object.
            EXPECT_TRUE(jxfRetain(this));
            EXPECT_TRUE(JXFWeakPtr<SelfAware>(this).lock());
        }
        ~SelfAware() override {
            if (!isAdopted()) return;
            EXPECT_TRUE(objectDestroyed());
            EXPECT_FALSE(jxfRetain(this));
            // A pointer made straight from `this` is not empty even now, but its release must not
            // start a second deletion, which the count of 1 below would reveal.
            EXPECT_TRUE(JXFSharedPtr<SelfAware>(this));
        }
    };
    std::atomic<int> deletions = 0;
    jxfMake<SelfAware>(deletions);
    EXPECT_EQ(deletions, 1);

    JXFWeakPtr<SelfAware> weak;
    {
        SelfAware onTheStack(deletions);
        weak = &onTheStack;
        EXPECT_TRUE(weak.lock());
        EXPECT_EQ(deletions, 1);
    }
    EXPECT_FALSE(weak.lock());
}

TEST(Objects, AWeakPointerNeverTakesANewObjectAtTheSameAddressForItsOwn) {
    std::optional<Shape> slot;
    std::set<JXFWeakPtr<Shape>> known{&slot.emplace()};
    // Both objects occupy the slot's storage in turn, so this insertion succeeds only if the order
    // of weak pointers looks at more than the address.
    EXPECT_TRUE(known.insert(&slot.emplace()).second);
}

TEST(Errors, CompareByIdentityAndPrintTheirCode) {
    const JXFError refused = JXFCommonErrors::FND_netConnectionRefused;
    EXPECT_EQ(refused, JXFErrorEx(JXFCommonErrors::FND_netConnectionRefused));
    // A literal that the linker may merge with every equal one (see CMakeLists.txt).
    EXPECT_NE(refused, JXFError("FND.0202"));
    std::ostringstream text;
    text << JXFError() << ' ' << refused << ' ' << JXFErrorEx().nsprErrorCode();
    EXPECT_EQ(text.str(), "FND.0000 FND.0202 -5994");
}

TEST(Exceptions, GiveTheirMessages) {
    const auto texts = [](const JXFException& exception) {
        return std::string(exception.what()->view()) + "|" + exception.formulateLogMessage()->c_str();
    };
    const auto message = JXFString::make("café");
    EXPECT_EQ(texts(JXFException()), "|Unknown error occurred\nException: ");
    EXPECT_EQ(texts(JXFFatalException(message)),
              "caf\x1A|Unknown error occurred\nJXFFatalException:Unknown error occurred");
    EXPECT_EQ(texts(JXFAbortException()), "|Unknown error occurred\nJXFAbortException:Unknown error occurred");
    EXPECT_EQ(texts(JXFOutOfMemoryException()),
              "|No more memory available\nJXFOutOfMemoryException:No more memory available");
    // The format's own newline is followed by another one, and the formatted text is not a user
    // message, so the part before the bar stays empty.
    EXPECT_EQ(texts(JXFCheckException("%s at %d\n", "x", 7)), "|x at 7\n\nx at 7\n\n");
    EXPECT_EQ(texts(JXFThreadLocalFailedException(message)), "|caf\x1A\nException: ");
    EXPECT_EQ(texts(JXFFaultException(1)), "|Unknown error occurred\nUnknown error occurred");

    const std::string tooLong(1024, 'x');
    EXPECT_EQ(JXFException(JXFString::make(tooLong)).what()->length(), 1023U);
    EXPECT_TRUE(JXFCheckException("%s", tooLong.c_str()).userMessage()->isEmpty());
}

TEST(Library, FailsInOrderWhileStoppedAndStartsAgainWithoutLeaking) {
    const auto recorder = jxfMake<jxf_fixture::EventRecorder>();
    const auto timer = jxfMake<JXFTimer>(recorder, "tick", false);
    JXFFoundationLib::jxfDestroy(1);
    // Taken while the library is stopped. Later rounds compare against it, so a descriptor that a
    // start opened and the stop left behind shows up.
    const int descriptors = test_support::open_descriptors();

    for (int round = 1; round <= 3; ++round) {
        EXPECT_FALSE(JXFApplication::postEvent(recorder, jxfMake<JXFEvent>()));
        EXPECT_EQ(JXFApplication::newRunLoop("early"), -1);
        EXPECT_EQ(jxfMessageFd(), -1);
        timer->start();
        EXPECT_FALSE(JXFClock::untilNextTimer());
        EXPECT_EQ(test_support::open_descriptors(), descriptors);

        const jxf_fixture::Foundation foundation;
        JXFFoundationLib::jxfInit();
        EXPECT_GT(JXFApplication::newRunLoop("left running"), 0);
        timer->start();
        // The recorder outlives the rounds, so the number of events awaited grows by one each
        // time.
        EXPECT_TRUE(recorder->await(timer->eventID(), round));
    }
}

TEST(Library, CallsAtUnloadFunctionsNewestFirstBeforeItStops) {
    static std::vector<std::string> calls;
    const auto first = [](int argument) { calls.push_back("first " + std::to_string(argument)); };
    const auto second = [](int) { calls.emplace_back(jxfMessageFd() >= 0 ? "second, in time" : "second, too late"); };

    // The unary plus turns the lambda into a plain function pointer, which gives both entries of
    // the list one type.
    for (const auto stop : {+[] { JXFFoundationLib::jxfDestroy(1); }, JXFAtLoad::runUnLoadFunctions}) {
        calls.clear();
        JXFFoundationLib::jxfInit();
        JXFInitializers::addAtUnLoadFunction(first);
        JXFInitializers::addAtUnLoadFunction(second);
        // Adding a function again neither runs it twice nor moves it: `second` still counts as the
        // newest and goes first.
        JXFInitializers::addAtUnLoadFunction(first);
        stop();
        EXPECT_THAT(calls, ElementsAre("second, in time", "first 1"));
        EXPECT_EQ(jxfMessageFd(), -1);
        EXPECT_FALSE(JXFAtLoad::unloading());
    }
}

// A program may load the library long after it started, as a language binding does with dlopen. A library whose
// thread-locals must sit in the static block then needs room from glibc's small surplus, and where other libraries
// have used that up the load fails.
TEST(Library, CanBeLoadedLateWithoutStaticThreadLocalStorage) {
    std::ifstream file(test_support::built_file("lib/libJXFFoundation.so.1"), std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(file), {}};
    const auto read = [&]<class Record>(Record& record, std::size_t offset) {
        // Compared in two steps so that nothing wraps round: with an image of 100 bytes and offset
        // 80, 20 bytes remain, too few for a 64-byte header. A file that could not be opened gives
        // an empty image and fails at the first read.
        if (offset > image.size() || image.size() - offset < sizeof record) return false;
        std::memcpy(&record, image.data() + offset, sizeof record);
        return true;
    };
    Elf64_Ehdr header;
    ASSERT_TRUE(read(header, 0));
    std::optional<std::uint64_t> flags;
    for (unsigned index = 0; index < header.e_phnum; ++index) {
        Elf64_Phdr segment;
        ASSERT_TRUE(read(segment, header.e_phoff + std::size_t{index} * header.e_phentsize));
        if (segment.p_type != PT_DYNAMIC) continue;
        // Zero stands for a dynamic section without DT_FLAGS, an empty optional for no dynamic
        // section at all.
        flags = 0;
        for (std::size_t at = segment.p_offset; at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            ASSERT_TRUE(read(entry, at));
            if (entry.d_tag == DT_FLAGS) flags = entry.d_un.d_val;
        }
    }
    ASSERT_TRUE(flags) << "no dynamic section";
    EXPECT_EQ(*flags & DF_STATIC_TLS, 0U);
}
