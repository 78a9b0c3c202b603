# Every build checks the one-way layering (lib, then host, then setup) by reading the includes,
# since one include root serves all targets and the compiler alone would accept an upward include.
# A portable build also hands the check every source it compiles: none may reach a Windows header.

function(pellarin_collect_sources directory out)
    set(sources ${${out}})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(target_sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        foreach(source ${target_sources})
            if(NOT source MATCHES "\\$<")
                cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
                list(APPEND sources ${source})
            endif()
        endforeach()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory ${subdirectories})
        pellarin_collect_sources(${subdirectory} sources)
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

set(layer_stamp ${CMAKE_BINARY_DIR}/layering/checked)
set(layer_arguments --root ${CMAKE_SOURCE_DIR} --stamp ${layer_stamp})
if(NOT PELLARIN_WINDOWS)
    set(portable_sources)
    pellarin_collect_sources(${CMAKE_SOURCE_DIR} portable_sources)
    list(FILTER portable_sources INCLUDE REGEX "^${CMAKE_SOURCE_DIR}/")
    list(REMOVE_DUPLICATES portable_sources)
    list(JOIN portable_sources "\n" portable_text)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/layering/portable-sources.txt
        CONTENT "${portable_text}\n" @ONLY)
    set(portable_list ${CMAKE_BINARY_DIR}/layering/portable-sources.txt)
    list(APPEND layer_arguments --portable ${portable_list})
endif()
file(GLOB_RECURSE layered_files CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/lib/*.h ${CMAKE_SOURCE_DIR}/lib/*.cpp ${CMAKE_SOURCE_DIR}/lib/*.inc
    ${CMAKE_SOURCE_DIR}/host/*.h ${CMAKE_SOURCE_DIR}/host/*.cpp
    ${CMAKE_SOURCE_DIR}/setup/*.h ${CMAKE_SOURCE_DIR}/setup/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/*.h ${CMAKE_SOURCE_DIR}/tests/*.cpp
    ${CMAKE_SOURCE_DIR}/tools/*.h ${CMAKE_SOURCE_DIR}/tools/*.cpp)
add_custom_command(OUTPUT ${layer_stamp}
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/check_layers.py ${layer_arguments}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/check_layers.py ${portable_list} ${layered_files}
    COMMENT "Checking that no include reaches a layer above its own" VERBATIM)
add_custom_target(layering ALL DEPENDS ${layer_stamp})
