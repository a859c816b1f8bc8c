// The numbers of the protocol's commands, statuses and fields.
#pragma once

#include <cstdint>

#define VKTP_NAME(name, number) name = (number),
#define VKTP_NAMES(name, alias, number) name = (number), alias = (number),

// The numbers after each table have no entry in it: logs show them as digits.

enum VKTP_Command : std::uint16_t {
#include "vktp/VKTPCommands.def"
    OES_MSGACK = 251,
};

enum VKTP_Status : std::int32_t {
#include "vktp/VKTPStatuses.def"
};

enum VKTP_Field : std::uint32_t {
#include "vktp/VKTPFields.def"
    VKTP_FLD_PLUGIN_ID = 308,
    VKTP_FLD_PLUGIN_TYPE = 336,
    VKTP_FLD_MSG_SEQ = 429,
    VKTP_FLD_MSG_ACK = 430,
    VKTP_FLD_WIDGET_ID = 431,
    VKTP_FLD_WIDGET_NAME = 432,
    VKTP_FLD_WIDGET_STATUS_LINK = 433,
    VKTP_FLD_WIDGET_STATUS = 434,
    VKTP_FLD_RESEND_COUNT = 450,
    VKTP_FLD_CALL_FORWARDING_NUMBER = 651,
    /// Stands for "no field at this position".
    VKTP_FLD_NONE = 0xFFFFFFFF,
};

#undef VKTP_NAME
#undef VKTP_NAMES
