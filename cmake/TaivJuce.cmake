# JUCE is compiled exactly once, into taiv_juce, and every engine library,
# test, tool and the plug-in link that archive. Module settings are fixed
# here so that every translation unit sees the same JUCE configuration.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian ships JUCE without its bundled codecs and image libraries.
pkg_check_modules(TAIV_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)
pkg_check_modules(TAIV_CURL REQUIRED IMPORTED_TARGET libcurl)

set(TAIV_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_cryptography
    juce_graphics juce_gui_basics juce_gui_extra juce_opengl
    juce_audio_basics juce_audio_formats juce_audio_devices
    juce_audio_processors juce_audio_utils juce_dsp)

set(_taiv_juce_links)
foreach(module IN LISTS TAIV_JUCE_MODULES)
    list(APPEND _taiv_juce_links juce::${module})
endforeach()

# JUCE 7.0.5's sources are compiled from fixed copies where they have a
# fault (see TaivJuceFixes.cmake): each module's fixed files are written into
# one folder, beside a copy of the module's source (unchanged below a first
# line), which is searched first and so includes them (and JUCE's folder for
# the rest). A module none of whose fixes JUCE needs is compiled as it is.
include(${CMAKE_CURRENT_LIST_DIR}/TaivJuceFixes.cmake)

# An embedded window (a plug-in's view in a host's window) reckons its place
# on the screen from where its parent is, which JUCE 7.0.5 keeps once for the
# whole process, set by whichever embedded window last read its own: with two
# views open, each measured menus and the pointer from the other's place
# until the pointer crossed into it again. The copy of the window peer keeps
# its parent's place itself. JUCE reads that place again when the pointer
# enters the window or a button is let go, not when it is pressed: a view
# whose host window moved while the pointer rested on it (a session opened
# with the view's window placed under the pointer) opened the menu of the
# first click where the view had been. The copy of the window system reads it
# at a press too. And it made the text of the clipboard's UTF-8 of its bytes
# as they are (String::fromUTF8), which a later copy of the text writes past
# where another program's bytes are no UTF-8: the copy makes a well-formed
# text of them (core/util/WellFormedText.h). A window's snapshot (an image
# made of what the server sent) left unset whether it was an image shared with
# the server: in memory where a shared image had been, it took itself for one
# and on its way out detached the segment at that one's address, which by then
# could be a live window's drawing (the next paint of it crashed). The copy of
# the window system starts every image as unshared, and lets the server's
# image free the pixels it sent (it let go of them unfreed, as if its own). The copy of the drop handler
# reads a dropped file's name as the system's names read (TaivJuceFixes.cmake).
# out_source is the copy of juce_gui_basics.cpp that includes them, empty when
# JUCE needs no fix.
function(_taiv_juce_gui_basics_fixes out_source)
    set(dir "${CMAKE_BINARY_DIR}/juce_gui_basics_fixes/juce_gui_basics")
    set(peer juce_gui_basics/native/juce_linux_Windowing.cpp)
    set(system juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp)
    set(drop native/x11/juce_linux_X11_DragAndDrop.cpp)
    _taiv_juce_drop_fix_table()
    _taiv_fix_juce_file(juce_gui_basics/${drop} drop_fixes dropText dropMade)
    set(shared "auto physicalParentPosition = XWindowSystem::getInstance()->getPhysicalParentScreenPosition();")
    set(own "auto physicalParentPosition = physicalParentScreenPosition;")
    set(pressed "const XButtonPressedEvent& buttonPressEvent, int buttonModifierFlag) const\n{\n")
    set(modifiers "    ModifierKeys::currentModifiers = ModifierKeys::currentModifiers.withFlags (buttonModifierFlag);\n")
    set(press "${pressed}${modifiers}")
    set(pressReads "${pressed}    if (peer->getParentWindow() != 0)\n        peer->updateWindowBounds();\n\n${modifiers}")
    set(clipboard "return String::fromUTF8 ((const char*) prop.data, (int) prop.numItems);")
    set(clipboardFixed "return taiv::utf8::withReplacements ((const char*) prop.data, (size_t) prop.numItems);")
    set(clipboardWhat "the clipboard's text made of its bytes as they are")
    set(shm "    bool usingXShm;\n")
    set(shmFixed "    bool usingXShm = false;\n")
    set(shmWhat "a window's snapshot that may take itself for a shared image")
    set(owned "       #endif\n        {\n            xImage->data = nullptr;\n        }\n")
    set(ownedFixed "       #endif\n        if (imageDataAllocated != nullptr || imageData16Bit != nullptr)\n        {\n            xImage->data = nullptr;\n        }\n")
    set(ownedWhat "a window's snapshot that keeps what the server sent")
    _taiv_require_juce_text(${peer} "${shared}" "${own}" "one parent place for every embedded window")
    _taiv_require_juce_text(${system} "${press}" "${pressReads}" "a press that reads no parent place")
    _taiv_require_juce_text(${system} "${clipboard}" "${clipboardFixed}" "${clipboardWhat}")
    _taiv_require_juce_text(${system} "${shm}" "${shmFixed}" "${shmWhat}")
    _taiv_require_juce_text(${system} "${owned}" "${ownedFixed}" "${ownedWhat}")
    _taiv_read_juce_file(${peer} "${shared}" text)
    _taiv_read_juce_file(${system} "${press}" systemText)
    if(NOT systemText)
        _taiv_read_juce_file(${system} "${clipboard}" systemText)
    endif()
    if(NOT systemText)
        _taiv_read_juce_file(${system} "${shm}" systemText)
    endif()
    if(NOT systemText)
        _taiv_read_juce_file(${system} "${owned}" systemText)
    endif()
    set(${out_source} "" PARENT_SCOPE)

    if(NOT text AND NOT systemText AND dropMade EQUAL 0)
        file(REMOVE_RECURSE "${dir}")
        return()
    endif()

    if(dropMade EQUAL 0)
        file(REMOVE "${dir}/${drop}")
    else()
        _taiv_write_if_changed("${dir}/${drop}" "${_taiv_juce_fix_prefix}${dropText}")
    endif()

    if(NOT text)
        _taiv_read_juce_file(${peer} "" text)
    endif()
    if(NOT systemText)
        _taiv_read_juce_file(${system} "" systemText)
    endif()

    _taiv_replace_juce_text(text "${shared}" "${own}" "one parent place for every embedded window")
    _taiv_replace_juce_text(text
        "        parentWindow = parentToAddTo;\n"
        "        parentWindow = parentToAddTo;\n        physicalParentScreenPosition = instance->getPhysicalParentScreenPosition();\n"
        "the peer's parent window set at its creation")
    _taiv_replace_juce_text(text
        "auto physicalBounds = XWindowSystem::getInstance()->getWindowBounds (windowH, parentWindow);\n"
        "auto physicalBounds = XWindowSystem::getInstance()->getWindowBounds (windowH, parentWindow);\n\n        if (parentWindow != 0)\n            physicalParentScreenPosition = XWindowSystem::getInstance()->getPhysicalParentScreenPosition();\n"
        "the peer's bounds read from the server")
    _taiv_replace_juce_text(text
        "    ::Window windowH = {}, parentWindow = {};\n"
        "    ::Window windowH = {}, parentWindow = {};\n    Point<int> physicalParentScreenPosition;\n"
        "the peer's window members")
    _taiv_write_if_changed("${dir}/native/juce_linux_Windowing.cpp" "#line 1\n${text}")

    _taiv_replace_juce_text(systemText "${press}" "${pressReads}" "a press that reads no parent place")
    _taiv_replace_juce_text(systemText "${clipboard}" "${clipboardFixed}" "${clipboardWhat}")
    _taiv_replace_juce_text(systemText "${shm}" "${shmFixed}" "${shmWhat}")
    _taiv_replace_juce_text(systemText "${owned}" "${ownedFixed}" "${ownedWhat}")
    _taiv_write_if_changed("${dir}/native/x11/juce_linux_XWindowSystem.cpp"
        "#include \"core/util/WellFormedText.h\"\n#line 1\n${systemText}")

    set(include "#include \"native/juce_linux_Windowing.cpp\"")
    _taiv_read_juce_file(juce_gui_basics/juce_gui_basics.cpp "${include}" module)
    if(NOT module)
        message(FATAL_ERROR "JUCE's juce_gui_basics.cpp no longer includes its window peer as its fixed copy expects")
    endif()

    # The first line names the fixes, for the compiler cache (as the graphics copy).
    _taiv_write_if_changed("${dir}/juce_gui_basics.cpp"
        "// With the fixed window peer, system and drop: each peer keeps its parent's place and reads it at a press, the clipboard's text is well-formed, a window's snapshot detaches no shared memory and frees its pixels, a dropped file's name reads as the system's\n#line 1\n${module}")
    set(${out_source} "${dir}/juce_gui_basics.cpp" PARENT_SCOPE)
endfunction()

# The target compiles the fixed copy of a module's source (none: JUCE's own)
# in place of JUCE's, which it still finds the module's other files beside.
function(_taiv_compile_juce_module_copy target module copy)
    if(NOT copy)
        return()
    endif()
    set_source_files_properties("${JUCE_MODULES_DIR}/${module}/${module}.cpp"
        TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE "${copy}")
    # The engine's own headers a fix includes are named from the source root.
    set_source_files_properties("${copy}" TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "-iquote;${JUCE_MODULES_DIR}/${module};-iquote;${CMAKE_SOURCE_DIR}")
endfunction()

# The JUCE archive. LV2 plug-in hosting stays off here (JUCE's default);
# taiv_add_juce_lv2_library adds it for the one program that needs it.
function(taiv_add_juce_library target)
    add_library(${target} STATIC)

    target_link_libraries(${target}
        PRIVATE ${_taiv_juce_links}
        PUBLIC PkgConfig::TAIV_SYSTEM_CODECS PkgConfig::TAIV_CURL)

    target_compile_definitions(${target} PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=0
        JUCE_USE_CURL=1
        JUCE_WEB_BROWSER=0
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_AU=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
        $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)

    # Consumers see the same include paths and definitions as the archive itself,
    # without compiling the module sources a second time.
    target_include_directories(${target} SYSTEM INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE
        $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)

    _taiv_juce_core_fixes(core)
    _taiv_compile_juce_module_copy(${target} juce_core "${core}")
    _taiv_juce_graphics_fixes(graphics)
    _taiv_compile_juce_module_copy(${target} juce_graphics "${graphics}")
    _taiv_juce_gui_basics_fixes(gui_basics)
    _taiv_compile_juce_module_copy(${target} juce_gui_basics "${gui_basics}")
    _taiv_juce_audio_basics_fixes(audio_basics)
    _taiv_compile_juce_module_copy(${target} juce_audio_basics "${audio_basics}")
    _taiv_juce_audio_formats_fixes(audio_formats)
    _taiv_compile_juce_module_copy(${target} juce_audio_formats "${audio_formats}")

    # JUCE's own sources are not ours to warn about.
    target_compile_options(${target} PRIVATE -w)

    # JUCE's FLAC reader scales negative samples with a left shift; that is
    # well-defined on every compiler we use, so the sanitizer need not stop there.
    if(TAIV_SANITIZE STREQUAL "address" OR TAIV_FUZZ)
        target_compile_options(${target} PRIVATE -fno-sanitize=shift-base)
    endif()

    # JUCE's X11 bitmap made from a window snapshot (createSnapshotOfNativeWindow,
    # which the window test reads the screen through) never sets its
    # shared-memory flag, and its destructor reads it: a fault of JUCE's own
    # that no call of ours can avoid.
    if(TAIV_SANITIZE STREQUAL "address")
        if(gui_basics)
            set(source "${gui_basics}")
        else()
            set(source "${JUCE_MODULES_DIR}/juce_gui_basics/juce_gui_basics.cpp")
        endif()
        set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=bool)
    endif()
endfunction()

if(TAIV_SHARED_ENGINE)
    # Linked statically into the bundles and whole into the shared engine
    # library; taiv_juce_usage carries what compiling against it needs.
    taiv_add_juce_library(taiv_juce_static)
    add_library(taiv_juce_usage INTERFACE)
    target_include_directories(taiv_juce_usage SYSTEM INTERFACE
        $<TARGET_PROPERTY:taiv_juce_static,INCLUDE_DIRECTORIES>)
    target_compile_definitions(taiv_juce_usage INTERFACE
        $<TARGET_PROPERTY:taiv_juce_static,COMPILE_DEFINITIONS>)
else()
    taiv_add_juce_library(taiv_juce)
endif()

# JUCE's plug-in hosting compiled again with LV2 hosting on, for the headless
# host's benchmark of peer plug-ins. Only juce_audio_processors depends on the
# switch, so only it is compiled twice: a program lists this archive before
# taiv_juce, and the linker takes the module from here and the rest from there.
function(taiv_add_juce_lv2_library target)
    set(dir "${JUCE_MODULES_DIR}/juce_audio_processors")
    add_library(${target} STATIC
        "${dir}/juce_audio_processors.cpp"
        "${dir}/juce_audio_processors_ara.cpp"
        "${dir}/juce_audio_processors_lv2_libs.cpp")
    target_link_libraries(${target} PUBLIC taiv_juce)
    target_compile_definitions(${target} PUBLIC JUCE_PLUGINHOST_LV2=1)
    target_compile_options(${target} PRIVATE -w)

    if(TAIV_SANITIZE STREQUAL "address" OR TAIV_FUZZ)
        target_compile_options(${target} PRIVATE -fno-sanitize=shift-base)
    endif()
endfunction()
