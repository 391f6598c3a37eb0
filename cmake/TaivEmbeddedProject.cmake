# The authored project (project/) is packed at build time by a host program
# into the blocks the plug-in carries, and each block becomes a generated
# source of taiv_plugin. The packer refuses to finish when a block would not
# expand again, so a broken project fails the build, not the start-up.

add_library(taiv_project_packer_lib STATIC "${CMAKE_SOURCE_DIR}/tools/project_packer/ProjectPacker.cpp")
target_link_libraries(taiv_project_packer_lib PUBLIC taiv_codec)
target_compile_options(taiv_project_packer_lib PRIVATE ${TAIV_WARNINGS})

add_executable(taiv_project_packer "${CMAKE_SOURCE_DIR}/tools/project_packer/Main.cpp")
target_link_libraries(taiv_project_packer PRIVATE taiv_project_packer_lib)
target_compile_options(taiv_project_packer PRIVATE ${TAIV_WARNINGS})

set(TAIV_PROJECT_DIR "${CMAKE_SOURCE_DIR}/project")
set(_taiv_pack_dir "${CMAKE_BINARY_DIR}/generated/project")
set(TAIV_PACK_DIR "${_taiv_pack_dir}")
set(TAIV_PACK_OUTPUTS "")
file(GLOB_RECURSE _taiv_project_files CONFIGURE_DEPENDS "${TAIV_PROJECT_DIR}/*")

# block file -> symbol in taiv::EmbeddedData
set(_taiv_blocks
    ModuleTree moduleTree
    ImagePool imagePool
    AudioPool audioPool
    SampleMapPool sampleMapPool
    MidiPool midiPool
    ScriptTree scriptTree
    UserPresets userPresets)

set(_taiv_pack_commands COMMAND taiv_project_packer "${TAIV_PROJECT_DIR}" "${_taiv_pack_dir}")
set(_taiv_pack_outputs "")
list(LENGTH _taiv_blocks _n)
math(EXPR _last "${_n} - 1")
foreach(i RANGE 0 ${_last} 2)
    math(EXPR j "${i} + 1")
    list(GET _taiv_blocks ${i} _file)
    list(GET _taiv_blocks ${j} _symbol)
    list(APPEND _taiv_pack_commands COMMAND ${CMAKE_COMMAND}
        -DINPUT=${_taiv_pack_dir}/${_file}.dat -DOUTPUT=${_taiv_pack_dir}/${_file}Data.cpp
        -DNAME=${_symbol} -DNAMESPACE=taiv::EmbeddedData
        -P "${CMAKE_SOURCE_DIR}/cmake/TaivEmbedBinary.cmake")
    list(APPEND _taiv_pack_outputs "${_taiv_pack_dir}/${_file}Data.cpp")
endforeach()

add_custom_command(
    OUTPUT ${_taiv_pack_outputs}
    ${_taiv_pack_commands}
    DEPENDS taiv_project_packer ${_taiv_project_files} "${CMAKE_SOURCE_DIR}/cmake/TaivEmbedBinary.cmake"
    COMMENT "Packing the embedded project"
    VERBATIM)

target_sources(taiv_plugin PRIVATE ${_taiv_pack_outputs})
set(TAIV_PACK_OUTPUTS ${_taiv_pack_outputs})
