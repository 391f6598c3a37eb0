# Unity builds: each of our targets compiles its sources in batches, one
# translation unit per batch. A file of ours parses about 800 JUCE headers
# (about 9 s of a 10 s compile); a batch parses them once for all its files,
# which cuts a cold build to a fraction. Files in a batch share one namespace,
# so names private to a file (anonymous namespaces, statics) must not repeat
# across files of one target: give them a name of their own.
#
# TAIV_UNITY_BATCH sets how many files go in a batch; 0 turns batching off,
# which is also how to check that a file still compiles alone.
# JUCE (one unity file per module already), the VST3 client and generated data
# keep their own translation units.

set(TAIV_UNITY_BATCH 16 CACHE STRING "Files per unity-build batch of our own targets (0: no batches)")

set(TAIV_UNITY_EXCLUDED taiv_juce taiv_juce_static taiv_juce_lv2 taiv_vst3 taiv_test_host_params_vst3)

include(TaivTargets)

function(taiv_apply_unity_build)
    if(NOT TAIV_UNITY_BATCH GREATER 0)
        return()
    endif()

    taiv_collect_targets("${CMAKE_SOURCE_DIR}" targets)

    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)

        if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$"
           OR target IN_LIST TAIV_UNITY_EXCLUDED)
            continue()
        endif()

        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON
            UNITY_BUILD_BATCH_SIZE ${TAIV_UNITY_BATCH})
        # gcc warns when a class uses a type from an anonymous namespace of a
        # header; in a batch every file but the batch itself counts as one.
        # clang has no such warning (and would warn about the option).
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()

        get_target_property(sources ${target} SOURCES)

        foreach(source IN LISTS sources)
            if(source MATCHES "^${CMAKE_BINARY_DIR}/" OR source MATCHES "^/usr/")
                set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
    endforeach()
endfunction()

taiv_apply_unity_build()
