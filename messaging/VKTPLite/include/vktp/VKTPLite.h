// Starts and stops the messaging library, and includes what every application needs.
#pragma once

#include "vktp/VKTPConfigurationDatabaseXML.h"
#include "vktp/VKTPErrors.h"
#include "vktp/VKTPService.h"

/// Starts the library and the foundation beneath it. Calls are counted; only the one that starts the library sets the
/// vendor id and protocol version that outgoing messages carry. Any thread.
VKTP_API void VKTPInitialize(std::uint16_t vendorId, std::uint16_t version);

/// Undoes one VKTPInitialize; the last one stops the library. Release every service first. Any thread.
VKTP_API void VKTPCleanup();
