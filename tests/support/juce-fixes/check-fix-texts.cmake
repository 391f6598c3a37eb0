# A fix made at configure time goes on where JUCE holds the fault or the fixed
# text, and stops the configure, naming the file, where it holds neither.
#   cmake -DTAIV_SOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder> -P check-fix-texts.cmake
if(DEFINED STEP)
    include("${TAIV_SOURCE_DIR}/cmake/TaivJuceText.cmake")
    set(JUCE_MODULES_DIR "${WORK_DIR}")

    if(STEP STREQUAL "require")
        _taiv_require_juce_text(reader.cpp "faulty ();" "fixed ();" "a fault")
    else()
        file(READ "${WORK_DIR}/reader.cpp" text)
        _taiv_replace_juce_text(text "faulty ();" "fixed ();" "a fault")
        file(WRITE "${WORK_DIR}/replaced.cpp" "${text}")
    endif()

    return()
endif()

set(failures 0)

function(run_step step content expect_ok expect_text)
    file(REMOVE_RECURSE "${WORK_DIR}")
    file(MAKE_DIRECTORY "${WORK_DIR}")
    file(WRITE "${WORK_DIR}/reader.cpp" "${content}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -DSTEP=${step} "-DTAIV_SOURCE_DIR=${TAIV_SOURCE_DIR}"
        "-DWORK_DIR=${WORK_DIR}" -P "${CMAKE_CURRENT_LIST_FILE}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)

    set(ok FALSE)
    if(rc EQUAL 0)
        set(ok TRUE)
    endif()

    if(NOT ok STREQUAL expect_ok)
        message(SEND_ERROR "${step} on \"${content}\": ended ${rc}, expected ok=${expect_ok}: ${err}")
    elseif(expect_text AND NOT err MATCHES "${expect_text}")
        message(SEND_ERROR "${step} on \"${content}\": no \"${expect_text}\" in: ${err}")
    endif()

    if(ok AND step STREQUAL "replace")
        file(READ "${WORK_DIR}/replaced.cpp" replaced)
        if(NOT replaced STREQUAL "call fixed ();")
            message(SEND_ERROR "replace on \"${content}\" wrote \"${replaced}\"")
        endif()
    endif()
endfunction()

foreach(step require replace)
    run_step(${step} "call faulty ();" TRUE "")
    run_step(${step} "call fixed ();" TRUE "")
    run_step(${step} "call faulty  ( );" FALSE "neither the fault its fix expects \\(a fault\\)")
endforeach()
