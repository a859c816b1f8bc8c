#include <cmath>
#include <stdexcept>

#include "quib/rtttl.h"

namespace quib::rtttl {
namespace {

constexpr int pause = -1;

int natural(const note& played, int semitone, const char* complaint) {
    if (played.sharp) throw std::runtime_error(complaint);
    return semitone;
}

int semitone_of(const note& played) {
    switch (played.letter) {
        case 'c': return 0 + played.sharp;
        case 'd': return 2 + played.sharp;
        case 'e': return natural(played, 4, "rtttl::player::play_note- pitch 'E' cannot have '#'");
        case 'f': return 5 + played.sharp;
        case 'g': return 7 + played.sharp;
        case 'a': return 9 + played.sharp;
        case 'b':
        case 'h': return natural(played, 11, "rtttl::player::play_note- pitch 'B' cannot have '#'");
        case 'p': return natural(played, pause, "rtttl::player::play_note- pause 'P' cannot have '#'");
        default: throw std::runtime_error("rtttl::player::play_note- unknown note");
    }
}

// Equal temperament around the A of octave 4.
int hertz_of(int octave, int semitone) {
    constexpr int a_hertz = 440, a_octave = 4, a_semitone = 9;
    return static_cast<int>(std::lround(a_hertz * std::exp2(octave - a_octave + (semitone - a_semitone) / 12.0)));
}

sys::milliseconds length_of(int bpm, int duration, bool dotted) {
    constexpr sys::milliseconds whole_note_at_one_bpm = std::chrono::minutes(4);
    return (dotted ? whole_note_at_one_bpm * 3 / 2 : whole_note_at_one_bpm) / (bpm * duration);
}

int or_default(int value, int fallback) { return value == note::use_default ? fallback : value; }

}  // namespace

player::player(std::string melody, bool repeat, tone_sink sink)
    : melody_(std::move(melody)),
      repeat_(repeat),
      sink_(std::move(sink)),
      notes_position_(parser::parse_header(tune_, melody_)) {}

void player::play() {
    try {
        for (bool again = true; again;) {
            again = false;  // and so it stays for a melody without notes
            for_each_note(melody_, notes_position_, [&](const note& next) { return again = play_note(next); });
            again = again && repeat_;
        }
    } catch (const std::exception&) {
        // A bad note ends the melody; the parser has logged it.
    }
}

bool player::play_note(const note& played) {
    const int semitone = semitone_of(played);
    const sys::milliseconds length = length_of(tune_.bpm, or_default(played.duration, tune_.duration), played.dotted);
    if (semitone == pause) return !stopped_.wait(length);

    if (!sink_(hertz_of(or_default(played.octave, tune_.octave), semitone), length))
        throw std::runtime_error("rtttl::player::play_note- unable to play the pitch");
    return !stopped_.wait(sys::milliseconds(0));
}

}  // namespace quib::rtttl
