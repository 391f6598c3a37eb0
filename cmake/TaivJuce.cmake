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

include(${CMAKE_CURRENT_LIST_DIR}/TaivJuceText.cmake)

# JUCE 7.0.5's image readers are compiled from fixed copies where they have a
# fault: each is written from JUCE's text into one folder, beside a copy of
# the module's source (unchanged below a first line), which is searched first
# and so includes them (and JUCE's folder for the rest). A reader whose
# fault JUCE no longer has is compiled as it is: its copy is removed, and
# without any the module is.

# The reader of JUCE's image_formats folder (PNG, GIF) written fixed into
# dir while it still has its fault (the text in the variable fault, told as
# does_what), then fixed_var is true; else, where JUCE holds the text of the
# variable good (its own fix), its stale copy is removed, and where it holds
# neither, the configure stops. The
# rest are pairs of variables (their texts hold semicolons): a text of the
# reader and what replaces it; a text not found is an error, for a reader
# that still has the fault and has changed.
function(_taiv_fix_juce_image_reader dir reader fault good does_what fixed_var)
    set(name "juce_${reader}Loader.cpp")
    _taiv_require_juce_text(juce_graphics/image_formats/${name} "${${fault}}" "${${good}}" "${does_what}")
    _taiv_read_juce_file(juce_graphics/image_formats/${name} "${${fault}}" text)
    set(${fixed_var} FALSE PARENT_SCOPE)

    if(NOT text)
        file(REMOVE "${dir}/image_formats/${name}")
        return()
    endif()

    while(ARGN)
        list(POP_FRONT ARGN juce fixed)
        string(FIND "${text}" "${${juce}}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "JUCE's ${reader} reader (${name}) still ${does_what}, but no longer reads "
                "as its fixed copy expects: the fix must be made again")
        endif()
        string(REPLACE "${${juce}}" "${${fixed}}" text "${text}")
    endwhile()

    # A fix may jump out of a library's callback.
    _taiv_write_if_changed("${dir}/image_formats/${name}" "#include <setjmp.h>\n#line 1\n${text}")
    set(${fixed_var} TRUE PARENT_SCOPE)
endfunction()

# The PNG reader, built on the system's libpng, ends every error libpng finds
# (a broken checksum, data cut short, a chunk missing) in a crash: its error
# callback sets a jump buffer in its own frame and returns, and libpng jumps
# into that frame once it has gone. The fixed copy jumps to the reader's own
# recovery point, the buffer it gave libpng as the error pointer, and ends a
# read of fewer bytes than libpng asked for with an error (JUCE's would leave
# libpng reading what its buffer held before), as libpng's own reader does.
# It bounds the rows before it makes them, and skips the text chunks, which
# JUCE never reads and libpng makes room for as large as a chunk claims.
function(_taiv_juce_png_fix dir fixed_var)
    set(returns "setjmp(png_jmpbuf(p));")
    set(jumps "longjmp (*static_cast<jmp_buf*> (png_get_error_ptr (p)), 1);")
    set(shortRead "static_cast<InputStream*> (png_get_io_ptr (png))->read (data, (int) length);")
    set(failedRead
        "if (static_cast<InputStream*> (png_get_io_ptr (png))->read (data, (int) length) != (int) length) png_error (png, \"Read Error\");")
    set(errorFn "png_set_error_fn (pngReadStruct, &errorJumpBuf, errorCallback, warningCallback);")
    set(errorFnAndLimits "${errorFn} png_set_chunk_malloc_max (pngReadStruct, 8 * 1024 * 1024); png_set_keep_unknown_chunks (pngReadStruct, PNG_HANDLE_CHUNK_NEVER, (png_const_bytep) \"tEXt\\0zTXt\\0iTXt\\0\", 3);")
    set(rows "HeapBlock<uint8> tempBuffer (height * lineStride);")
    set(boundedRows "if ((uint64) height * lineStride > (uint64) std::numeric_limits<int>::max()) return Image(); HeapBlock<uint8> tempBuffer (height * lineStride); if (tempBuffer == nullptr) return Image();")
    _taiv_fix_juce_image_reader("${dir}" PNG returns jumps "returns from its error callback" fixed
        returns jumps shortRead failedRead errorFn errorFnAndLimits rows boundedRows)
    set(${fixed_var} ${fixed} PARENT_SCOPE)
endfunction()

# The GIF reader's LZW codes may span two data blocks, so before it reads a
# block it carries the last two bytes of the one before to the front of its
# buffer. Before the first block there is none, and it copies the two bytes
# before its buffer (unread after, as its bits start past them); after a
# block it failed to read, the byte before its buffer. The fixed copy carries
# bytes only from a block it read. It also ends the image at codes no encoder
# writes, which JUCE's follows outside its arrays: a code size beyond a
# palette's 256 colours (past 12 bits, its table is cleared past its end) and
# a walk of entries longer than its table, which can only go round entries
# that lead to each other, until it overruns its stack; at a code beyond the
# palette, and where the data ends inside a block (it read on from before its
# buffer). An image without a transparent colour starts cleared too: the
# pixels after data cut short were whatever memory held.
function(_taiv_juce_gif_fix dir fixed_var)
    set(carry [[
            buffer[0] = buffer [lastByteIndex - 2];
            buffer[1] = buffer [lastByteIndex - 1];
]])
    set(carryFromABlock [[
            if (lastByteIndex >= 2)
            {
                buffer[0] = buffer [lastByteIndex - 2];
                buffer[1] = buffer [lastByteIndex - 1];
            }
]])
    set(carriesBefore "buffer[0] = buffer [lastByteIndex - 2];")
    set(codeSize "if (input.read (&c, 1) != 1)\n            return false;\n\n        initialise (c);")
    set(paletteCodeSize "if (input.read (&c, 1) != 1 || c > 8)\n            return false;\n\n        initialise (c);")
    set(walk "if (code == table[0][code])\n                    return -2;")
    set(boundedWalk "if (code == table[0][code] || sp - stack > maxGifCode)\n                    return -2;")
    set(blockRead "const int n = readDataBlock (buffer + 2);")
    set(blockReadEnds "const int n = readDataBlock (buffer + 2); if (n < 0) { finished = true; return -1; }")
    set(uncleared "imageWidth, imageHeight, transparent >= 0);")
    set(cleared "imageWidth, imageHeight, true);")
    set(colour "if (index < 0)")
    set(paletteColour "if (index < 0 || index >= 256)")
    set(carriesFromABlock "if (lastByteIndex >= 2)")
    _taiv_fix_juce_image_reader("${dir}" GIF carriesBefore carriesFromABlock "carries bytes from before its buffer" fixed
        carry carryFromABlock codeSize paletteCodeSize walk boundedWalk blockRead blockReadEnds colour paletteColour uncleared cleared)
    set(${fixed_var} ${fixed} PARENT_SCOPE)
endfunction()

# The JPEG reader's error callback returns, which libjpeg forbids: it goes
# on decoding from a state it has given up, and a few broken bytes send it to
# any address. The fixed copy's decoder jumps from its callback to a point
# before its first call of libjpeg, and ends the decode with no image.
function(_taiv_juce_jpeg_fix dir fixed_var)
    set(returns "static void fatalErrorHandler (j_common_ptr p)          { *((bool*) (p->client_data)) = true; }")
    set(jumpingHandler "${returns} struct JumpingErrorManager { jpeg_error_mgr manager; jmp_buf jump; }; static void jumpingErrorHandler (j_common_ptr p) { longjmp (reinterpret_cast<JumpingErrorManager*> (p->err)->jump, 1); }")
    set(errorManager "jpegDecompStruct.err = &jerr;")
    set(jumpingManager "JumpingErrorManager jumping; jumping.manager = jerr; jumping.manager.error_exit = jumpingErrorHandler; jpegDecompStruct.err = &jumping.manager;")
    set(create "jpeg_create_decompress (&jpegDecompStruct);")
    set(createAfterAJumpPoint "if (setjmp (jumping.jump) != 0) { jpeg_destroy_decompress (&jpegDecompStruct); return Image(); } jpeg_create_decompress (&jpegDecompStruct);")
    set(good "jumpingErrorHandler")
    _taiv_fix_juce_image_reader("${dir}" JPEG returns good "returns from its error callback" fixed
        returns jumpingHandler errorManager jumpingManager create createAfterAJumpPoint)
    set(${fixed_var} ${fixed} PARENT_SCOPE)
endfunction()

# out_source is the copy of juce_graphics.cpp that includes the fixed
# readers, empty when none is needed. Its first line names them: a compiler
# cache that finds a reader where it found it before would not see a fixed
# copy that has come since before JUCE's, and would give the object compiled
# without it.
function(_taiv_juce_graphics_fixes out_source)
    set(dir "${CMAKE_BINARY_DIR}/juce_graphics_fixes/juce_graphics")
    _taiv_juce_png_fix("${dir}" png)
    _taiv_juce_gif_fix("${dir}" gif)
    _taiv_juce_jpeg_fix("${dir}" jpeg)
    set(${out_source} "" PARENT_SCOPE)

    if(NOT png AND NOT gif AND NOT jpeg)
        file(REMOVE "${dir}/juce_graphics.cpp")
        return()
    endif()

    set(readers)
    if(png)
        list(APPEND readers PNG)
    endif()
    if(gif)
        list(APPEND readers GIF)
    endif()
    if(jpeg)
        list(APPEND readers JPEG)
    endif()

    foreach(reader IN LISTS readers)
        set(include "#include \"image_formats/juce_${reader}Loader.cpp\"")
        _taiv_read_juce_file(juce_graphics/juce_graphics.cpp "${include}" module)
        if(NOT module)
            message(FATAL_ERROR "JUCE's juce_graphics.cpp no longer includes its ${reader} reader as its fixed copy expects")
        endif()
    endforeach()

    list(JOIN readers " " names)
    _taiv_write_if_changed("${dir}/juce_graphics.cpp" "// With the fixed readers: ${names}\n#line 1\n${module}")
    set(${out_source} "${dir}/juce_graphics.cpp" PARENT_SCOPE)
endfunction()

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
# at a press too. out_source is the copy of juce_gui_basics.cpp that includes
# them, empty when JUCE needs no fix.
function(_taiv_juce_gui_basics_fixes out_source)
    set(dir "${CMAKE_BINARY_DIR}/juce_gui_basics_fixes/juce_gui_basics")
    set(peer juce_gui_basics/native/juce_linux_Windowing.cpp)
    set(system juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp)
    set(shared "auto physicalParentPosition = XWindowSystem::getInstance()->getPhysicalParentScreenPosition();")
    set(own "auto physicalParentPosition = physicalParentScreenPosition;")
    set(pressed "const XButtonPressedEvent& buttonPressEvent, int buttonModifierFlag) const\n{\n")
    set(modifiers "    ModifierKeys::currentModifiers = ModifierKeys::currentModifiers.withFlags (buttonModifierFlag);\n")
    set(press "${pressed}${modifiers}")
    set(pressReads "${pressed}    if (peer->getParentWindow() != 0)\n        peer->updateWindowBounds();\n\n${modifiers}")
    _taiv_require_juce_text(${peer} "${shared}" "${own}" "one parent place for every embedded window")
    _taiv_require_juce_text(${system} "${press}" "${pressReads}" "a press that reads no parent place")
    _taiv_read_juce_file(${peer} "${shared}" text)
    _taiv_read_juce_file(${system} "${press}" systemText)
    set(${out_source} "" PARENT_SCOPE)

    if(NOT text AND NOT systemText)
        file(REMOVE_RECURSE "${dir}")
        return()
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
    _taiv_write_if_changed("${dir}/native/x11/juce_linux_XWindowSystem.cpp" "#line 1\n${systemText}")

    set(include "#include \"native/juce_linux_Windowing.cpp\"")
    _taiv_read_juce_file(juce_gui_basics/juce_gui_basics.cpp "${include}" module)
    if(NOT module)
        message(FATAL_ERROR "JUCE's juce_gui_basics.cpp no longer includes its window peer as its fixed copy expects")
    endif()

    # The first line names the fixes, for the compiler cache (as the graphics copy).
    _taiv_write_if_changed("${dir}/juce_gui_basics.cpp"
        "// With the fixed window peer and system: each peer keeps its parent's place and reads it at a press\n#line 1\n${module}")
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
    set_source_files_properties("${copy}" TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "-iquote;${JUCE_MODULES_DIR}/${module}")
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

    _taiv_juce_graphics_fixes(graphics)
    _taiv_compile_juce_module_copy(${target} juce_graphics "${graphics}")
    _taiv_juce_gui_basics_fixes(gui_basics)
    _taiv_compile_juce_module_copy(${target} juce_gui_basics "${gui_basics}")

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
