#include <gmock/gmock.h>

#include "quib/exception.h"
#include "test_media/sound.h"
#include "test_support/process.h"
#include "test_support/waiting.h"
#include "vokla_media/engines/audio_player.h"

namespace vokla {
namespace {

using namespace std::chrono_literals;
using namespace test_media;
using ::testing::ElementsAre;

class Players : public ::testing::Test {
protected:
    Players() { medra_audio_init(); }
    ~Players() override { medra_audio_free(); }

    engines::event_function note_ends() {
        return [this](int code, medra_event*) {
            if (code == medra_code_pin_error || code == medra_audio_play_finished) ends.put(code);
        };
    }

    test_support::temp_folder folder;
    const std::string heard = folder / "speaker.wav";
    const test_support::scoped_variable speakers{"DEVAR_SPEAKER", heard + ",null"};
    test_support::mailbox<int> ends;
};

TEST_F(Players, WavAndMp3RingtonesPlayAndRepeat) {
    for (const auto& [name, hertz] :
         {std::pair("ring.wav", 500), std::pair("ring.Mp3", 900), std::pair("ring.other", 1300)}) {
        write_sound(folder / name, sine(hertz, 200ms));
        const audio_player player({}, folder / name, true, note_ends());
        EXPECT_TRUE(await_tone(heard, hertz)) << name;
        EXPECT_THAT(ends.take(2), ElementsAre(medra_audio_play_finished, medra_audio_play_finished)) << name;
    }
}

TEST_F(Players, AMelodyRepeatsAndStopsInTheMiddleOfANote) {
    test_support::write_file(folder / "ring.rtl", "ring:d=4,o=5,b=200:a,a6\n");
    {
        const rtttl_player player(folder / "ring.rtl", true);
        for (const int hertz : {880, 1760, 880}) EXPECT_TRUE(await_tone(heard, hertz));
    }
    test_support::write_file(folder / "slow.rtl", "slow:d=1,o=5,b=25:e.\n");
    const rtttl_player slow(folder / "slow.rtl", true);
    EXPECT_TRUE(await_tone(heard, 659));
}

TEST_F(Players, AFileThatIsMissingUnreadableOrCorruptIsAnErrorNotAHang) {
    EXPECT_THROW(audio_player({}, folder / "missing.wav", true), quib::exception);
    EXPECT_NO_THROW(rtttl_player(folder / "missing.rtl", true));

    test_support::write_file(folder / "corrupt.mp3", "not a sound");
    for (const std::string& path : {folder / "corrupt.mp3", folder.path()}) {
        const audio_player player({}, path, true, note_ends());
        EXPECT_EQ(ends.take(), medra_code_pin_error);
    }
    EXPECT_THAT(ends.drain(), ElementsAre());

    const engines::audio::channel released(12345);
    EXPECT_THROW(create_file_player(released, folder / "corrupt.mp3", true, {}), std::runtime_error);
}

TEST_F(Players, DevicesAreChosenByExactNameElseByDefault) {
    EXPECT_EQ(find_audio_device("null", false), "null");
    EXPECT_EQ(find_audio_device("NULL", false), heard);
    EXPECT_EQ(find_audio_device("", false), heard);
    for (const auto& [wanted, expected] : {std::pair<std::string, std::string>("null", "null"), {"unplugged", heard}}) {
        devar_audio_device_info info;
        devar_audio_device_get_info(create_devar_audio_device({vokla_device_named, wanted}, false)->handle(), &info);
        EXPECT_EQ(info.name_, expected);
    }
}

TEST_F(Players, AMicrophoneIsChosenByNameElseAsTheOneForCallsElseAsTheDefault) {
    struct row {
        const char* devices;  ///< the first is the default; "calls:" marks one that the user prefers for calls
        const char* preferred;
        const char* chosen;
    };
    const row rows[] = {
        {"a,b", "", "a"},          {"a,calls:b", "", "b"},  {"calls:a,b,calls:c", "", "a"},
        {"a,calls:b,c", "c", "c"}, {"a,calls:b", "B", "b"},
    };
    for (const row& each : rows) {
        const test_support::scoped_variable microphones{"DEVAR_MICROPHONE", each.devices};
        EXPECT_EQ(find_audio_device(each.preferred, true), each.chosen) << each.devices << " / " << each.preferred;
    }
}

TEST(EnginePin, IsReleasedWhenItsCallbackCannotBeRegistered) {
    static std::vector<medra_handle> released;
    released.clear();
    const engines::engine_functions refusing{
        .register_callback = [](auto...) { return medra_handle{0}; },
        .release_pin = [](medra_handle, medra_handle pin) { return released.push_back(pin), true; }};
    EXPECT_THAT(
        [&] {
            engines::engine_pin(refusing, 1, 7, {"create", "register", "start"}, {});
        },
        ::testing::ThrowsMessage<std::runtime_error>("register"));
    EXPECT_THAT(released, ElementsAre(7));
}

}  // namespace
}  // namespace vokla
