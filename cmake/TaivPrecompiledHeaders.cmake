# Precompiled headers: JUCE's module headers and the standard headers are
# parsed once per build instead of once per file. The engine's own headers stay
# out: they change daily, and a change to one would rebuild every file.
# taiv_core carries the header for every engine library, tool and benchmark,
# taiv_test_support one with GoogleTest added for the test executables; all
# others reuse one of the two, which works because every target of ours is
# compiled with the same options. JUCE itself and the VST3 client (their own
# definitions) keep compiling without one.
#
# Under ccache, gcc's header is hashed by content (-fpch-preprocess) and clang's
# is written without a time stamp; scripts/env.sh sets the sloppiness ccache
# needs to cache files that use either.

# gcc: off by default. In a Debug build its header is about 380 MB, and loading
# it cost a unity batch about what parsing JUCE's headers did (7.1 s of CPU with
# the header, 7.1 s without, for a batch of four test files).
# clang: on by default. Its header is about 70 MB and read lazily: a batch of
# four test files took 3.3 s with it and 5.0 s without, a batch of sixteen
# 8.2 s and 13.4 s. The fuzz build keeps it off (its own flags, rarely built).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT TAIV_FUZZ)
    set(_taiv_pch_default ON)
else()
    set(_taiv_pch_default OFF)
endif()

option(TAIV_PRECOMPILE_HEADERS "Precompile JUCE's and the standard headers once for every target" ${_taiv_pch_default})

set(TAIV_PCH_HEADERS
    <algorithm> <array> <atomic> <cmath> <functional> <limits> <memory>
    <optional> <thread> <vector>
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_cryptography/juce_cryptography.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_devices/juce_audio_devices.h>
    <juce_audio_processors/juce_audio_processors.h>
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_gui_extra/juce_gui_extra.h>)
# juce_dsp stays out: its jmin and jmax for SIMD registers make clang
# instantiate SIMDRegister<int64> wherever jmin<juce::int64> is called, which
# does not compile. The few files that use juce_dsp include it themselves.

set(TAIV_TEST_PCH_HEADERS ${TAIV_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# Targets that keep compiling without a precompiled header. The dictionary
# trainer runs while the codec library builds: reusing the core library's header
# would make it wait for the core library, which waits for the codec (a cycle
# CMake refuses).
set(TAIV_PCH_EXCLUDED taiv_juce taiv_juce_static taiv_juce_lv2 taiv_host taiv_vst3 taiv_zstd_dictionary_trainer)

include(TaivTargets)

function(_taiv_pch_prepare target)
    if(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -fpch-preprocess)
    elseif(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # A header with a time stamp would never match the cache again.
        target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()

    # A header that cannot be used says so instead of silently costing time.
    target_compile_options(${target} PRIVATE -Winvalid-pch)

    # The headers are built in libraries (-fPIC); gcc refuses them in files
    # built for a position-independent executable (-fPIE), so executables
    # compile as library code too, which links into them the same.
    get_target_property(type ${target} TYPE)

    if(type STREQUAL "EXECUTABLE")
        target_compile_options(${target} PRIVATE -fPIC)
    endif()

    # Generated data files gain nothing from the header.
    get_target_property(sources ${target} SOURCES)

    foreach(source IN LISTS sources)
        if(source MATCHES "^${CMAKE_BINARY_DIR}/")
            set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

function(taiv_apply_precompiled_headers)
    if(NOT TAIV_PRECOMPILE_HEADERS)
        return()
    endif()

    _taiv_pch_prepare(${TAIV_LAYER_TARGET_core})
    target_precompile_headers(${TAIV_LAYER_TARGET_core} PRIVATE ${TAIV_PCH_HEADERS})

    set(test_carrier)

    if(TARGET taiv_test_support)
        set(test_carrier taiv_test_support)
        _taiv_pch_prepare(taiv_test_support)
        target_precompile_headers(taiv_test_support PRIVATE ${TAIV_TEST_PCH_HEADERS})
    endif()

    taiv_collect_targets("${CMAKE_SOURCE_DIR}" targets)

    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)

        if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$"
           OR target IN_LIST TAIV_PCH_EXCLUDED
           OR target STREQUAL "${TAIV_LAYER_TARGET_core}"
           OR target STREQUAL "${test_carrier}")
            continue()
        endif()

        set(carrier ${TAIV_LAYER_TARGET_core})

        if(test_carrier AND target MATCHES "^taiv_tests_")
            set(carrier ${test_carrier})
        endif()

        _taiv_pch_prepare(${target})
        target_precompile_headers(${target} REUSE_FROM ${carrier})
    endforeach()
endfunction()

taiv_apply_precompiled_headers()
