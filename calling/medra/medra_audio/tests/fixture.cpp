/*
 * Builds a running channel for tests and joins two of them without a network. The constructor
 * makes and starts the pins, and `send_to` agrees the codecs with a peer and remembers it. From
 * then on `on_packet` hands what the output pin sends straight to the peer's input pins. Going the
 * other way, `on_event` files the channel's events into `events` for the tests to check, and
 * answers requests for file data from the source that `play` set up.
 */
#include "fixture.h"

#include <cstring>

#include "test_support/process.h"

namespace medra::testing {

// `rate` fills two fields of the record, the third and the last. The name must fit its field with
// the terminator, as the copy does not check.
medra_audio_codec codec(const char* name, int payload_type, int rate, int packet_size) {
    medra_audio_codec record{payload_type, {}, rate, packet_size, 1, rate};
    std::strcpy(record.name, name);
    return record;
}

phone::phone(const std::string& microphone, const std::string& speaker, CStat* statistics) : speaker_(speaker) {
    // The devices are named through the environment while the constructor runs, so two phones in
    // one test can have different ones.
    const test_support::scoped_variable input("DEVAR_MICROPHONE", microphone);
    const test_support::scoped_variable output("DEVAR_SPEAKER", speaker);
    const medra_audio_channel_info info{.statistics = statistics};
    channel = medra_audio_create(&info);
    listen();

    const medra_audio_device_pin_info levels{150};
    const medra_input_pin_info rtp{medra_pin_rtp_input, 8};
    const medra_input_pin_info rtcp{medra_pin_rtcp_input};
    capture = medra_audio_create_capture_pin(channel, &levels);
    render = medra_audio_create_rendering_pin(channel, &levels);
    rtp_in = medra_audio_create_transport_input_pin(channel, &rtp);
    rtcp_in = medra_audio_create_transport_input_pin(channel, &rtcp);
    for (const medra_handle pin : {capture, render, rtp_in, rtcp_in}) EXPECT_TRUE(medra_audio_pin_start(channel, pin));
    open_output();
    EXPECT_TRUE(medra_audio_start(channel));
}

void phone::open_output() {
    const medra_output_pin_info packets{.send_rtcp = true};
    out = medra_audio_create_transport_output_pin(channel, &packets);
    // Registered before the pin starts, so that its first packet already finds the callback.
    medra_audio_pin_register_cb(channel, out, on_packet, this);
    EXPECT_TRUE(medra_audio_pin_start(channel, out));
}

void phone::send_to(phone& peer, const std::vector<medra_audio_codec>& codecs) {
    medra_audio_codec_list list{};
    for (const auto& each : codecs) list.codecs[list.count++] = each;
    peer_ = &peer;
    // The peer learns the codecs before this side may send with them. This sets up one direction;
    // a two-way call needs `send_to` on both phones.
    EXPECT_TRUE(medra_audio_update_recv_codec(peer.channel, peer.rtp_in, &list));
    EXPECT_TRUE(medra_audio_update_send_codec(channel, out, &list));
}

void phone::receive(const std::string& packet) const {
    const medra_packet received{packet.data(), static_cast<int>(packet.size())};
    medra_audio_recieved_transport_data(rtp_in, &received, 0);
}

medra_handle phone::play(std::string content, medra_audio_play_pin_info info) {
    if (info.format == medra_audio_mp3) info.size = std::ssize(content);
    // The source hands out `content` piece by piece: 10 bytes asked for 4 at a time give 4, 4, 2
    // and then 0, which marks the end. There is one `on_data` per phone, so a second `play`
    // replaces the source of the first.
    on_data = [content = std::move(content), done = std::size_t{0}](char* buffer, int size) mutable {
        const std::size_t count = content.copy(buffer, static_cast<std::size_t>(size), done);
        done += count;
        return static_cast<int>(count);
    };
    const medra_handle pin = medra_audio_create_local_play_pin(channel, &info);
    EXPECT_TRUE(medra_audio_pin_start(channel, pin));
    return pin;
}

test_media::sound phone::heard(std::chrono::milliseconds length) const {
    return test_media::last(test_media::read_sound(speaker_), length);
}

void phone::on_event(int code, medra_event* record, void* user) {
    auto& self = *static_cast<phone*>(user);
    auto& events = self.events;
    // Levels and data requests stay out of `codes`, so that tests can compare the whole list
    // exactly.
    if (code != medra_audio_level && code != medra_audio_play_data) events.codes.push_back(code);
    switch (code) {
        case medra_code_pin_error: return events.errors.push_back(static_cast<medra_pin_error_event*>(record)->error);
        case medra_audio_dtmf: return events.digits.push_back(static_cast<medra_audio_dtmf_event*>(record)->tone);
        case medra_audio_level: return events.levels.push_back(*static_cast<medra_audio_level_event*>(record));
        case medra_audio_play_position:
            return events.positions.push_back(*static_cast<medra_audio_position_event*>(record));
        case medra_audio_local_report:
            return events.local_reports.push_back(static_cast<medra_audio_report_event*>(record)->report);
        case medra_audio_remote_report:
            return events.remote_reports.push_back(static_cast<medra_audio_report_event*>(record)->report);
        case medra_audio_play_data:
            auto& request = *static_cast<medra_audio_data_event*>(record);
            request.delivered = self.on_data(request.buffer, request.requested);
    }
}

void phone::on_packet(int code, medra_event* record, void* user) {
    const auto& self = *static_cast<phone*>(user);
    const auto& sent = *static_cast<medra_packet_event*>(record);
    // With `on_send` set, an RTP packet goes there and not to the peer, so a line must call
    // `receive` to deliver it. RTCP still goes to the peer directly.
    if (code == medra_code_rtp_packet && self.on_send) return self.on_send({sent.data, sent.data + sent.length});
    if (self.peer_ == nullptr) return;
    const medra_packet packet{sent.data, sent.length};
    medra_audio_recieved_transport_data(code == medra_code_rtp_packet ? self.peer_->rtp_in : self.peer_->rtcp_in,
                                        &packet, 0);
}

}  // namespace medra::testing
