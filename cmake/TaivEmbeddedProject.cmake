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

include(TaivVst3Bundle)
taiv_pack_project_sources("${TAIV_PROJECT_DIR}" "${_taiv_pack_dir}" _taiv_pack_outputs)

target_sources(taiv_plugin PRIVATE ${_taiv_pack_outputs})
set(TAIV_PACK_OUTPUTS ${_taiv_pack_outputs})
