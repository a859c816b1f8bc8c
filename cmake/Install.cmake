# The public headers, the CMake package and the pkg-config files. add_module installs the libraries themselves.

include(CMakePackageConfigHelpers)

install(DIRECTORY Common/rmp/public/ calling/vokla/include/ messaging/jxfFoundation/include/ messaging/VKTPLite/include/
        TYPE INCLUDE)
install(TARGETS vokla_base_records vokla_headers EXPORT sdk)

set(package_folder "${CMAKE_INSTALL_LIBDIR}/cmake/vokla")
install(EXPORT sdk NAMESPACE vokla:: FILE vokla-targets.cmake DESTINATION "${package_folder}")
write_basic_package_version_file(vokla-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/vokla-config.cmake "${PROJECT_BINARY_DIR}/vokla-config-version.cmake" DESTINATION "${package_folder}")

# The files find the prefix from their own place, so that an installed tree can be moved.
file(RELATIVE_PATH way_to_prefix "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
function(install_pkg_config name description requires)
    configure_file(cmake/library.pc.in ${name}.pc @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/${name}.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endfunction()

install_pkg_config(vokla "Voice and video calls" "")
install_pkg_config(VKTPLite "Instant messaging, presence and file transfer" JXFFoundation)
install_pkg_config(JXFFoundation "Objects, strings, run loops, logging and networking" nspr)
