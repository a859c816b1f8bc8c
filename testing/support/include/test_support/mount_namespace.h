#pragma once

#include <string>
#include <string_view>

#include "test_support/process.h"

namespace test_support {

/// `command` as it must be started to run in a mount namespace of its own, whose mounts no process outside sees: as
/// root through `unshare --mount`, and otherwise in a user namespace as well, where this user is root.
command_line in_own_mount_namespace(command_line command);

/// Why this process cannot start a program in a mount namespace of its own, in the words of what the machine is and
/// with what would let the test run; nothing where it can. The test should skip with the reason.
std::string mount_namespace_unavailable();

/// Where the root is a folder of a chroot that is no mount point: that `needing` needs one, and how to make it; nothing
/// elsewhere.
std::string in_chroot_without_mount_point(std::string_view needing);

/// Where this process's root lies. In a chroot it is a folder of a larger file system, which is the root of a mount
/// only where that folder was bound onto itself.
enum class root_place { a_mount, a_bound_folder, no_mount_point };
root_place where_the_root_is();

}  // namespace test_support
