/* The records that an application hands to the calling library.
 *
 * The library copies what it needs before a function returns, so the caller's memory may be reused at once. Start
 * every record from all zeros. Fields of an enumerated meaning are int32_t and name their enumeration. */
#ifndef VOKLA_RECORDS_H
#define VOKLA_RECORDS_H

#include <stdbool.h>
#include <stdint.h>

#include "vokla/base_records.h"

/** One instance of the calling service, from vokla_create to vokla_destroy. */
typedef struct vokla_service vokla_service;
/** One call, from vokla_create_call or vokla_ev_incoming_call to vokla_destroy_call. */
typedef struct vokla_call vokla_call;

typedef struct vokla_version {
    int32_t major;
    int32_t minor;
} vokla_version;

/* ---- The service ---- */

enum vokla_connection_type { vokla_connection_dialup = 1, vokla_connection_dsl = 2, vokla_connection_lan = 3 };

enum vokla_thread_priority {
    /** No worker thread: the service runs only while an application thread is inside a function that waits. */
    vokla_thread_none = 0,
    vokla_thread_normal = 1,
    vokla_thread_below_normal = 2,
    vokla_thread_above_normal = 3,
    vokla_thread_time_critical = 4
};

enum vokla_log_level {
    vokla_log_debug = 1,
    vokla_log_status = 2,
    vokla_log_warning = 3,
    vokla_log_error = 4,
    vokla_log_off = 5
};

typedef struct vokla_create_info {
    counted_string settings_path; /**< the settings file, or its name below the user's configuration folder */
    counted_string user_id;       /**< the account's name */
    counted_string login_alias;   /**< a second name for the login; empty means `user_id` */
    counted_string path1;         /**< the application's data folder */
    counted_string sounds_path;   /**< the folder of the ring tones and call progress tones */
    counted_string path3;         /**< a second data folder */
    counted_string text1;         /**< the application's name, sent to the service and put into the statistics */
    counted_string text2;         /**< kept with the settings and not otherwise used */
    int32_t connection_type;      /**< a vokla_connection_type */
    int32_t thread_priority;      /**< a vokla_thread_priority */
    int32_t required_version;     /**< the major version that the application was written for */
    int32_t reserved;
    vokla_proxy_info proxy;
} vokla_create_info;

/* ---- Calls ---- */

enum vokla_call_type { vokla_call_computer = 1, vokla_call_telephone = 2, vokla_call_conference = 3 };

typedef struct vokla_call_setup {
    int32_t call_type;             /**< a vokla_call_type */
    counted_string caller_text;    /**< the identity to call from; empty means the user's own */
    counted_string caller_name;    /**< for a telephone call: the number to show, or "anonymous" */
    counted_string called_address; /**< a user or a telephone number */
    counted_string called_display; /**< empty means the address */
    counted_string call_text;      /**< reaches the called application as the call's custom data */
} vokla_call_setup;

typedef struct vokla_text_message {
    counted_string text;
    int32_t value; /**< comes back in vokla_ev_message_sent */
} vokla_text_message;

/** Digits 0 to 9 are themselves. */
enum vokla_dtmf_digit { vokla_dtmf_star = 10, vokla_dtmf_hash = 11, vokla_dtmf_other = 17 /**< received only */ };

/* ---- Pictures ---- */

/** Layouts of a picture in memory. Rows have no padding and run from top to bottom. */
enum vokla_image_format {
    vokla_image_i420 = 0,     /**< a plane of Y, then U and V at half the width and height */
    vokla_image_yv12 = 1,     /**< the same with V before U */
    vokla_image_bgra32 = 2,   /**< bytes blue, green, red, 255: the default */
    vokla_image_rgba32 = 3,   /**< bytes red, green, blue, 255 */
    vokla_image_bgr24 = 4,    /**< bytes blue, green, red */
    vokla_image_rgb24 = 5,    /**< bytes red, green, blue */
    vokla_image_rgb565 = 6,   /**< little-endian 16-bit words, blue in the lowest bits */
    vokla_image_argb1555 = 7, /**< likewise */
    vokla_image_argb4444 = 8, /**< likewise */
    vokla_image_yuy2 = 9,     /**< bytes Y, U, Y, V for two pixels */
    vokla_image_uyvy = 10,    /**< bytes U, Y, V, Y for two pixels */
    vokla_image_nv12 = 11     /**< a plane of Y, then one of U and V in turns */
};

enum vokla_video_callback_code {
    vokla_video_size_changed = 0, /**< the record is a vokla_video_size; comes before the first frame too */
    vokla_video_new_frame = 1     /**< the record is a vokla_video_frame */
};

typedef struct vokla_video_size {
    int32_t width;
    int32_t height;
    int32_t row_bytes; /**< of the first plane */
} vokla_video_size;

typedef struct vokla_video_frame {
    int32_t length;
    const uint8_t* data;
} vokla_video_frame;

/** Runs on a video thread, which it holds up: copy the frame and return, and call no function that waits. */
typedef void (*vokla_video_callback_fn)(int32_t code, void* record, void* user_data);

typedef struct vokla_external_render_info {
    int32_t format; /**< a vokla_image_format */
    vokla_video_callback_fn function;
    void* user_data;
} vokla_external_render_info;

typedef struct vokla_window_render_info {
    uintptr_t window; /**< an X11 window of 24 or 32 bits per pixel, on the display that DISPLAY names */
    int32_t reserved;
    /** The part of the window to draw into, as fractions of its size. All zero means the whole window. */
    float left, top, right, bottom;
} vokla_window_render_info;

/** A server on 127.0.0.1 that hands a page, a movie and the frames to an embedded Flash player. */
typedef struct vokla_flash_render_info {
    int32_t format; /**< a vokla_image_format; the player expects vokla_image_bgra32 */
    uint16_t port;
    counted_string movie_path;
    counted_string policy_path;
    counted_string cookie; /**< the secret that the player sends to get frames; must not be empty */
} vokla_flash_render_info;

enum vokla_render_kind {
    vokla_render_external = 0,
    vokla_render_window = 1,
    vokla_render_file = 2,
    vokla_render_flash = 3
};

/** Where a picture goes. */
typedef struct vokla_video_render_info {
    int32_t kind; /**< a vokla_render_kind, which chooses among the following */
    union {
        vokla_external_render_info external;
        vokla_window_render_info window;
        counted_string file_path; /**< of a Y4M recording */
        vokla_flash_render_info flash;
    };
} vokla_video_render_info;

/* ---- Devices ---- */

enum vokla_device_kind {
    vokla_device_beeper = 1,  /**< for ringing only: plays an RTTTL melody on the default speaker */
    vokla_device_default = 2, /**< the system's default */
    vokla_device_named = 3,   /**< the device called `name`; the default when there is none */
    vokla_device_render = 4   /**< the picture target `render` */
};

typedef struct vokla_device {
    int32_t kind; /**< a vokla_device_kind */
    counted_string name;
    vokla_video_render_info render;
} vokla_device;

#define VOKLA_MAX_DEVICES 10

/** Inside a vokla_media_info a list ends with its array. vokla_set_default_devices reads as many entries as `count`
 * says, so a longer list may be allocated for it. */
typedef struct vokla_device_list {
    int32_t count;
    vokla_device devices[VOKLA_MAX_DEVICES];
} vokla_device_list;

typedef struct vokla_ringing_entry {
    const vokla_device* device; /**< null means the default speaker */
    counted_string path;        /**< a WAV or MP3 file, for the beeper an RTTTL file; empty means the default tone */
    bool repeat;
} vokla_ringing_entry;

/** An incoming call rings on all of these at once. */
typedef struct vokla_ringing_list {
    int32_t count;
    const vokla_ringing_entry* entries;
} vokla_ringing_list;

/* ---- Media ---- */

enum vokla_media_kind { vokla_media_none = 0, vokla_media_audio = 1, vokla_media_video = 2, vokla_media_custom = 3 };

enum vokla_direction {
    vokla_direction_none = 0,
    vokla_direction_inactive = 1,
    vokla_direction_receive_only = 2,
    vokla_direction_send_only = 3,
    vokla_direction_send_receive = 4
};

/** A call's audio or video. An empty device list is filled with the default devices. */
typedef struct vokla_media_info {
    int32_t direction; /**< a vokla_direction */
    bool flag;         /**< the application's own; it comes back unchanged */
    int32_t value;     /**< 0, unless the stream is to use a media engine channel that already runs */
    vokla_device_list capture_devices;
    vokla_device_list render_devices;
} vokla_media_info;

/** A medium for which the library has no transport. An update announces it to the peer; a call that is being set up
 * leaves it out and reports vokla_info_no_custom_connection. Names are compared without case. */
typedef struct vokla_custom_media_info {
    int32_t direction; /**< a vokla_direction */
    bool flag;         /**< the application's own; it comes back unchanged */
    counted_string name;
    int32_t value; /**< the number under which it is announced */
} vokla_custom_media_info;

#define VOKLA_MAX_CUSTOM_MEDIA 10

typedef struct vokla_media_list {
    const vokla_media_info* audio; /**< null when there is none */
    const vokla_media_info* video; /**< likewise */
    int32_t custom_count;
    vokla_custom_media_info custom[VOKLA_MAX_CUSTOM_MEDIA];
} vokla_media_list;

typedef struct vokla_named_media_list {
    vokla_media_list media;
    counted_string custom_data; /**< the text that came with the peer's message */
} vokla_named_media_list;

#endif
