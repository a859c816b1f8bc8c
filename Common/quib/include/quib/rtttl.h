// Ring tones in RTTTL text: "name:d=4,o=5,b=100:8c,8e,g.,p".
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "quib/sys/event.h"
#include "quib/sys/thread.h"

namespace quib::rtttl {

struct tune {
    std::string name;
    int duration = 4;
    int octave = 6;
    int bpm = 63;
};

struct note {
    static constexpr int use_default = -1;

    char letter = 'p';
    int duration = use_default;
    int octave = use_default;
    bool sharp = false;
    bool dotted = false;
};

// The parsers raise quib::exception on bad text. Those that return a position give where the notes start.
namespace parser {
std::size_t parse_header(tune& header, std::string_view melody);
std::size_t parse_defaults(std::string_view melody, tune& header, std::size_t position);
void parse_default(std::string_view item, tune& header);
}  // namespace parser

note parse_note(std::string_view text);
/// Calls `handler` for each note until that returns false.
void for_each_note(std::string_view melody, std::size_t position, const std::function<bool(const note&)>& handler);

/// Sounds a tone and returns when it is over; false when it cannot.
using tone_sink = std::function<bool(int hertz, sys::milliseconds length)>;

class player {
public:
    /// Raises when the melody's header is bad.
    player(std::string melody, bool repeat, tone_sink sink);

    /// Returns at the melody's end, at its first bad note, or after `stop`.
    void play();
    /// False when the player has been stopped. Throws for a note that cannot be played.
    bool play_note(const note& played);
    /// Any thread may call it. A pause ends at once, a tone when it is over.
    void stop() { stopped_.set(); }

private:
    std::string melody_;
    bool repeat_;
    tone_sink sink_;
    tune tune_;
    std::size_t notes_position_;
    sys::event stopped_{sys::event::manual_reset};
};

/// Plays on a thread of its own from its construction to its destruction.
class threaded_player {
public:
    threaded_player(std::string melody, bool repeat, tone_sink sink)
        : player_(std::move(melody), repeat, std::move(sink)), thread_([this] { player_.play(); }) {}
    ~threaded_player() { player_.stop(); }

private:
    player player_;
    sys::thread_functor thread_;
};

}  // namespace quib::rtttl
