# A module is a folder with include/, source/ and tests/. Sources are found by their place, at any depth.

include(GNUInstallDirs)
include(GoogleTest)

# add_modules_below(<folder>...): adds each direct subfolder that has a CMakeLists.txt.
function(add_modules_below)
    foreach(folder ${ARGN})
        file(GLOB lists CONFIGURE_DEPENDS "${folder}/*/CMakeLists.txt")
        foreach(list ${lists})
            cmake_path(GET list PARENT_PATH module)
            add_subdirectory("${module}")
        endforeach()
    endforeach()
endfunction()

# add_module(<name> [SHARED | MODULE] [FROM <folder>...] [PUBLIC <library>...] [PRIVATE <library>...])
#
# Builds the sources in source/ (or in the folders after FROM) as a static library. Users see include/.
# SHARED makes a shared library and MODULE one that is loaded at run time. Both hide what they don't export, so
# they come with <name>_internals: the same objects as a static library, with source/ on the include path.
# They are installed, and an exports.map in the module's folder is their linker version script.
function(add_module name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "SHARED;MODULE" "" "FROM;PUBLIC;PRIVATE")
    if(NOT arg_FROM)
        set(arg_FROM source)
    endif()
    _find_sources(sources ${arg_FROM})

    if(NOT arg_SHARED AND NOT arg_MODULE)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC include PRIVATE source)
        target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
        return()
    endif()

    add_library(${name}_internals STATIC ${sources})
    target_include_directories(${name}_internals PUBLIC include source)
    target_link_libraries(${name}_internals PUBLIC ${arg_PUBLIC} ${arg_PRIVATE})

    if(arg_SHARED)
        add_library(${name} SHARED $<TARGET_OBJECTS:${name}_internals>)
        set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    else()
        add_library(${name} MODULE $<TARGET_OBJECTS:${name}_internals>)
    endif()
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX INSTALL_RPATH "$ORIGIN")
    target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>")
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})

    # Hidden visibility does not cover what the standard library's templates instantiate.
    set(exports "${CMAKE_CURRENT_SOURCE_DIR}/exports.map")
    if(NOT EXISTS "${exports}")
        set(exports "${PROJECT_SOURCE_DIR}/cmake/hide_templates.map")
    endif()
    target_link_options(${name} PRIVATE LINKER:--exclude-libs,ALL "LINKER:--version-script=${exports}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${exports}")
    if(NOT SANITIZERS)
        target_link_options(${name} PRIVATE LINKER:-z,defs)
    endif()

    if(arg_SHARED)
        install(TARGETS ${name} EXPORT sdk INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
    else()
        install(TARGETS ${name} DESTINATION "${CMAKE_INSTALL_LIBDIR}")
    endif()
endfunction()

# add_module_tests(<name> [FROM <folder>...] LIBRARIES <library>... [NEEDS <target>...])
#
# Builds the sources in tests/ (or in the folders after FROM) as the program <name>_tests. CTest runs each test
# in a process of its own, labelled with the module's folder name. NEEDS names programs and loadable modules that
# the tests use. Sources in a folder called programs/ are left out: they are the tests' child programs.
function(add_module_tests name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FROM;LIBRARIES;NEEDS")
    if(NOT arg_FROM)
        set(arg_FROM tests)
    endif()
    _find_sources(sources ${arg_FROM})
    list(FILTER sources EXCLUDE REGEX "(^|/)programs/")

    add_executable(${name}_tests ${sources})
    target_include_directories(${name}_tests PRIVATE source ${arg_FROM})
    # Optimising test bodies costs more time than it saves.
    target_compile_options(${name}_tests PRIVATE -O0)
    target_link_libraries(${name}_tests PRIVATE ${arg_LIBRARIES} test_support GTest::gmock GTest::gtest_main)
    # Which, under load, runs each test on one core.
    set_target_properties(${name}_tests PROPERTIES CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/cmake/on_one_core")
    if(arg_NEEDS)
        add_dependencies(${name}_tests ${arg_NEEDS})
    endif()

    cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME label)
    gtest_discover_tests(${name}_tests TEST_PREFIX "${name}." NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
endfunction()

function(_find_sources result)
    set(all)
    foreach(folder ${ARGN})
        file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${folder}/*.cpp" "${folder}/*.c")
        list(APPEND all ${found})
    endforeach()
    set(${result} ${all} PARENT_SCOPE)
endfunction()
