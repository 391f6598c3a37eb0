# JUCE's VST3 client compiled with a plug-in's identity around ENTRY, the
# source that defines createPluginFilter, and any further SOURCES, laid out as
#   <BUNDLE_DIR>/Contents/x86_64-linux/<NAME>.so
# with only the VST3 entry points exported. LIBRARIES are linked privately.

# Fixes to JUCE 7.0.5's VST3 client, made at configure time in copies of
# JUCE's files under the build folder; a JUCE without a fault is used as it
# is in that respect. Five of them:
# - Each input bus's channel map, which holds a vector, is copied on every
#   block: a heap allocation on the host's audio thread. The client compiles
#   against a copy of that one header that takes the map by reference; it sits
#   ahead of JUCE's modules in the client's include path (out_dir, empty when
#   JUCE needs no copy).
# - Every open editor enters the host's run loop in a multiset, and a closing
#   one removes all entries of that loop: with two editors open on one loop,
#   closing one detaches the plug-in's events from the host, and the other
#   stops painting and answering the mouse. The copy of the client's source
#   removes one entry.
# - The host's automation reaches the parameters inside its process call,
#   before the block: the engine must know that thread as the audio thread
#   there, where a script callback may not wait, and as any other thread
#   between calls. The copy marks the whole process call; a client whose
#   process call reads otherwise stops the configure, as the mark is needed.
# - The controller keeps its own copy of each parameter's value and drops a
#   host value equal to it, but the processor moves the parameter without it
#   (the host's automation inside the process call): the host's next value,
#   equal to that stale copy, never reached the parameter. The copy hands the
#   host's value to the parameter whatever the controller's copy reads.
# - A host may read the parameters' values before the face has set them and
#   never again (Carla keeps the minimum of each until it changes), while
#   the controller's copies hold the face's values by the time the host
#   runs the plug-in. The copy asks the host to read every value again
#   inside its first activation, on the host's thread of that call as
#   VST3 asks: the plug-in's own message thread, where JUCE would send it,
#   is not the host's on Linux while no editor is open.
# out_source is the client source to compile: always the fixed copy.
function(_taiv_juce_vst3_client_fixes out_dir out_source)
    set(dir "${CMAKE_BINARY_DIR}/juce_vst3_client_fixes")

    set(copy "const auto mapping = map[busIndex];")
    _taiv_require_juce_text(juce_audio_processors/format_types/juce_VST3Common.h "${copy}"
        "const auto& mapping = map[busIndex];" "copies each bus's channel map")
    _taiv_read_juce_file(juce_audio_processors/format_types/juce_VST3Common.h "${copy}" text)

    if(text)
        string(REPLACE "${copy}" "const auto& mapping = map[busIndex];" text "${text}")
        _taiv_write_if_changed("${dir}/juce_audio_processors/format_types/juce_VST3Common.h" "${text}")
        set(${out_dir} "${dir}" PARENT_SCOPE)
    else()
        set(${out_dir} "" PARENT_SCOPE)
    endif()

    set(process "tresult PLUGIN_API process (Vst::ProcessData& data) override\n    {\n")
    _taiv_read_juce_file(juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp "${process}" text)

    if(NOT text)
        message(FATAL_ERROR "JUCE's VST3 client has no process call the fixed copy can mark as the host's audio callback")
    endif()

    string(REPLACE "${process}" "${process}        const taiv::ScopedHostAudioCallback inHostAudioCallback;\n" text "${text}")
    string(PREPEND text "#include \"core/threads/HostAudioCallback.h\"\n")

    _taiv_replace_juce_text(text
        "                changed();\n                return true;\n            }\n\n            return false;\n        }\n\n        void toString (Vst::ParamValue value, Vst::String128 result) const override\n        {\n            if (LegacyAudioParameter::isLegacy (&param))"
        "                changed();\n                return true;\n            }\n\n            if (! owner.vst3IsPlaying)\n                setValueAndNotifyIfChanged (param, (float) v);\n\n            return false;\n        }\n\n        void toString (Vst::ParamValue value, Vst::String128 result) const override\n        {\n            if (LegacyAudioParameter::isLegacy (&param))"
        "drops a host value equal to the controller's stale copy")
    _taiv_replace_juce_text(text
        "    ComponentRestarter componentRestarter { *this };\n"
        "    ComponentRestarter componentRestarter { *this };\n\npublic:\n    /** Has the host read every parameter's value again, on the thread of the\n        host's call that asks it: on Linux the plug-in's own message thread is\n        not the host's until an editor opens. False with no handler to ask. */\n    bool announceParameterValues()\n    {\n        if (auto* handler = componentHandler)\n        {\n            handler->restartComponent (Vst::kParamValuesChanged);\n            return true;\n        }\n\n        return false;\n    }\n\nprivate:\n"
        "reads no value again once the plug-in runs")
    _taiv_replace_juce_text(text
        "            preparePlugin (sampleRate, bufferSize, CallPrepareToPlay::yes);\n        }\n"
        "            preparePlugin (sampleRate, bufferSize, CallPrepareToPlay::yes);\n\n            if (! valuesAnnounced && juceVST3EditController != nullptr)\n                valuesAnnounced = juceVST3EditController->announceParameterValues();\n        }\n"
        "tells the host nothing of the values once the plug-in runs")
    _taiv_replace_juce_text(text "    bool active = false;\n"
        "    bool active = false;\n    bool valuesAnnounced = false;\n"
        "keeps no mark of the values told")
    _taiv_replace_juce_text(text "hostRunLoops.erase (runLoop);"
        "if (const auto entry = hostRunLoops.find (runLoop); entry != hostRunLoops.end()) hostRunLoops.erase (entry);"
        "removes every run-loop entry of a closing editor")
    # The copy lives elsewhere: the headers it names beside itself are named
    # from the modules folder.
    string(REGEX REPLACE "#include \"\\.\\./utility/([^\"]+)\"" "#include <juce_audio_plugin_client/utility/\\1>"
        text "${text}")
    string(FIND "${text}" "#include \"../" relative)
    if(NOT relative EQUAL -1)
        message(FATAL_ERROR "JUCE's VST3 client names a file beside itself that its fixed copy cannot reach")
    endif()

    set(fixed "${dir}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
    _taiv_write_if_changed("${fixed}" "${text}")
    set(${out_source} "${fixed}" PARENT_SCOPE)
endfunction()

function(taiv_add_juce_vst3_client target)
    cmake_parse_arguments(ARG "" "NAME;COMPANY;MANUFACTURER_CODE;PLUGIN_CODE;BUNDLE_ID;BUNDLE_DIR;ENTRY" "SOURCES;LIBRARIES" ${ARGN})

    _taiv_juce_vst3_client_fixes(fixes client)
    add_library(${target} MODULE
        "${ARG_ENTRY}"
        "${client}"
        "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp"
        ${ARG_SOURCES})

    # A bundle carries its own engine and JUCE, whatever the tests link.
    if(TAIV_SHARED_ENGINE)
        list(TRANSFORM ARG_LIBRARIES REPLACE "^(taiv_engine|taiv_build_flags)$" "\\1_static")
    endif()

    # clang leaves a sanitizer's runtime to the program that loads a module:
    # until then the runtime's names are open in it.
    set(no_undefined -Wl,--no-undefined)
    if(NOT TAIV_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(no_undefined)
    endif()

    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} ${no_undefined}
        "-Wl,--version-script=${CMAKE_SOURCE_DIR}/plugin/vst3/exports.map")

    if(fixes)
        target_include_directories(${target} BEFORE PRIVATE "${fixes}")
    endif()
    # The fixed client names the engine's header that marks the host's audio
    # callback, with or without the engine linked.
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CMAKE_SOURCE_DIR}/plugin/vst3/exports.map")

    target_compile_definitions(${target} PRIVATE
        JucePlugin_Build_VST3=1
        JucePlugin_Build_VST=0 JucePlugin_Build_AU=0 JucePlugin_Build_AUv3=0
        JucePlugin_Build_AAX=0 JucePlugin_Build_Standalone=0
        JucePlugin_Build_Unity=0 JucePlugin_Build_LV2=0
        JUCE_SHARED_CODE=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
        JucePlugin_Name="${ARG_NAME}"
        JucePlugin_Desc="${ARG_NAME}"
        JucePlugin_Manufacturer="${ARG_COMPANY}"
        JucePlugin_ManufacturerWebsite=""
        JucePlugin_ManufacturerEmail=""
        JucePlugin_ManufacturerCode=${ARG_MANUFACTURER_CODE}
        JucePlugin_PluginCode=${ARG_PLUGIN_CODE}
        JucePlugin_IsSynth=0
        JucePlugin_IsMidiEffect=0
        JucePlugin_WantsMidiInput=1
        JucePlugin_ProducesMidiOutput=0
        JucePlugin_EditorRequiresKeyboardFocus=0
        JucePlugin_Enable_ARA=0
        JucePlugin_Version=${PROJECT_VERSION}
        JucePlugin_VersionString="${PROJECT_VERSION}"
        JucePlugin_VersionCode=0x10000
        JucePlugin_VSTUniqueID=JucePlugin_PluginCode
        JucePlugin_VSTCategory=kPlugCategEffect
        JucePlugin_Vst3Category="Fx"
        JucePlugin_VSTNumMidiInputs=16
        JucePlugin_VSTNumMidiOutputs=16
        JucePlugin_CFBundleIdentifier=${ARG_BUNDLE_ID})

    set_target_properties(${target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME "${ARG_NAME}"
        SUFFIX ".so"
        LIBRARY_OUTPUT_DIRECTORY "${ARG_BUNDLE_DIR}/Contents/x86_64-linux")
endfunction()

# A VST3 bundle of the engine: the plug-in entry point and the engine archives
# in JUCE's VST3 client.
# EXTRA_SOURCES may define the embedded project's blocks; the archives' own
# blocks are then never pulled in.

function(taiv_add_vst3_bundle target)
    cmake_parse_arguments(ARG "" "NAME;COMPANY;MANUFACTURER_CODE;PLUGIN_CODE;BUNDLE_ID;BUNDLE_DIR" "EXTRA_SOURCES" ${ARGN})

    taiv_add_juce_vst3_client(${target}
        NAME "${ARG_NAME}"
        COMPANY "${ARG_COMPANY}"
        MANUFACTURER_CODE ${ARG_MANUFACTURER_CODE}
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        BUNDLE_ID ${ARG_BUNDLE_ID}
        BUNDLE_DIR "${ARG_BUNDLE_DIR}"
        ENTRY "${CMAKE_SOURCE_DIR}/plugin/vst3/PluginEntry.cpp"
        SOURCES ${ARG_EXTRA_SOURCES}
        LIBRARIES taiv_engine)

    # A block's functions on a few neighbouring pages: after the host's thread
    # has been through the kernel, every other page a block touches costs a
    # fresh translation and cache fill (blocks of 16 samples run about 7 %
    # faster for it in bench/peers, of 32 about 4 %). A stale list only lays
    # out less.
    if(TAIV_LLD)
        set(hot "${CMAKE_SOURCE_DIR}/plugin/vst3/hot-functions.txt")
        target_link_options(${target} PRIVATE
            $<$<CONFIG:Release>:-Wl,--symbol-ordering-file=${hot}>
            $<$<CONFIG:Release>:-Wl,--no-warn-symbol-ordering>)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${hot}")
    endif()
endfunction()

# Packs a project folder with the project packer into the generated sources
# that define its blocks (namespace taiv::EmbeddedData); their list goes to
# out_var. The build fails when the project does not pack.
# Extra arguments: image folders made at build time, each followed by the
# files in it that the pack depends on: IMAGES <folder> <file>...
function(taiv_pack_project_sources project_dir output_dir out_var)
    cmake_parse_arguments(PACK "" "IMAGES" "IMAGE_FILES" ${ARGN})
    file(GLOB_RECURSE project_files CONFIGURE_DEPENDS "${project_dir}/*")
    set(blocks
        ModuleTree moduleTree ImagePool imagePool AudioPool audioPool SampleMapPool sampleMapPool
        MidiPool midiPool ScriptTree scriptTree UserPresets userPresets)

    set(commands COMMAND taiv_project_packer "${project_dir}" "${output_dir}")
    if(PACK_IMAGES)
        list(APPEND commands --images "${PACK_IMAGES}")
    endif()
    set(outputs "")
    list(LENGTH blocks n)
    math(EXPR last "${n} - 1")

    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET blocks ${i} file)
        list(GET blocks ${j} symbol)
        list(APPEND commands COMMAND ${CMAKE_COMMAND}
            -DINPUT=${output_dir}/${file}.dat -DOUTPUT=${output_dir}/${file}Data.cpp
            -DNAME=${symbol} -DNAMESPACE=taiv::EmbeddedData
            -P "${CMAKE_SOURCE_DIR}/cmake/TaivEmbedBinary.cmake")
        list(APPEND outputs "${output_dir}/${file}Data.cpp")
    endforeach()

    add_custom_command(
        OUTPUT ${outputs}
        ${commands}
        DEPENDS taiv_project_packer ${project_files} ${PACK_IMAGE_FILES} "${CMAKE_SOURCE_DIR}/cmake/TaivEmbedBinary.cmake"
        COMMENT "Packing ${project_dir}"
        VERBATIM)

    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
