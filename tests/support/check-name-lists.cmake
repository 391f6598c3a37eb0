# A list that picks programs by name and names one there is not stops the
# configure with that name; one that names only programs there are passes.
#   cmake -DTAIV_SOURCE_DIR=<checkout> -P check-name-lists.cmake
cmake_minimum_required(VERSION 3.16)
if(DEFINED NAMES)
    include("${TAIV_SOURCE_DIR}/cmake/TaivNameLists.cmake")
    taiv_require_known_names("TAIV_THREAD_TEST_PROGRAMS" NAMES ${NAMES} KNOWN core_threads dsp_network_hosts)
    return()
endif()

# CMake folds a long message over lines: each expected word is looked for alone.
function(run_case names expect_ok)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DNAMES=${names}" "-DTAIV_SOURCE_DIR=${TAIV_SOURCE_DIR}"
        -P "${CMAKE_CURRENT_LIST_FILE}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)

    set(ok FALSE)
    if(rc EQUAL 0)
        set(ok TRUE)
    endif()

    if(NOT ok STREQUAL expect_ok)
        message(SEND_ERROR "\"${names}\": ended ${rc}, expected ok=${expect_ok}: ${err}")
    else()
        foreach(word IN LISTS ARGN)
            if(NOT err MATCHES "${word}")
                message(SEND_ERROR "\"${names}\": no \"${word}\" in: ${err}")
            endif()
        endforeach()
    endif()
endfunction()

run_case("core_threads;dsp_network_hosts" TRUE)
run_case("core_threads;dsp_network_support;dsp_network_hosts" FALSE
    "TAIV_THREAD_TEST_PROGRAMS names what does not exist" "dsp_network_support")
run_case("dsp_network_support;core_thread" FALSE "dsp_network_support," "core_thread")
