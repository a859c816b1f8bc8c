/* A softphone for the terminal, with one call at a time. It prints what happens and reads commands; see `usage`. */
#define _GNU_SOURCE /* for ppoll */
#include <poll.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <vokla/vokla.h>

static const char usage[] = "usage: softphone USER COOKIE SERVER [SOUNDS_FOLDER] [--poll]\n"
                            "COOKIE is the user's login cookie; loopback_service accepts \"good\".\n"
                            "SERVER is the SIP server's HOST:PORT, or the absolute path of a settings file\n"
                            "that names it. With --poll it fetches its events; otherwise the library calls\n"
                            "it back, on a thread of the library's.\n"
                            "It reads these commands, one a line:\n"
                            "  call USER   answer   hold   resume   dtmf DIGIT   text MESSAGE   video\n"
                            "  hangup   quit\n"
                            "Ctrl-C ends it as quit does.\n"
                            "DIGIT is 0 to 9, * or #. It prints what happens: \"account document:\" is what\n"
                            "the voice service says of the account after each login, and \"video media\n"
                            "started\" comes each time the call's video starts flowing, which it does again\n"
                            "after a resume.\n"
                            "These variables choose the devices and files:\n"
                            "  SOFTPHONE_PICTURE  a Y4M file to record the peer's picture into; without it\n"
                            "                     the picture is shown only by its size\n"
                            "  DEVAR_MICROPHONE   a sound file, which is looped, or tone:HZ, in place of\n"
                            "                     the machine's microphone\n"
                            "  DEVAR_SPEAKER      a WAV file to record into, or null, in place of its speaker\n"
                            "  DEVAR_CAMERA       pattern for a moving test pattern in place of its camera\n"
                            "                     (any other value for none)\n";

/* How often it says that it still waits for the server, until it has logged in or the library gives up. */
static const int waiting_word_interval_s = 5;

static vokla_service* service;
static _Atomic(vokla_call*) current_call;
static const char* cookie;
/* The file that SOFTPHONE_PICTURE names, or null to record nothing. */
static const char* picture;
/* Where it logs in, as its messages name it: HOST:PORT, or the server that a settings file names. */
static char server_name[4200];
static atomic_bool logged_in;
/* Whether the library has said that the login keeps failing, since the last time it was logged in. */
static atomic_bool login_failing;
/* How often the server has asked for the cookie. */
static atomic_int challenges;
/* The signals that end it as quit does, such as Ctrl-C's, and the one that came. */
static const int endings[] = {SIGINT, SIGTERM, SIGHUP};
static volatile sig_atomic_t ended_by;
/* The signal mask while it waits for input, the only time when those signals are let in. */
static sigset_t waiting_mask;

static counted_string counted(const char* text) { return (counted_string){(int32_t)strlen(text), text}; }

static void print_text(const char* label, counted_string text) {
    printf("%s%.*s\n", label, (int)text.length, text.text ? text.text : "");
}

/* Runs on a video thread: tells the size of the peer's picture when it changes, and drops the frames. */
static void on_picture(int32_t code, void* record, void* user_data) {
    (void)user_data;
    if (code == vokla_video_size_changed) {
        const vokla_video_size* size = record;
        printf("the peer's picture is %dx%d\n", size->width, size->height);
    }
}

/* Two-way video from the default camera. */
static vokla_media_info video_media(void) {
    vokla_media_info video = {.direction = vokla_direction_send_receive, .render_devices.count = 1};
    const vokla_video_render_info target =
        picture ? (vokla_video_render_info){.kind = vokla_render_file, .file_path = counted(picture)}
                : (vokla_video_render_info){.kind = vokla_render_external,
                                            .external = {.format = vokla_image_i420, .function = on_picture}};
    video.render_devices.devices[0] = (vokla_device){.kind = vokla_device_render, .render = target};
    return video;
}

/* The keys, in the order of the digits that vokla_send_dtmf takes. */
static const char dtmf_keys[] = "0123456789*#";

/* The digit for "0" to "9", "*" or "#"; -1 for anything else. */
static int32_t dtmf_digit(const char* text) {
    const char* found = text[0] && !text[1] ? strchr(dtmf_keys, text[0]) : NULL;
    return found ? (int32_t)(found - dtmf_keys) : -1;
}

/* The key of a received digit. */
static char dtmf_key(int32_t digit) { return digit >= 0 && digit <= vokla_dtmf_hash ? dtmf_keys[digit] : '?'; }

/* What a vokla_end_code means. */
static const char* end_meaning(int32_t code) {
    static const char* const meanings[] = {
        [vokla_end_timeout] = "no answer in time",
        [vokla_end_not_logged_in] = "not logged in",
        [vokla_end_local_hangup] = "hung up here",
        [vokla_end_remote_hangup] = "hung up by the peer",
        [vokla_end_declined] = "declined",
        [vokla_end_user_not_found] = "no such user",
        [vokla_end_media_not_acceptable] = "no media that both sides take",
        [vokla_end_payment_required] = "payment required",
        [vokla_end_rejected_number] = "the number was rejected",
        [vokla_end_restricted_number] = "the number is restricted",
        [vokla_end_number_gone] = "the number no longer exists",
        [vokla_end_invalid_number] = "not a valid number",
        [vokla_end_busy] = "busy",
        [vokla_end_service_unauthorized] = "the account may not use this service",
        [vokla_end_subscription_required] = "a subscription is required",
        [vokla_end_account_blocked] = "the account is blocked",
        [vokla_end_no_media] = "no media arrived",
        [vokla_end_failed] = "the call failed",
        [vokla_end_connection_lost] = "the connection was lost",
        [vokla_end_unauthorized] = "not authorized",
    };
    const bool known = code >= 0 && code < (int32_t)(sizeof meanings / sizeof meanings[0]) && meanings[code];
    return known ? meanings[code] : "for no reason given";
}

static void on_state(vokla_call* call, const vokla_session_state* now) {
    static const char* const names[] = {"new",           "calling",       "invitation sent", "ringing",
                                        "ringing there", "answered",      "connected",       "held",
                                        "progress",      "peer's update", "disconnected",    "stopped"};
    const int state = now->state;
    if (state == vokla_state_stopped) {
        /* Said once the phone is free, so that a call placed on these words finds it so. */
        vokla_destroy_call(service, call);
        atomic_compare_exchange_strong(&current_call, &call, NULL);
    }
    printf("state %d: %s\n", state, names[state]);

    if (state == vokla_state_media_updated) {
        vokla_connect_ack(service, call, true);
    } else if (state == vokla_state_remote_update) {
        const vokla_media_info video = video_media();
        vokla_media_list accepted = now->media->media;
        if (accepted.video) accepted.video = &video;
        vokla_accept_media_update(service, call, &accepted);
    } else if (state == vokla_state_disconnected) {
        printf("end code %d (%s) after %d:%02d:%02d\n", now->end->code, end_meaning(now->end->code), now->end->hours,
               now->end->minutes, now->end->seconds);
    }
}

static void on_incoming_call(const vokla_incoming_call_info* offer) {
    vokla_call* none = NULL;
    const bool is_free = atomic_compare_exchange_strong(&current_call, &none, offer->call);
    print_text("call from ", offer->caller_display);
    vokla_process_incoming_call(service, offer->call);
    if (!is_free) vokla_decline_in_call(service, offer->call);
}

/* The server asks again when it did not take the cookie, or when the connection broke before the answer. */
static void on_challenge(void) {
    const counted_string o_cookie = counted(cookie), empty = counted("");
    puts(atomic_fetch_add(&challenges, 1) && !logged_in
             ? "asked for credentials again: the server did not take the cookie, or the connection broke"
             : "asked for credentials");
    vokla_authenticate(service, &o_cookie, &empty, &empty, &empty, 0);
}

static void on_status(int32_t status) {
    if (status == vokla_status_logging_in) printf("logging in at %s\n", server_name);
    if (status == vokla_status_logged_in) {
        logged_in = true;
        login_failing = false;
        puts("logged in");
    }
    if (status == vokla_status_no_video) puts("no video: the video libraries could not be loaded");
}

static void on_relogin(int32_t failing) {
    if (failing) {
        logged_in = false;
        login_failing = true;
        printf("the login keeps failing at %s: check the SIP server's host and port, and the cookie.\n"
               "It goes on trying; quit stops it.\n",
               server_name);
    } else {
        puts("credentials accepted");
    }
}

static void on_info(int32_t code) {
    if (code == vokla_info_remote_hold) puts("the peer has put the call on hold");
    if (code == vokla_info_remote_resume) puts("the peer has resumed the call");
    if (code == vokla_info_video_started) puts("video media started");
    if (code == vokla_info_audio_not_arriving) puts("no sound comes from the peer");
    if (code == vokla_info_audio_arriving) puts("the peer's sound comes again");
    if (code == vokla_info_dtmf_refused) puts("the tone did not go out");
}

static void on_event(vokla_call* call, int32_t code, void* payload, void* user_data) {
    const vokla_audio_event* audio = payload;
    (void)user_data;

    switch (code) {
        case vokla_ev_service_status: on_status(*(int32_t*)payload); break;
        case vokla_ev_auth_challenge: on_challenge(); break;
        case vokla_ev_relogin_status: on_relogin(*(int32_t*)payload); break;
        case vokla_ev_account_info: print_text("account document: ", *(counted_string*)payload); break;
        case vokla_ev_final_stats: puts("service stopped"); break;
        case vokla_ev_incoming_call: on_incoming_call(payload); break;
        case vokla_ev_session_state: on_state(call, payload); break;
        case vokla_ev_session_info: on_info(((vokla_session_info*)payload)->code); break;
        case vokla_ev_remote_message: print_text("the peer writes: ", *(counted_string*)payload); break;
        case vokla_ev_message_sent:
            puts(((vokla_message_sent*)payload)->delivered ? "text delivered" : "text lost");
            break;
        case vokla_ev_session_audio_event:
            if (audio->kind == vokla_audio_dtmf) printf("the peer pressed %c\n", dtmf_key(audio->value));
            break;
    }
}

static void fetch_events(void) {
    vokla_event event;
    while (vokla_get_event(service, &event)) {
        on_event(event.call, event.code, &event.payload, NULL);
        vokla_free_event(service, &event);
    }
}

/* Whether the command is one of those that act on the current call. */
static bool needs_call(const char* command) {
    static const char* const commands[] = {"answer", "hold", "resume", "dtmf", "text", "video", "hangup"};
    for (size_t i = 0; i < sizeof commands / sizeof commands[0]; ++i)
        if (strcmp(command, commands[i]) == 0) return true;
    return false;
}

static void obey(const char* command, const char* argument) {
    vokla_call* const call = current_call;
    const bool places_call = strcmp(command, "call") == 0 && argument[0];
    if (places_call && call) {
        puts("there is a call already");
    } else if (places_call) {
        const vokla_call_setup setup = {.call_type = vokla_call_computer, .called_address = counted(argument)};
        current_call = vokla_create_call(service, &setup);
        vokla_make_call(service, current_call);
    } else if (!needs_call(command) || (strcmp(command, "dtmf") == 0 && dtmf_digit(argument) < 0)) {
        fputs(usage, stdout);
    } else if (!call) {
        puts("there is no call");
    } else if (strcmp(command, "answer") == 0) {
        vokla_accept_in_call(service, call);
    } else if (strcmp(command, "hold") == 0) {
        vokla_hold_call(service, call);
    } else if (strcmp(command, "resume") == 0) {
        vokla_resume_call(service, call);
    } else if (strcmp(command, "dtmf") == 0) {
        vokla_send_dtmf(service, call, dtmf_digit(argument));
    } else if (strcmp(command, "text") == 0) {
        vokla_send_text_message(service, call, &(vokla_text_message){.text = counted(argument)});
    } else if (strcmp(command, "video") == 0) {
        const vokla_media_info video = video_media();
        vokla_set_video_media(service, call, true, &video);
        vokla_update_media(service, call);
    } else {
        vokla_release_call(service, call);
    }
}

static int64_t now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* How long poll may wait, in ms: -1 for ever. While it waits for the server, it says so every few seconds. */
static int next_wait(bool polling, int64_t* next_word) {
    const int polling_interval_ms = 20;
    const bool waiting = !logged_in && !login_failing;
    /* Read once: a second reading could be past the time that the first was short of, and the wait below negative,
     * which is one for ever. */
    const int64_t now = now_ms();
    if (waiting && now >= *next_word) {
        /* From now, not from when it was due: after a stall, as when it was stopped with Ctrl-Z, that time has passed
         * as well. */
        *next_word = now + (int64_t)waiting_word_interval_s * 1000;
        if (challenges)
            printf("not logged in yet at %s\n", server_name);
        else
            printf("no answer yet from %s; check the SIP server's host and port\n", server_name);
    }
    const int patience = waiting ? (int)(*next_word - now) : -1;
    return polling && (patience < 0 || patience > polling_interval_ms) ? polling_interval_ms : patience;
}

static void on_ending(int signal) { ended_by = signal; }

/* From now on the signals that end it come only while it waits for input, to the thread that waits, so that they end
 * that wait; the library's threads, which are started later, keep them blocked. */
static void take_endings(void) {
    sigset_t blocked;
    sigemptyset(&blocked);
    const struct sigaction handler = {.sa_handler = on_ending};
    for (size_t i = 0; i < sizeof endings / sizeof endings[0]; ++i) {
        sigaddset(&blocked, endings[i]);
        sigaction(endings[i], &handler, NULL);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, &waiting_mask);
}

/* Waits as poll does, for up to `wait_ms` (-1: for ever), with the signals that end it let in. */
static int wait_for_input(struct pollfd* input, int wait_ms) {
    const struct timespec limit = {.tv_sec = wait_ms / 1000, .tv_nsec = (long)(wait_ms % 1000) * 1000000};
    return ppoll(input, 1, wait_ms < 0 ? NULL : &limit, &waiting_mask);
}

static void read_commands(bool polling) {
    int64_t next_word = now_ms() + (int64_t)waiting_word_interval_s * 1000;
    struct pollfd input = {.fd = STDIN_FILENO, .events = POLLIN};
    char line[512];
    for (;;) {
        if (polling) fetch_events();
        const int ready = wait_for_input(&input, next_wait(polling, &next_word));
        if (ended_by) return;
        if (ready <= 0) continue;

        char command[16] = "", argument[sizeof line] = "";
        if (!fgets(line, sizeof line, stdin)) return;
        if (sscanf(line, "%15s %[^\n]", command, argument) < 1) continue;
        if (strcmp(command, "quit") == 0) return;
        obey(command, argument);
    }
}

/* The library learns its servers from a settings file, so one is written for HOST:PORT. Its log is off; naming
 * where it would go keeps the library from making a logs folder beside the program. */
static bool write_settings(char* path_template, const char* server) {
    const char* colon = strchr(server, ':');
    FILE* file = colon ? fdopen(mkstemp(path_template), "w") : NULL;
    if (!file) return false;
    fprintf(file, "[CallService]\nCsUserSipDomain=%.*s\nCsServerPortStr=%s\nLogs_Path=%s.log\n", (int)(colon - server),
            server, colon + 1, path_template);
    return fclose(file) == 0;
}

/* In the build tree, as in an installed one, the sounds are in ../share/vokla/sounds. */
static const char* sounds_beside(const char* program) {
    static char folder[4096];
    const char* slash = strrchr(program, '/');
    snprintf(folder, sizeof folder, "%.*s../share/vokla/sounds", slash ? (int)(slash + 1 - program) : 0, program);
    return folder;
}

static int run(const char* user, const char* settings, const char* sounds, bool polling) {
    const vokla_create_info info = {.settings_path = counted(settings),
                                    .user_id = counted(user),
                                    .sounds_path = counted(sounds),
                                    .text1 = counted("softphone"),
                                    .connection_type = vokla_connection_lan,
                                    .thread_priority = vokla_thread_normal,
                                    .required_version = 1};
    service = vokla_create(&info);
    if (!service) {
        fputs("The calling service could not be created.\n", stderr);
        return 1;
    }
    polling ? vokla_create_event_loop(service) : vokla_register_cb(service, on_event, NULL);
    vokla_start(service);

    read_commands(polling);

    vokla_stop(service);
    if (polling) fetch_events();
    vokla_destroy(service);
    return login_failing ? 1 : 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--help") == 0) return fputs(usage, stdout) == EOF;
    const bool polling = strcmp(argv[argc - 1], "--poll") == 0;
    if (polling) --argc;

    const char* temporary = getenv("TMPDIR");
    char written_settings[4200];
    snprintf(written_settings, sizeof written_settings, "%s/softphone-XXXXXX",
             temporary && temporary[0] ? temporary : "/tmp");
    const bool has_settings = argc > 3 && argv[3][0] == '/';
    if (argc < 4 || argc > 5 || (!has_settings && !write_settings(written_settings, argv[3]))) {
        fputs(usage, stderr);
        return 2;
    }
    setvbuf(stdin, NULL, _IONBF, 0); /* or poll would miss lines that stdio has already read */
    setvbuf(stdout, NULL, _IOLBF, 0);
    picture = getenv("SOFTPHONE_PICTURE");
    if (picture && !picture[0]) picture = NULL;
    cookie = argv[2];
    snprintf(server_name, sizeof server_name, has_settings ? "the server that %s names" : "%s", argv[3]);

    take_endings();
    const int status =
        run(argv[1], has_settings ? argv[3] : written_settings, argc == 5 ? argv[4] : sounds_beside(argv[0]), polling);
    if (!has_settings) unlink(written_settings);
    if (ended_by) {
        /* So that whoever started it learns what ended it, as if it had not caught the signal. */
        signal(ended_by, SIG_DFL);
        pthread_sigmask(SIG_SETMASK, &waiting_mask, NULL);
        raise(ended_by);
    }
    return status;
}
