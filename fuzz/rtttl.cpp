/*
 * Plays arbitrary text as a melody without sound callbacks stopping it; a std::runtime_error
 * simply ends the input.
 */
#include "quib/rtttl.h"

#include "fuzz.h"
#include "quib/exception.h"

void fuzz(std::string_view melody) {
    namespace rtttl = quib::rtttl;
    try {
        rtttl::player player(std::string(melody), false, [](int, quib::sys::milliseconds) { return true; });
        player.stop();  // so that no pause is waited for
        rtttl::tune header;
        // The header is parsed as an argument, so it is filled before any note.
        rtttl::for_each_note(melody, rtttl::parser::parse_header(header, melody), [&](const rtttl::note& note) {
            player.play_note(note);
            return true;
        });
    } catch (const std::runtime_error&) {
    }
}
