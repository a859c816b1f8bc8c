// Waits until a recording that is still being written shows what is expected of it, for the demo.

#include <cstdio>
#include <string>
#include <vector>

#include "test_media/pictures.h"
#include "test_media/sound.h"
#include "test_support/waiting.h"

namespace {

bool await_motion(const std::string& path) {
    return test_support::eventually([&] {
        const std::vector<test_media::image> frames = test_media::read_y4m(path);
        return frames.size() > 1 && frames.front() != frames.back();
    });
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 3 && words[0] == "tone")
        return test_media::await_new_tone(words[1], std::stoi(words[2])) ? 0 : 1;
    if (words.size() == 2 && words[0] == "motion") return await_motion(words[1]) ? 0 : 1;
    std::fputs("usage: check_media tone SOUND_FILE HZ | check_media motion Y4M_FILE\n", stderr);
    return 2;
}
