# Helpers that every directory uses to declare libraries, programs and tests alike.

set(PELLARIN_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)
set(PELLARIN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine/prefix)

if(PELLARIN_WINDOWS)
    set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${PELLARIN_WINE_PREFIX}
        ${CMAKE_SOURCE_DIR}/tools/wine/run)
endif()

# Warnings, sanitizers and the shared include roots for one of our own targets.
function(pellarin_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
        $<$<BOOL:${PELLARIN_WERROR}>:-Werror>)
    if(PELLARIN_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined
            -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    if(PELLARIN_WINDOWS)
        target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
            _WIN32_WINNT=0x0A00)
        # Reproducible programs: no clone or build folder in any path the compiler records (the
        # build folder's map comes last, so it wins for a build folder inside the clone).
        target_compile_options(${target} PRIVATE -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
            -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
    endif()
endfunction()

# pellarin_library(NAME SOURCES ... [DEPS ...]): a static library rooted at the source tree.
function(pellarin_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${PELLARIN_GENERATED_INCLUDE})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    pellarin_target_defaults(${name})
    if(PELLARIN_FUZZ)
        # Fuzz targets steer by the coverage of the code under test, not only of their drivers.
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
endfunction()

# pellarin_program(NAME SOURCES ... [DEPS ...] [CONSOLE]): a program; Windows console programs use wmain.
function(pellarin_program name)
    cmake_parse_arguments(ARG "CONSOLE" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${PELLARIN_GENERATED_INCLUDE})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    pellarin_target_defaults(${name})
    if(PELLARIN_WINDOWS AND ARG_CONSOLE)
        target_link_options(${name} PRIVATE -municode)
    endif()
    if(PELLARIN_WINDOWS)
        # The PE header's time stamp would make every link of the same objects differ.
        target_link_options(${name} PRIVATE -Wl,--no-insert-timestamp)
    endif()
endfunction()

# pellarin_shipped(NAME): a program that users receive, signed. Without symbols its file ends on a
# section boundary, so the signature is appended without padding and removing it gives back the
# linked file byte for byte: a published program can be compared with a build of its commit. Its
# load configuration has Windows take the DLLs of its imports from System32 only; GNU ld leaves the
# directory that points at it empty, so it is set from the link map before anything signs the file.
function(pellarin_shipped name)
    target_link_options(${name} PRIVATE -s)
    if(PELLARIN_WINDOWS)
        set(link_map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
        target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/lib/system/LoadConfiguration.cpp)
        target_link_options(${name} PRIVATE -Wl,-Map=${link_map})
        add_custom_command(TARGET ${name} POST_BUILD
            COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/set_load_configuration.py
                $<TARGET_FILE:${name}> ${link_map}
            COMMENT "Setting the load configuration of ${name}")
    endif()
endfunction()

# Tests that start Windows programs need the build tree's prefix and its warm wineserver.
function(pellarin_wine_test_properties test)
    if(PELLARIN_WINDOWS)
        set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
            WINEPREFIX=${PELLARIN_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
    endif()
endfunction()

# pellarin_windows_path_limit(TARGET): a test program whose files layer refuses paths longer than
# Windows takes (Wine takes any length).
function(pellarin_windows_path_limit target)
    if(PELLARIN_WINDOWS)
        target_link_libraries(${target} PRIVATE pellarin_windows_path_limit)
    endif()
endfunction()

# pellarin_gtest(NAME SOURCES ... [DEPS ...]): one GoogleTest program, registered as one CTest test
# (a Wine start per test case would cost more than the tests themselves).
function(pellarin_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    pellarin_program(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} gmock gtest_main)
    pellarin_windows_path_limit(${name})
    add_test(NAME ${name} COMMAND ${name})
    pellarin_wine_test_properties(${name})
endfunction()

# pellarin_script_test(NAME COMMAND ...): a test driven by a script (Python, shell) on the build host.
function(pellarin_script_test name)
    cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    pellarin_wine_test_properties(${name})
endfunction()

# The prefix is created once per build tree; one wineserver lives for the whole CTest run.
function(pellarin_wine_fixture)
    if(NOT PELLARIN_WINDOWS)
        return()
    endif()
    add_test(NAME wine.start COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/prefix start ${PELLARIN_WINE_PREFIX})
    set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
    add_test(NAME wine.stop COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/prefix stop ${PELLARIN_WINE_PREFIX})
    set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
endfunction()

# pellarin_fuzz(NAME SOURCES ... DEPS ... CORPUS DIR [DICT FILE] [SECONDS N] [MAX_LEN BYTES]): a
# libFuzzer target (native preset only). CTest runs it for a bounded time from the committed seed
# corpus (and the dictionary of boundary tokens, when given), with inputs of at most MAX_LEN bytes
# when given; new inputs go to the build tree, never into the repository.
function(pellarin_fuzz name)
    cmake_parse_arguments(ARG "" "CORPUS;DICT;SECONDS;MAX_LEN" "SOURCES;DEPS" ${ARGN})
    if(NOT PELLARIN_FUZZ)
        return()
    endif()
    if(NOT ARG_SECONDS)
        set(ARG_SECONDS 30)
    endif()
    pellarin_program(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    set(dict "")
    if(ARG_DICT)
        set(dict "-dict='${ARG_DICT}'")
    endif()
    set(max_len "")
    if(ARG_MAX_LEN)
        set(max_len "-max_len=${ARG_MAX_LEN}")
    endif()
    add_test(NAME ${name} COMMAND sh -c
        "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=${ARG_SECONDS} -print_final_stats=1 ${dict} ${max_len} '${work}' '${ARG_CORPUS}'")
endfunction()

# pellarin_benchmark(NAME SOURCES ... DEPS ...): a benchmark program built when PELLARIN_BENCHMARKS is
# on; it prints its figures and is run by tools/benchmarks, never as a test.
function(pellarin_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(PELLARIN_BENCHMARKS)
        pellarin_program(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
    endif()
endfunction()
