# The layer table (layers.txt at the root), lowest first, without comments.
function(taiv_read_layers out)
    file(STRINGS "${CMAKE_SOURCE_DIR}/layers.txt" lines)
    set(layers "")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line AND NOT line MATCHES "^#")
            list(APPEND layers "${line}")
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/layers.txt")
    set(${out} "${layers}" PARENT_SCOPE)
endfunction()

# Each top-level folder of the engine is one static library whose sources are
# found by globbing, so adding a file needs no edit here and rebuilds little.
# TAIV_LAYER_TARGET_<layer> names the target that compiles it: taiv_<layer>,
# or with TAIV_SHARED_ENGINE taiv_<layer>_archive, while taiv_<layer> then
# stands for the shared library.

function(taiv_add_layer name)
    cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${name}/*.cpp")
    foreach(pattern IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()

    set(target taiv_${name})
    if(TAIV_SHARED_ENGINE)
        set(target taiv_${name}_archive)
        add_library(taiv_${name} INTERFACE)
        target_link_libraries(taiv_${name} INTERFACE taiv_build_flags)
    endif()
    set(TAIV_LAYER_TARGET_${name} ${target} PARENT_SCOPE)

    if(sources)
        add_library(${target} STATIC ${sources})
        target_link_libraries(${target} PUBLIC ${TAIV_LAYER_FLAGS} ${ARG_DEPENDS})
        target_compile_options(${target} PRIVATE ${TAIV_WARNINGS})
    else()
        # An empty layer still exists so that others can name it.
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE ${TAIV_LAYER_FLAGS} ${ARG_DEPENDS})
    endif()
endfunction()

# The shared library of every layer and JUCE, linked whole from their archives,
# and taiv_juce, which everything but the bundles links, pointing to it.
function(taiv_add_shared_engine target layers)
    set(source "${CMAKE_BINARY_DIR}/generated/${target}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// Everything comes from the archives linked whole, but for what the
// programs take from here instead of making their own (TaivSharedEngineInstances.h).
#include <juce_core/juce_core.h>

template class juce::LeakedObjectDetector<juce::Random>;
")
    add_library(${target} SHARED "${source}")

    set(archives "")
    set(top "")
    foreach(layer IN LISTS layers)
        set(archive ${TAIV_LAYER_TARGET_${layer}})
        get_target_property(type ${archive} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
            list(APPEND archives "$<TARGET_FILE:${archive}>")
        endif()
        set(top ${archive})
        # What the layers need from outside reaches the programs too: their
        # headers may use it inline.
        target_link_libraries(${target} PUBLIC ${TAIV_LAYER_DEPENDS_${layer}})
    endforeach()

    # The archives once more as usual, for their order and what they need from outside.
    target_link_libraries(${target} PRIVATE
        "-Wl,--whole-archive" ${archives} "$<TARGET_FILE:taiv_juce_static>" "-Wl,--no-whole-archive"
        ${top})

    add_library(taiv_juce INTERFACE)
    target_link_libraries(taiv_juce INTERFACE taiv_juce_usage ${target})
    target_compile_options(taiv_juce INTERFACE "SHELL:-include ${CMAKE_SOURCE_DIR}/cmake/TaivSharedEngineInstances.h")
endfunction()

# One test executable for the files directly in tests/<layer>/ and one for each
# sub-folder of it (with everything below that), so that areas build apart.
function(taiv_add_layer_tests layer)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    set(base "${CMAKE_SOURCE_DIR}/tests/${layer}")

    file(GLOB top_sources CONFIGURE_DEPENDS "${base}/*.cpp")
    _taiv_add_test_executable(taiv_tests_${layer} ${layer} "${top_sources}" "${ARG_LINKS}")

    file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true "${base}/*")
    foreach(child IN LISTS children)
        if(IS_DIRECTORY "${child}")
            get_filename_component(area "${child}" NAME)
            file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS "${child}/*.cpp")
            _taiv_add_test_executable(taiv_tests_${layer}_${area} ${layer} "${area_sources}" "${ARG_LINKS}")
        endif()
    endforeach()
endfunction()

# ctest runs each test executable once, as one entry named after it (ctest -R
# core_threads), with the layer as its label; the executable's output names
# every test case, and a failing one shows it with --output-on-failure. One
# process per test case (about 4400) cost more start-up than the tests took;
# TAIV_CTEST_PER_CASE=ON registers each case on its own again, for ctest -R on a
# single case. Alone: build/test/tests/<target> --gtest_filter=Suite.Case.
option(TAIV_CTEST_PER_CASE "Register every GoogleTest case with ctest on its own (one process each)" OFF)

# JUCE reports at a program's end the objects of its classes still alive, after
# every test passed: a test program or fuzz replay that ends so fails.
set(TAIV_TEST_FAIL_OUTPUT "Leaked objects detected")

function(_taiv_add_test_executable target label sources links)
    if(NOT sources)
        return()
    endif()
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE taiv_test_support ${links})
    target_compile_options(${target} PRIVATE ${TAIV_WARNINGS})
    string(REGEX REPLACE "^taiv_tests_" "" name "${target}")
    set_property(GLOBAL APPEND PROPERTY TAIV_TEST_PROGRAM_NAMES "${name}")
    if(name IN_LIST TAIV_THREAD_TEST_PROGRAMS OR label IN_LIST TAIV_THREAD_TEST_LAYERS)
        list(APPEND label threads)
        add_dependencies(taiv_thread_tests ${target})
    endif()
    if(name IN_LIST TAIV_WINDOW_TEST_PROGRAMS AND TAIV_XVFB_RUNNER)
        # On an X server of its own, never on one it did not start. A failing
        # run names its step and shows the server's log.
        add_test(NAME ${name} COMMAND "${TAIV_XVFB_RUNNER}" "$<TARGET_FILE:${target}>" --gtest_brief=1)
        set_tests_properties(${name} PROPERTIES LABELS "${label};xvfb" TIMEOUT 300 ENVIRONMENT "${TAIV_TEST_ENVIRONMENT}"
            FAIL_REGULAR_EXPRESSION "${TAIV_TEST_FAIL_OUTPUT}")
    elseif(TAIV_CTEST_PER_CASE)
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS "${label}" TIMEOUT 300 ENVIRONMENT "${TAIV_TEST_ENVIRONMENT}"
                FAIL_REGULAR_EXPRESSION "${TAIV_TEST_FAIL_OUTPUT}")
    else()
        add_test(NAME ${name} COMMAND ${target})
        # The whole executable in one go: the slowest take about a minute on a
        # busy machine, several under the sanitizers.
        set_tests_properties(${name} PROPERTIES LABELS "${label}" TIMEOUT 1800 ENVIRONMENT "${TAIV_TEST_ENVIRONMENT}"
            FAIL_REGULAR_EXPRESSION "${TAIV_TEST_FAIL_OUTPUT}")
    endif()
endfunction()
