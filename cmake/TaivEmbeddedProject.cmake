# The authored project (project/) is packed at build time by a host program
# into the blocks the plug-in carries, and each block becomes a generated
# source of taiv_plugin. The packer refuses to finish when a block would not
# expand again, so a broken project fails the build, not the start-up.

add_library(taiv_project_packer_lib STATIC "${CMAKE_SOURCE_DIR}/tools/project_packer/ProjectPacker.cpp")
target_link_libraries(taiv_project_packer_lib PUBLIC taiv_codec)
target_compile_options(taiv_project_packer_lib PRIVATE ${TAIV_WARNINGS})

# The packer and the image tool run while the engine builds, so with
# TAIV_SHARED_ENGINE they compile their library's source themselves and link
# the static archives instead of the shared engine.
if(TAIV_SHARED_ENGINE)
    add_executable(taiv_project_packer "${CMAKE_SOURCE_DIR}/tools/project_packer/Main.cpp"
        "${CMAKE_SOURCE_DIR}/tools/project_packer/ProjectPacker.cpp")
    target_link_libraries(taiv_project_packer PRIVATE ${TAIV_LAYER_TARGET_codec})
else()
    add_executable(taiv_project_packer "${CMAKE_SOURCE_DIR}/tools/project_packer/Main.cpp")
    target_link_libraries(taiv_project_packer PRIVATE taiv_project_packer_lib)
endif()
target_compile_options(taiv_project_packer PRIVATE ${TAIV_WARNINGS})

# The product's images are drawn at build time (tools/face_images) with the
# project's own font, so the same sources give the same pixels everywhere.
add_library(taiv_face_images_lib STATIC "${CMAKE_SOURCE_DIR}/tools/face_images/FaceImages.cpp")
target_link_libraries(taiv_face_images_lib PUBLIC taiv_build_flags)
target_include_directories(taiv_face_images_lib PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_options(taiv_face_images_lib PRIVATE ${TAIV_WARNINGS})

if(TAIV_SHARED_ENGINE)
    add_executable(taiv_face_images "${CMAKE_SOURCE_DIR}/tools/face_images/Main.cpp"
        "${CMAKE_SOURCE_DIR}/tools/face_images/FaceImages.cpp")
    target_link_libraries(taiv_face_images PRIVATE taiv_build_flags_static)
else()
    add_executable(taiv_face_images "${CMAKE_SOURCE_DIR}/tools/face_images/Main.cpp")
    target_link_libraries(taiv_face_images PRIVATE taiv_face_images_lib)
endif()
target_compile_options(taiv_face_images PRIVATE ${TAIV_WARNINGS})

set(TAIV_PROJECT_DIR "${CMAKE_SOURCE_DIR}/project")
set(TAIV_FACE_FONT "${TAIV_PROJECT_DIR}/Fonts/Oxygen-Sans-Bold.ttf")
set(TAIV_FACE_IMAGE_DIR "${CMAKE_BINARY_DIR}/generated/face_images")
set(_taiv_face_images
    "${TAIV_FACE_IMAGE_DIR}/Background.png" "${TAIV_FACE_IMAGE_DIR}/Logo.png"
    "${TAIV_FACE_IMAGE_DIR}/Knob.png" "${TAIV_FACE_IMAGE_DIR}/KnobPanel.png"
    "${TAIV_FACE_IMAGE_DIR}/MeterFace.png")
add_custom_command(
    OUTPUT ${_taiv_face_images}
    COMMAND taiv_face_images "${TAIV_FACE_FONT}" "${TAIV_FACE_IMAGE_DIR}"
    DEPENDS taiv_face_images "${TAIV_FACE_FONT}"
    COMMENT "Drawing the product's images"
    VERBATIM)
set(_taiv_pack_dir "${CMAKE_BINARY_DIR}/generated/project")
set(TAIV_PACK_DIR "${_taiv_pack_dir}")

include(TaivVst3Bundle)
taiv_pack_project_sources("${TAIV_PROJECT_DIR}" "${_taiv_pack_dir}" _taiv_pack_outputs
    IMAGES "${TAIV_FACE_IMAGE_DIR}" IMAGE_FILES ${_taiv_face_images})

target_sources(${TAIV_LAYER_TARGET_plugin} PRIVATE ${_taiv_pack_outputs})
set(TAIV_PACK_OUTPUTS ${_taiv_pack_outputs})
