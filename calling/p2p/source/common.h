// Small things that the whole engine shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "p2p/channel_records.h"
#include "scribo/logger.h"

class P2PCESocketImp_NSPR;

namespace p2p {

constexpr scribo::logger logger{"p2p"};

/// The size of the buffers in which STUN and relay messages are built and received.
constexpr std::size_t message_buffer_size = 2048;

const char* name_of(P2PCEChannelType type);
const char* name_of(P2PCEConnectionName name);
/// The log component of a channel, such as "p2p-RTPA:UDP".
const char* channel_log_name(P2PCEConnectionName name, P2PCEChannelType type);

/// The leading digits of `text`; 0 when there are none or they make no port.
std::uint16_t parse_port(std::string_view text);

/// Looks `host` up and connects to it, event-driven. A blocking socket waits for `timeoutMs`, -1 being no limit.
void connect_to(P2PCESocketImp_NSPR& socket, const std::string& host, std::uint16_t port, bool& ok, int timeoutMs = -1);

/// Sets both buffer sizes of a socket, logging each before and after with `log_line`, a level of `log`.
using log_level = void (scribo::writer::*)(const char*, ...) const;
void set_buffer_sizes(P2PCESocketImp_NSPR& socket, int receive_size, int send_size, scribo::writer log,
                      log_level log_line = &scribo::writer::status);

}  // namespace p2p
