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
