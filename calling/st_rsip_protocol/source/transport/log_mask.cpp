#include "transport/log_mask.h"

#include <algorithm>

#include "quib/text.h"

namespace st_protocol {
namespace {

constexpr std::string_view mask = "***";
constexpr std::string_view secret_headers[] = {"O-Cookie", "O-Token", "Authorization", "Proxy-Authorization"};

// Masks what stands between each `start` and the next `end`, after its first `kept_words` words.
void mask_after(std::string& text, std::string_view start, int kept_words, std::string_view end) {
    std::string result;
    std::size_t copied = 0;
    for (std::size_t at; (at = text.find(start, copied)) != text.npos;) {
        at += start.size();
        for (int word = 0; word < kept_words && at < text.size(); ++word)
            at = std::min(text.find_first_not_of(' ', text.find(' ', at)), text.size());
        result.append(text, copied, at - copied).append(mask);
        copied = std::min(text.find(end, at), text.size());
    }
    text = result.append(text, copied);
}

// A quoted-pair may escape a zero byte, which no message that we write may hold.
std::string shown_zeros(std::string_view value) {
    std::string shown;
    for (const char c : value) shown += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
    return shown;
}

}  // namespace

std::string masked_text(sip::message shown) {
    for (sip::header& header : shown.headers) {
        header.value = shown_zeros(header.value);
        for (const std::string_view secret : secret_headers)
            if (quib::equals_ignoring_case(header.name, secret)) header.value = mask;
    }
    mask_after(shown.body, "<token>", 0, "</token>");
    mask_after(shown.body, "a=candidate:", 2, " ");
    return shown.encode();
}

}  // namespace st_protocol
