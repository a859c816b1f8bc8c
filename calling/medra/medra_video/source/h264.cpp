/*
 * Wraps the OpenH264 encoder and decoder around pictures in I420. The encoder fixes its size and
 * rates when made, scales a picture to that size and hands out NAL units without start codes,
 * which point into the library's memory. The decoder takes NAL units with start codes and copies
 * the result into the caller's picture. Both constructors throw when the library cannot be set up;
 * later failures are reported as false.
 */
#include "h264.h"

#include <libyuv/convert.h>
#include <wels/codec_api.h>

#include <stdexcept>

namespace medra::video_engine {
namespace {

constexpr int smallest_side = 16;

// I420 halves both sides for its colour planes, so a side has to be even: 353 becomes 352, and 0
// becomes 16.
int usable_side(int wanted) { return std::max(wanted / 2 * 2, smallest_side); }

// Skips past the first byte of value 1, which ends the start code whether two or three zeros come
// before it: 0, 0, 0, 1, 0x65 leaves 0x65. Without such a byte the result is empty.
bytes without_start_code(bytes unit) {
    const auto one = std::ranges::find(unit, 1);
    return one == unit.end() ? bytes() : bytes(one + 1, unit.end());
}

ISVCEncoder* create_encoder() {
    ISVCEncoder* encoder = nullptr;
    if (WelsCreateSVCEncoder(&encoder) != 0) throw std::runtime_error("unable to create the H.264 encoder");
    return encoder;
}

ISVCDecoder* create_decoder() {
    ISVCDecoder* decoder = nullptr;
    if (WelsCreateDecoder(&decoder) != 0) throw std::runtime_error("unable to create the H.264 decoder");
    return decoder;
}

}  // namespace

h264_encoder::h264_encoder(const medra_video_codec& format)
    : encoder_(create_encoder(), WelsDestroySVCEncoder),
      width_(usable_side(format.width)),
      height_(usable_side(format.height)) {
    int quiet = WELS_LOG_QUIET;
    encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);

    SEncParamExt settings;
    encoder_->GetDefaultParams(&settings);
    settings.iUsageType = CAMERA_VIDEO_REAL_TIME;
    settings.iRCMode = RC_BITRATE_MODE;
    settings.eSpsPpsIdStrategy = CONSTANT_ID;
    settings.iMultipleThreadIdc = 1;
    SSpatialLayerConfig& layer = settings.sSpatialLayers[0];
    layer.iVideoWidth = settings.iPicWidth = width_;
    layer.iVideoHeight = settings.iPicHeight = height_;
    layer.fFrameRate = settings.fMaxFrameRate = format.frame_rate;
    // The format counts in kilobits per second and the library in bits, so 512 becomes 512000.
    layer.iSpatialBitrate = settings.iTargetBitrate = format.bit_rate * 1000;
    layer.iMaxSpatialBitrate = settings.iMaxBitrate = format.max_bit_rate * 1000;
    if (encoder_->InitializeExt(&settings) != cmResultSuccess) throw std::runtime_error("bad H.264 settings");
}

bool h264_encoder::encode(const picture& source, std::chrono::milliseconds time, bool key_frame,
                          std::vector<bytes>& units) {
    const picture& sized = scaled(source, width_, height_, scaled_);
    SSourcePicture input{};
    input.iColorFormat = videoFormatI420;
    input.iPicWidth = width_;
    input.iPicHeight = height_;
    input.uiTimeStamp = time.count();
    for (int index = 0; index < devar::picture::plane_count; ++index) {
        input.iStride[index] = sized.stride(index);
        input.pData[index] = const_cast<std::uint8_t*>(sized.plane(index));  // It is only read.
    }
    if (key_frame) encoder_->ForceIntraFrame(true);

    // Emptied before encoding, so a failed or skipped picture leaves no units of the call before,
    // whose memory is no longer valid.
    units.clear();
    SFrameBSInfo output{};
    if (encoder_->EncodeFrame(&input, &output) != cmResultSuccess) return false;
    if (output.eFrameType == videoFrameTypeSkip) return true;
    for (const SLayerBSInfo& layer : std::span(output.sLayerInfo, output.iLayerNum)) {
        const std::uint8_t* next = layer.pBsBuf;
        for (const int length : std::span(layer.pNalLengthInByte, layer.iNalCount)) {
            units.push_back(without_start_code({next, next + length}));
            // The units of a layer lie one after another: with lengths of 10 and 25, the second
            // starts at byte 10.
            next += length;
        }
    }
    return true;
}

h264_decoder::h264_decoder() : decoder_(create_decoder(), WelsDestroyDecoder) {
    int quiet = WELS_LOG_QUIET;
    decoder_->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
    SDecodingParam settings{};
    settings.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    settings.eEcActiveIdc = ERROR_CON_DISABLE;  // The last good picture looks better than a guessed one.
    if (decoder_->Initialize(&settings) != cmResultSuccess)
        throw std::runtime_error("unable to start the H.264 decoder");
}

bool h264_decoder::decode(bytes access_unit, picture& out) {
    std::uint8_t* planes[3]{};
    SBufferInfo info{};
    const auto state =
        decoder_->DecodeFrameNoDelay(access_unit.data(), static_cast<int>(access_unit.size()), planes, &info);
    const SSysMEMBuffer& decoded = info.UsrData.sSystemBuffer;
    // Nothing is written to `out` before these tests. A side below 2 would be rounded down to 0.
    if (state != dsErrorFree || info.iBufferStatus != 1 || decoded.iWidth < 2 || decoded.iHeight < 2) return false;

    out.resize(decoded.iWidth / 2 * 2, decoded.iHeight / 2 * 2);
    // The decoder gives one stride for both colour planes, hence index 1 twice.
    libyuv::I420Copy(planes[0], decoded.iStride[0], planes[1], decoded.iStride[1], planes[2], decoded.iStride[1],
                     out.plane(0), out.stride(0), out.plane(1), out.stride(1), out.plane(2), out.stride(2), out.width,
                     out.height);
    return true;
}

}  // namespace medra::video_engine
