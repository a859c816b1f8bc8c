/*
 * Converts the records between the C structures of the interface and C++ values that own their
 * strings and lists. The way in copies everything, so the caller's structure is not needed
 * afterwards. The way out builds arrays over vectors kept inside the record, so a result of `to_c`
 * is to be used only while the record lives, is unchanged and has not been converted again.
 */
#include "st_protocol/records.h"

namespace st_protocol {

using vokla::to_counted_bytes;
using vokla::to_string;

namespace {

// Only the audio structure has a `channels` field. The `if constexpr` tests on this let one
// template serve both structures without naming a field that the other lacks.
template <class Plain>
constexpr bool has_channels = std::is_same_v<Plain, rmp_audio_codec>;

template <class Plain>
std::vector<codec_info> owned_codecs(const rmp_array& plain) {
    std::vector<codec_info> codecs;
    for (const Plain& codec : plain.view<Plain>()) {
        codecs.push_back(
            {codec.payload_type, to_string(codec.name), codec.clock_rate, 0, to_string(codec.format_params)});
        if constexpr (has_channels<Plain>) codecs.back().channels = codec.channels;
    }
    return codecs;
}

// The array returned refers to `storage`, which must outlive it and must not grow afterwards.
template <class Plain>
rmp_array plain_codecs(const std::vector<codec_info>& codecs, std::vector<Plain>& storage) {
    for (const codec_info& codec : codecs) {
        storage.push_back({.payload_type = codec.payload_type,
                           .name = to_counted_bytes(codec.name),
                           .clock_rate = codec.clock_rate,
                           .format_params = to_counted_bytes(codec.format_params)});
        if constexpr (has_channels<Plain>) storage.back().channels = codec.channels;
    }
    return rmp_array::of<Plain>(storage);
}

}  // namespace

session_description::session_description(const st_session_description& plain)
    : name(to_string(plain.name)), number(plain.number) {
    for (const rmp_media_description& medium : plain.media.view<rmp_media_description>()) {
        // The media type decides the element type of the codec array. Viewing it as the wrong
        // structure would misread its entries, so `to_c` makes the same choice.
        const auto codecs =
            medium.media_type == rmp_media_audio ? owned_codecs<rmp_audio_codec> : owned_codecs<rmp_video_codec>;
        // The values are matched to fields by position; two neighbours of the same type could be
        // swapped without a word from the compiler.
        media.push_back({medium.media_type, codecs(medium.codecs), orsolo_extension_helper(medium.attributes),
                         medium.mode, to_string(medium.address), medium.port, medium.bandwidth, medium.ptime,
                         medium.max_ptime});
    }
}

// Though const, this rebuilds the record's stored arrays. A second call ends the arrays of the
// first result, and two threads must not convert the same record at once.
st_session_description session_description::to_c() const {
    plain_media_.clear();
    plain_audio_codecs_.clear();
    plain_other_codecs_.clear();
    for (const media_description& medium : media) {
        // Each medium gets a codec list of its own: audio, video, audio fills two audio lists and
        // one other.
        const rmp_array codecs = medium.media_type == rmp_media_audio
                                     ? plain_codecs(medium.codecs, plain_audio_codecs_.emplace_back())
                                     : plain_codecs(medium.codecs, plain_other_codecs_.emplace_back());
        plain_media_.push_back({medium.media_type, codecs, medium.attributes.get_list(), medium.connection_mode,
                                to_counted_bytes(medium.address), medium.port, medium.bandwidth, medium.ptime,
                                medium.max_ptime});
    }
    return {to_counted_bytes(name), number, rmp_array::of<rmp_media_description>(plain_media_)};
}

session_params session_params::from(const st_session_params& plain) {
    return {{to_string(plain.local_user), to_string(plain.local_name), to_string(plain.remote_user),
             to_string(plain.remote_name)},
            session_description(plain.description),
            rmp::custom_params(plain.custom)};
}

// The arrays belong to `description` and `custom`, so the result is bound to this record just as
// theirs are.
st_session_params session_params::to_c() const {
    return {to_counted_bytes(local_user),  to_counted_bytes(local_name), to_counted_bytes(remote_user),
            to_counted_bytes(remote_name), description.to_c(),           custom.get()};
}

// The order follows the fields, with each auxiliary text after the user and the password; `to_c`
// repeats it.
login_info login_info::from(const st_login_info& plain) {
    return {to_string(plain.user),     to_string(plain.aux_text1),
            to_string(plain.password), to_string(plain.aux_text2),
            to_string(plain.server),   plain.port,
            to_string(plain.local_ip), plain.expires};
}

st_login_info login_info::to_c() const {
    return {to_counted_bytes(user),     to_counted_bytes(aux_text1),
            to_counted_bytes(password), to_counted_bytes(aux_text2),
            to_counted_bytes(server),   port,
            to_counted_bytes(local_ip), expires};
}

}  // namespace st_protocol
