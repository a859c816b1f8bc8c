#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "image.h"
#include "medra_core/wire.h"

class ISVCEncoder;
class ISVCDecoder;

namespace medra::video_engine {

class h264_encoder {
public:
    /// Throws when the encoder refuses the size or the rates.
    explicit h264_encoder(const medra_video_codec& format);

    /// Encodes the picture at the encoder's size. `units` gets its NAL units, valid until the next call; it stays empty
    /// for a picture that is skipped to keep the bit rate. A key frame comes with the parameter sets.
    bool encode(const picture& source, std::chrono::milliseconds time, bool key_frame, std::vector<bytes>& units);

private:
    std::unique_ptr<ISVCEncoder, void (*)(ISVCEncoder*)> encoder_;
    int width_;
    int height_;
    picture scaled_;
};

class h264_decoder {
public:
    h264_decoder();

    /// Decodes one access unit in which each NAL unit has its start code. False, with `out` as it was, when no whole
    /// picture comes of it.
    bool decode(bytes access_unit, picture& out);

private:
    std::unique_ptr<ISVCDecoder, void (*)(ISVCDecoder*)> decoder_;
};

}  // namespace medra::video_engine
