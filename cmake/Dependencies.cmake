# Every outside library, as an imported target. packages.txt names the Debian packages that hold them.

find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(EXPAT REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED)
find_package(spdlog REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# Each of these becomes PkgConfig::<name>.
find_package(PkgConfig REQUIRED)
foreach(name alsa libosip2 libv4l2 nspr openh264 portaudio-2.0 sndfile spandsp speex speexdsp uuid x11)
    pkg_check_modules(${name} REQUIRED QUIET IMPORTED_TARGET ${name})
endforeach()

find_library(YUV_LIBRARY yuv REQUIRED)

# The calling library takes MD5 and G.711 from the static archives. Their shared libraries would load, with all that
# they need, into every process that makes calls: the crypto library's 1.4 MiB of touched pages for one digest, and
# the fax library's image codecs for two tables and a concealer.
foreach(name crypto spandsp)
    string(TOUPPER ${name} upper)
    find_library(${upper}_ARCHIVE lib${name}.a REQUIRED)
    add_library(${name}_archive STATIC IMPORTED)
    set_target_properties(${name}_archive PROPERTIES IMPORTED_LOCATION "${${upper}_ARCHIVE}")
endforeach()
target_include_directories(crypto_archive INTERFACE ${OPENSSL_INCLUDE_DIR})
target_include_directories(spandsp_archive INTERFACE ${spandsp_INCLUDE_DIRS})
target_link_libraries(spandsp_archive INTERFACE m)
