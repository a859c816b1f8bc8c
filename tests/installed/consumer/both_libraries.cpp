// both_libraries FOLDER: starts and stops the calling and the messaging library side by side.

#include <vktp/VKTPConfigurationDatabaseUniversal.h>
#include <vktp/VKTPLite.h>
#include <vokla/vokla.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <utility>

int main(int, char** argv) {
    const std::string settings = std::string(argv[1]) + "/voice.ini";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // `vokla_create` gets its path.
    std::ofstream(settings) << "[CallService]\nCsUserSipDomain=sip.invalid\nLogs_Path=" << argv[1] << "/voice.log\n";

    VKTPInitialize(0, 16);
    auto configuration = jxfMake<VKTPConfigurationDatabaseUniversal>();
    configuration->setHardCodedDefaults();
    auto messaging = jxfMake<VKTPService>(configuration);

    const vokla_create_info info{.settings_path = {static_cast<int32_t>(settings.size()), settings.data()},
                                 .thread_priority = vokla_thread_normal,
                                 .required_version = 1};
    vokla_service* const calling = vokla_create(&info);

    // The first status says that there is no video, unless the video modules were found beside the library.
    std::promise<int32_t> first_status;
    std::future<int32_t> status = first_status.get_future();
    // Captures nothing, so that it converts to a plain function pointer; the promise comes in
    // through the user pointer instead.
    const auto on_event = [](vokla_call*, int32_t code, void* payload, void* promise) {
        static bool reported = false;
        // A promise accepts one value and throws on a second, so later statuses are skipped.
        if (code == vokla_ev_service_status && !std::exchange(reported, true))
            static_cast<std::promise<int32_t>*>(promise)->set_value(*static_cast<int32_t*>(payload));
    };
    // Registered before the start, so that the first status cannot be missed.
    vokla_register_cb(calling, on_event, &first_status);
    vokla_start(calling);
    // Blocks until the callback has delivered that status.
    const bool has_video = status.get() != vokla_status_no_video;

    vokla_stop(calling);
    vokla_destroy(calling);
    // Drops this reference to the messaging service before its library is cleaned up.
    messaging = nullptr;
    VKTPCleanup();

    if (!has_video) std::puts("the video modules were not found");
    // Missing video modules make the exit code 1, though both libraries have started and stopped
    // by then.
    return has_video ? 0 : 1;
}
