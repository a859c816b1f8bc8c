#include "test_support/mount_namespace.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace test_support {

command_line in_own_mount_namespace(command_line command) {
    const command_line unshare = geteuid() == 0 ? command_line{"unshare", "--mount"}
                                                : command_line{"unshare", "--user", "--map-root-user", "--mount"};
    command.insert(command.begin(), unshare.begin(), unshare.end());
    return command;
}

std::string mount_namespace_unavailable() {
    const process_result tried = run_program(in_own_mount_namespace({"true"}));
    if (tried.status == 0) return {};
    if (geteuid() == 0) {
        const std::string why = in_chroot_without_mount_point("a mount namespace of their own");
        return why.empty() ? "no mount namespace can be made here, even by root: " + tried.output : why;
    }
    if (where_the_root_is() != root_place::a_mount) {
        return "the tests run in a chroot as an ordinary user, and there the kernel lets no ordinary user make the "
               "user namespace that a mount namespace needs: run them as root, or outside the chroot";
    }
    return "this machine lets no ordinary user make the user namespace that a mount namespace needs: run the tests as "
           "root, or allow user namespaces (sysctl user.max_user_namespaces)";
}

std::string in_chroot_without_mount_point(std::string_view needing) {
    if (where_the_root_is() != root_place::no_mount_point) return {};
    return "the tests run in a chroot whose root is no mount point, which " + std::string(needing) +
           " needs: bind its folder onto itself (mount --bind DIR DIR) before entering it";
}

root_place where_the_root_is() {
    std::ifstream mounts("/proc/self/mountinfo");
    bool any = false;
    for (std::string line; std::getline(mounts, line); any = true) {
        // Its number, its parent's, the device, the folder of the device that it shows, and where it shows it.
        std::string number, parent, device, shown, where;
        std::istringstream(line) >> number >> parent >> device >> shown >> where;
        if (where == "/") return shown == "/" ? root_place::a_mount : root_place::a_bound_folder;
    }
    // A mount that lies outside the root is left out, and so is the one that holds the root where that is no mount's.
    return any ? root_place::no_mount_point : root_place::a_mount;
}

}  // namespace test_support
