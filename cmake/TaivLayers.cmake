# Each top-level folder of the engine is one static library whose sources are
# found by globbing, so adding a file needs no edit here and rebuilds little.

function(taiv_add_layer name)
    cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${name}/*.cpp")
    foreach(pattern IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()

    set(target taiv_${name})
    if(sources)
        add_library(${target} STATIC ${sources})
        target_link_libraries(${target} PUBLIC taiv_build_flags ${ARG_DEPENDS})
        target_compile_options(${target} PRIVATE ${TAIV_WARNINGS})
    else()
        # An empty layer still exists so that others can name it.
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE taiv_build_flags ${ARG_DEPENDS})
    endif()
endfunction()

# One test executable per layer: tests/<layer>/**/*.cpp.
function(taiv_add_layer_tests layer)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/tests/${layer}/*.cpp")
    if(NOT sources)
        return()
    endif()
    set(target taiv_tests_${layer})
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE taiv_test_support ${ARG_LINKS})
    target_compile_options(${target} PRIVATE ${TAIV_WARNINGS})
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${layer} TIMEOUT 300)
endfunction()
