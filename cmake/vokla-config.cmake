# find_package(vokla) gives the targets vokla::vokla, vokla::VKTPLite and vokla::JXFFoundation.

include(CMakeFindDependencyMacro)
find_dependency(Threads)
find_dependency(PkgConfig)
pkg_check_modules(nspr REQUIRED QUIET IMPORTED_TARGET nspr)

include("${CMAKE_CURRENT_LIST_DIR}/vokla-targets.cmake")
set_property(TARGET vokla::JXFFoundation APPEND PROPERTY INTERFACE_COMPILE_FEATURES cxx_std_20)
