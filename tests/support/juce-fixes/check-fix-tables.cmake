# Each fix made to JUCE's sources at configure time is checked on its own,
# against JUCE's own files: as JUCE holds them, every fix is made; where one
# fix's fault reads as its fixed text (JUCE mended that one line), every other
# fix of the file is still made; where it reads neither way, the configure
# stops, naming that fix. The copy of a module whose one mended line was a
# file's first fix still holds that file's other fixes.
#   cmake -DTAIV_SOURCE_DIR=<checkout> -DJUCE_SOURCE=<JUCE's modules folder> -DWORK_DIR=<scratch folder> -P check-fix-tables.cmake
include("${TAIV_SOURCE_DIR}/cmake/TaivJuceFixes.cmake")

# Every table, with the file (below the modules folder) it fixes.
macro(read_tables)
    _taiv_juce_png_fix_table()
    _taiv_juce_gif_fix_table()
    _taiv_juce_jpeg_fix_table()
    _taiv_juce_font_fix_table()
    _taiv_juce_core_fix_table()
    _taiv_juce_text_fix_table()
    _taiv_juce_drop_fix_table()
    _taiv_juce_audio_formats_fix_table()
    _taiv_juce_audio_basics_fix_table()
    set(tables
        juce_graphics/image_formats/juce_PNGLoader.cpp png_fixes
        juce_graphics/image_formats/juce_GIFLoader.cpp gif_fixes
        juce_graphics/image_formats/juce_JPEGLoader.cpp jpeg_fixes
        juce_graphics/native/juce_linux_Fonts.cpp juce_linux_font_fixes
        juce_graphics/native/juce_freetype_Fonts.cpp juce_freetype_font_fixes
        juce_core/files/juce_TemporaryFile.cpp juce_core_temporary_file_fixes
        juce_core/javascript/juce_JSON.cpp juce_core_json_fixes
        juce_core/native/juce_linux_CommonFile.cpp juce_core_common_file_fixes
        juce_core/native/juce_linux_Files.cpp juce_core_files_fixes
        juce_core/native/juce_posix_SharedCode.h juce_core_posix_fixes
        juce_core/native/juce_linux_SystemStats.cpp juce_core_system_stats_fixes
        juce_core/text/juce_String.cpp juce_core_string_fixes
        juce_core/containers/juce_NamedValueSet.cpp juce_core_named_value_set_fixes
        juce_core/containers/juce_Variant.cpp juce_core_variant_fixes
        juce_core/native/juce_curl_Network.cpp juce_core_curl_fixes
        juce_gui_basics/native/x11/juce_linux_X11_DragAndDrop.cpp drop_fixes
        juce_audio_formats/codecs/juce_WavAudioFormat.cpp wav_fixes
        juce_audio_formats/codecs/juce_AiffAudioFormat.cpp aiff_fixes
        juce_audio_formats/codecs/juce_OggVorbisAudioFormat.cpp ogg_fixes
        juce_audio_formats/codecs/juce_FlacAudioFormat.cpp flac_fixes
        juce_audio_basics/midi/juce_MidiMessageSequence.cpp midi_sequence_fixes)
endmacro()

read_tables()

# The step run in a process of its own: a configure that stops stops it.
if(DEFINED STEP)
    set(JUCE_MODULES_DIR "${WORK_DIR}/modules")
    _taiv_fix_juce_file(${STEP_PATH} ${STEP_TABLE} text made)
    return()
endif()

# A copy of JUCE's modules folder's file at path, one text replaced.
function(write_juce_copy path from to)
    file(READ "${JUCE_SOURCE}/${path}" text)
    string(REPLACE "${from}" "${to}" text "${text}")
    file(WRITE "${WORK_DIR}/modules/${path}" "${text}")
endfunction()

function(expect_every_fixed_text text table)
    foreach(fix IN LISTS ${table})
        string(FIND "${text}" "${${fix}_fixed}" at)
        if(at EQUAL -1)
            message(SEND_ERROR "the fix ${fix} is not made")
        endif()
    endforeach()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

while(tables)
    list(POP_FRONT tables path table)
    list(LENGTH ${table} count)

    set(JUCE_MODULES_DIR "${JUCE_SOURCE}")
    _taiv_fix_juce_file(${path} ${table} text made)
    if(NOT made EQUAL count)
        message(SEND_ERROR "${path} as JUCE holds it: ${made} of its ${count} fixes made")
    endif()
    expect_every_fixed_text("${text}" ${table})

    foreach(fix IN LISTS ${table})
        # JUCE mended this one.
        write_juce_copy(${path} "${${fix}_fault}" "${${fix}_fixed}")
        set(JUCE_MODULES_DIR "${WORK_DIR}/modules")
        _taiv_fix_juce_file(${path} ${table} text made)
        math(EXPR others "${count} - 1")
        if(NOT made EQUAL others)
            message(SEND_ERROR "${path} with ${fix} mended: ${made} fixes made, not ${others}")
        endif()
        expect_every_fixed_text("${text}" ${table})

        # JUCE changed the text there another way.
        write_juce_copy(${path} "${${fix}_fault}" "/* spelled otherwise */")
        execute_process(COMMAND "${CMAKE_COMMAND}" "-DSTEP=fix" "-DSTEP_PATH=${path}" "-DSTEP_TABLE=${table}"
            "-DTAIV_SOURCE_DIR=${TAIV_SOURCE_DIR}" "-DWORK_DIR=${WORK_DIR}" -P "${CMAKE_CURRENT_LIST_FILE}"
            RESULT_VARIABLE rc ERROR_VARIABLE err)
        # The message is wrapped at blanks.
        string(REGEX REPLACE "[ \n]+" " " err "${err}")
        string(FIND "${err}" "(${${fix}_what})" named)
        if(rc EQUAL 0 OR named EQUAL -1)
            message(SEND_ERROR "${path} with the text of ${fix} spelled otherwise: ended ${rc}: ${err}")
        endif()
    endforeach()
endwhile()

# The module's copy, when JUCE mended only the line the GIF reader's first fix
# changes: the reader's copy holds its other fixes.
set(CMAKE_BINARY_DIR "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}/modules")
file(COPY "${JUCE_SOURCE}/juce_graphics" DESTINATION "${WORK_DIR}/modules")
list(GET gif_fixes 0 first)
write_juce_copy(juce_graphics/image_formats/juce_GIFLoader.cpp "${${first}_fault}" "${${first}_fixed}")
set(JUCE_MODULES_DIR "${WORK_DIR}/modules")
_taiv_juce_graphics_fixes(source)
set(copy "${CMAKE_BINARY_DIR}/juce_graphics_fixes/juce_graphics/image_formats/juce_GIFLoader.cpp")

if(NOT EXISTS "${copy}")
    message(SEND_ERROR "with ${first} mended, the GIF reader is compiled without its other fixes")
else()
    file(READ "${copy}" text)
    expect_every_fixed_text("${text}" gif_fixes)
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
