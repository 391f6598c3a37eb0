# Fixes to JUCE 7.0.5's sources, made at configure time in copies under the
# build folder. A fix is three variables: <fix>_fault, the text JUCE holds;
# <fix>_fixed, what replaces it; <fix>_what, what the fault does (for the
# messages). A table is the list of a file's fixes. Each fix is checked on its
# own against JUCE's text: where JUCE holds the fixed text (its own fix,
# spelled as ours) the fix is skipped, where it holds the fault the fix is
# made, and where it holds neither the configure stops, naming the fix (JUCE
# has changed there, and the fix must be made again). A file none of whose
# fixes JUCE needs is compiled as it is. JUCE_MODULES_DIR names the modules
# folder; the tables are macros, so that the tests read them too.

include(${CMAKE_CURRENT_LIST_DIR}/TaivJuceText.cmake)

# text_var: the text of the file of JUCE's modules with every fix of the table
# that JUCE needs made; made_var: how many those were.
function(_taiv_fix_juce_file path table text_var made_var)
    _taiv_read_juce_file(${path} "" juce)
    set(text "${juce}")
    set(made 0)

    foreach(fix IN LISTS ${table})
        string(FIND "${juce}" "${${fix}_fixed}" at_fixed)
        if(NOT at_fixed EQUAL -1)
            continue()
        endif()

        string(FIND "${juce}" "${${fix}_fault}" at_fault)
        if(at_fault EQUAL -1)
            message(FATAL_ERROR "JUCE's ${path} holds neither the text its fix expects (${${fix}_what}) "
                "nor the fixed text: the fix must be made again")
        endif()

        string(REPLACE "${${fix}_fault}" "${${fix}_fixed}" text "${text}")
        math(EXPR made "${made} + 1")
    endforeach()

    set(${text_var} "${text}" PARENT_SCOPE)
    set(${made_var} ${made} PARENT_SCOPE)
endfunction()

# Writes into dir the fixed copies of a module's files and a copy of the
# module's source, which includes them: the module's files name each other
# by relative paths, so a copy beside the source is found first and JUCE's
# folder gives the rest. ARGN: pairs of a file below the module and its
# table; prefix goes before each fixed text. The source copy's first line
# names the fixed files: a compiler cache that finds a file where it found it
# before would not see a fixed copy that has come since before JUCE's, and
# would give the object compiled without it. out_source: the source copy,
# empty when JUCE needs none of the fixes.
function(_taiv_write_juce_module_fixes module dir prefix out_source)
    set(fixed)

    while(ARGN)
        list(POP_FRONT ARGN name table)
        _taiv_fix_juce_file(${module}/${name} ${table} text made)

        if(made EQUAL 0)
            file(REMOVE "${dir}/${name}")
        else()
            _taiv_write_if_changed("${dir}/${name}" "${prefix}${text}")
            list(APPEND fixed ${name})
        endif()
    endwhile()

    set(${out_source} "" PARENT_SCOPE)

    if(NOT fixed)
        file(REMOVE "${dir}/${module}.cpp")
        return()
    endif()

    _taiv_read_juce_file(${module}/${module}.cpp "" source)

    foreach(name IN LISTS fixed)
        string(FIND "${source}" "#include \"${name}\"" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "JUCE's ${module}.cpp no longer includes ${name} as its fixed copy expects")
        endif()
    endforeach()

    list(JOIN fixed " " names)
    _taiv_write_if_changed("${dir}/${module}.cpp" "// With the fixed files: ${names}\n#line 1\n${source}")
    set(${out_source} "${dir}/${module}.cpp" PARENT_SCOPE)
endfunction()

# The fixed copies go before their text: a fix may jump out of a library's
# callback, and one may make a text of a name the system gave.
set(_taiv_juce_fix_prefix "#include <setjmp.h>\n#include \"core/platform/SystemNames.h\"\n#line 1\n")

# The PNG reader, built on the system's libpng, ends every error libpng finds
# (a broken checksum, data cut short, a chunk missing) in a crash: its error
# callback sets a jump buffer in its own frame and returns, and libpng jumps
# into that frame once it has gone. The fixed copy jumps to the reader's own
# recovery point, the buffer it gave libpng as the error pointer, and ends a
# read of fewer bytes than libpng asked for with an error (JUCE's would leave
# libpng reading what its buffer held before), as libpng's own reader does.
# It bounds the rows before it makes them, and skips the text chunks, which
# JUCE never reads and libpng makes room for as large as a chunk claims.
macro(_taiv_juce_png_fix_table)
    set(png_jump_fault "setjmp(png_jmpbuf(p));")
    set(png_jump_fixed "longjmp (*static_cast<jmp_buf*> (png_get_error_ptr (p)), 1);")
    set(png_jump_what "returns from its error callback")
    set(png_read_fault "static_cast<InputStream*> (png_get_io_ptr (png))->read (data, (int) length);")
    set(png_read_fixed
        "if (static_cast<InputStream*> (png_get_io_ptr (png))->read (data, (int) length) != (int) length) png_error (png, \"Read Error\");")
    set(png_read_what "leaves libpng reading a buffer a short read left as it was")
    set(png_limits_fault "png_set_error_fn (pngReadStruct, &errorJumpBuf, errorCallback, warningCallback);")
    set(png_limits_fixed "${png_limits_fault} png_set_chunk_malloc_max (pngReadStruct, 8 * 1024 * 1024); png_set_keep_unknown_chunks (pngReadStruct, PNG_HANDLE_CHUNK_NEVER, (png_const_bytep) \"tEXt\\0zTXt\\0iTXt\\0\", 3);")
    set(png_limits_what "makes room for text chunks as large as they claim")
    set(png_rows_fault "HeapBlock<uint8> tempBuffer (height * lineStride);")
    set(png_rows_fixed "if ((uint64) height * lineStride > (uint64) std::numeric_limits<int>::max()) return Image(); HeapBlock<uint8> tempBuffer (height * lineStride); if (tempBuffer == nullptr) return Image();")
    set(png_rows_what "makes rows of any size")
    set(png_fixes png_jump png_read png_limits png_rows)

    # libpng keeps every suggested palette (sPLT) a file holds, which JUCE
    # never reads, each at 10/6 of its size beside a copy it made: 12.6 MB of
    # them took 37.8 MB of the heap, past the 29.4 MB the decode reckons. The
    # fixed copy skips them as it reads them.
    set(png_palettes_fault "png_set_read_fn (pngReadStruct, &in, readCallback);")
    set(png_palettes_fixed "png_set_keep_unknown_chunks (pngReadStruct, PNG_HANDLE_CHUNK_NEVER, (png_const_bytep) \"sPLT\", 1); ${png_palettes_fault}")
    set(png_palettes_what "keeps the suggested palettes a file holds")
    list(APPEND png_fixes png_palettes)
endmacro()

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
# pixels after data cut short were whatever memory held. And its palette was
# whatever memory held past the colours a file gives (all of it in a file
# that gives none), and a colour cut short by the file's end partly so: there
# the colour is transparent black (black in an image without a transparent
# colour).
macro(_taiv_juce_gif_fix_table)
    set(gif_carry_fault [[
            buffer[0] = buffer [lastByteIndex - 2];
            buffer[1] = buffer [lastByteIndex - 1];
]])
    set(gif_carry_fixed [[
            if (lastByteIndex >= 2)
            {
                buffer[0] = buffer [lastByteIndex - 2];
                buffer[1] = buffer [lastByteIndex - 1];
            }
]])
    set(gif_carry_what "carries bytes from before its buffer")
    set(gif_code_size_fault "if (input.read (&c, 1) != 1)\n            return false;\n\n        initialise (c);")
    set(gif_code_size_fixed "if (input.read (&c, 1) != 1 || c > 8)\n            return false;\n\n        initialise (c);")
    set(gif_code_size_what "takes a code size beyond a palette's colours")
    set(gif_walk_fault "if (code == table[0][code])\n                    return -2;")
    set(gif_walk_fixed "if (code == table[0][code] || sp - stack > maxGifCode)\n                    return -2;")
    set(gif_walk_what "walks entries that lead to each other past its stack")
    set(gif_block_fault "const int n = readDataBlock (buffer + 2);")
    set(gif_block_fixed "const int n = readDataBlock (buffer + 2); if (n < 0) { finished = true; return -1; }")
    set(gif_block_what "reads on after a block it failed to read")
    set(gif_colour_fault "if (index < 0)")
    set(gif_colour_fixed "if (index < 0 || index >= 256)")
    set(gif_colour_what "takes a colour beyond its palette")
    set(gif_cleared_fault "imageWidth, imageHeight, transparent >= 0);")
    set(gif_cleared_fixed "imageWidth, imageHeight, true);")
    set(gif_cleared_what "leaves the pixels no code reached as memory held them")
    set(gif_palette_fault "    PixelARGB palette [256];")
    set(gif_palette_fixed "    PixelARGB palette [256] {};")
    set(gif_palette_what "colours with a palette memory held, in a file that gives none")
    set(gif_colours_fault [[
        for (int i = 0; i < numCols; ++i)
        {
            uint8 rgb[4];
            input.read (rgb, 3);

            palette[i].setARGB (0xff, rgb[0], rgb[1], rgb[2]);
            palette[i].premultiply();
        }
]])
    set(gif_colours_fixed [[
        for (int i = 0; i < 256; ++i)
        {
            uint8 rgb[4];

            if (i < numCols && input.read (rgb, 3) == 3)
            {
                palette[i].setARGB (0xff, rgb[0], rgb[1], rgb[2]);
                palette[i].premultiply();
            }
            else
            {
                palette[i].setARGB (0, 0, 0, 0);
            }
        }
]])
    set(gif_colours_what "keeps what memory held past the colours a palette gives")
    set(gif_fixes gif_carry gif_code_size gif_walk gif_block gif_colour gif_cleared gif_palette gif_colours)

    # It reads one block where a code's bits run out, and takes the code
    # though that block is too short for it: after an empty first block, or
    # a code of 9 bits or more after a block of one byte, the bits past the
    # block's end were its buffer as memory held it. The fixed copy reads
    # blocks until the code is whole, and ends the image where the data ends
    # first.
    set(gif_whole_code_fault "if ((currentBit + codeSize_) >= lastBit)")
    set(gif_whole_code_fixed "for (bool first = true; currentBit + codeSize_ > lastBit || (first && currentBit + codeSize_ == lastBit); first = false)")
    set(gif_whole_code_what "takes a code past the end of the block it read")
    list(APPEND gif_fixes gif_whole_code)
endmacro()

# The JPEG reader's error callback returns, which libjpeg forbids: it goes
# on decoding from a state it has given up, and a few broken bytes send it to
# any address. The fixed copy's decoder jumps from its callback to a point
# before its first call of libjpeg, and ends the decode with no image.
macro(_taiv_juce_jpeg_fix_table)
    set(jpeg_handler_fault "static void fatalErrorHandler (j_common_ptr p)          { *((bool*) (p->client_data)) = true; }")
    set(jpeg_handler_fixed "${jpeg_handler_fault} struct JumpingErrorManager { jpeg_error_mgr manager; jmp_buf jump; }; static void jumpingErrorHandler (j_common_ptr p) { longjmp (reinterpret_cast<JumpingErrorManager*> (p->err)->jump, 1); }")
    set(jpeg_handler_what "returns from its error callback")
    set(jpeg_manager_fault "jpegDecompStruct.err = &jerr;")
    set(jpeg_manager_fixed "JumpingErrorManager jumping; jumping.manager = jerr; jumping.manager.error_exit = jumpingErrorHandler; jpegDecompStruct.err = &jumping.manager;")
    set(jpeg_manager_what "hands libjpeg the error callback that returns")
    set(jpeg_create_fault "jpeg_create_decompress (&jpegDecompStruct);")
    set(jpeg_create_fixed "if (setjmp (jumping.jump) != 0) { jpeg_destroy_decompress (&jpegDecompStruct); return Image(); } jpeg_create_decompress (&jpegDecompStruct);")
    set(jpeg_create_what "has no point to jump to from its error callback")
    set(jpeg_fixes jpeg_handler jpeg_manager jpeg_create)

    # libjpeg reads every scan a file holds, and each goes over every block of
    # its components however few bytes it takes: a file of 72 KB with 1,000
    # scans of an 8192 x 8192 image took a minute. The fixed copy tells each
    # step libjpeg reports to taiv::imageFile::jpegStep, which counts it and
    # ends the decode past the scans an image may have
    # (core/util/ImageDecodeWork.h).
    set(jpeg_step_fault "static void dummyCallback1 (j_decompress_ptr) {}")
    set(jpeg_step_fixed "${jpeg_step_fault} static void stepOfTheDecode (j_common_ptr p) { if (p->is_decompressor && ! taiv::imageFile::jpegStep (reinterpret_cast<j_decompress_ptr> (p)->input_scan_number)) (*p->err->error_exit) (p); }")
    set(jpeg_step_what "has no step to count a decode's scans by")
    set(jpeg_progress_fault "jpegDecompStruct.src->term_source       = dummyCallback1;")
    set(jpeg_progress_fixed "${jpeg_progress_fault} jpeg_progress_mgr progress {}; progress.progress_monitor = stepOfTheDecode; jpegDecompStruct.progress = &progress;")
    set(jpeg_progress_what "reads every scan a file holds")
    list(APPEND jpeg_fixes jpeg_step jpeg_progress)
endmacro()

# JUCE makes the text of a name the system hands over (a file's name as a
# folder is listed, a link's target, the home, temporary and working
# folders, the program's file, the environment, the user's name) from a bare
# pointer: it counts the characters it decodes, then copies every byte, and a
# byte that begins no UTF-8 sequence (a Latin-1 "à") ends the count early, so
# the copy writes past the text. The fixed copies make those texts through
# taiv::platform::textOfSystemName, and hand the system the bytes of a path
# through taiv::platform::SystemName, so a file whose name is no UTF-8 is
# listed and opened as any other (core/platform/SystemNames.h).
macro(_taiv_juce_core_fix_table)
    set(names "taiv::platform::")

    set(listed_name_fault "filenameFound = CharPointer_UTF8 (de->d_name);")
    set(listed_name_fixed "filenameFound = ${names}textOfSystemName (de->d_name);")
    set(listed_name_what "a listed file's name")
    set(listed_folder_fault "opendir (directory.getFullPathName().toUTF8())")
    set(listed_folder_fixed "opendir (${names}SystemName (directory.getFullPathName()))")
    set(listed_folder_what "the folder it lists")
    set(link_fault "readlink (getFullPathName().toRawUTF8(), buffer, bufferSize - 2);\n    return String::fromUTF8 (buffer, jmax (0, numBytes));")
    set(link_fixed "readlink (${names}SystemName (getFullPathName()), buffer, bufferSize - 2);\n    return ${names}textOfSystemName (buffer, (size_t) jmax (0, numBytes));")
    set(link_what "a link's target")
    set(juce_core_common_file_fixes listed_name listed_folder link)

    set(home_fault "return File (CharPointer_UTF8 (homeDir));")
    set(home_fixed "return File (${names}textOfSystemName (homeDir));")
    set(home_what "the home folder of HOME")
    set(user_home_fault "return File (CharPointer_UTF8 (pw->pw_dir));")
    set(user_home_fixed "return File (${names}textOfSystemName (pw->pw_dir));")
    set(user_home_what "the home folder of the user's entry")
    set(temp_fault "return File (CharPointer_UTF8 (tmpDir));")
    set(temp_fixed "return File (${names}textOfSystemName (tmpDir));")
    set(temp_what "the temporary folder of TMPDIR")
    set(invoked_fault "return File (String (CharPointer_UTF8 (juce_argv[0])));")
    set(invoked_fixed "return File (${names}textOfSystemName (juce_argv[0]));")
    set(invoked_what "the program's file as invoked")
    set(volume_fault "statfs (getFullPathName().toUTF8(), &buf)")
    set(volume_fixed "statfs (${names}SystemName (getFullPathName()), &buf)")
    set(volume_what "the path of a volume asked about")
    set(executable_fault "access (filename.toUTF8(), X_OK)")
    set(executable_fixed "access (${names}SystemName (filename), X_OK)")
    set(executable_what "the path of a file asked whether it runs")
    # JUCE's opener pasted the path or address between double quotes into a
    # command for /bin/sh, which ran what a name holds ("$(...)", backquotes)
    # and changed the rest ("$5", quotes); a program's path went to it with
    # its blanks escaped, its parameters as they came. The fixed opener hands
    # them over as arguments (core/platform/DocumentOpener.h).
    set(document_fault [[
    const auto cmdString = [&]
    {
        if (fileName.startsWithIgnoreCase ("file:")
            || File::createFileWithoutCheckingPath (fileName).isDirectory()
            || ! isFileExecutable (fileName))
        {
            const auto singleCommand = fileName.trim().quoted();

            StringArray cmdLines;

            for (auto browserName : { "xdg-open", "/etc/alternatives/x-www-browser", "firefox", "mozilla",
                                      "google-chrome", "chromium-browser", "opera", "konqueror" })
            {
                cmdLines.add (String (browserName) + " " + singleCommand);
            }

            return cmdLines.joinIntoString (" || ");
        }

        return (fileName.replace (" ", "\\ ", false) + " " + parameters).trim();
    }();

    const char* const argv[] = { "/bin/sh", "-c", cmdString.toUTF8(), nullptr };

    const auto cpid = fork();

    if (cpid == 0)
    {
        setsid();

        // Child process
        execve (argv[0], (char**) argv, environ);
        exit (0);
    }

    return cpid >= 0;
]])
    set(document_fixed [[
    if (fileName.startsWithIgnoreCase ("file:")
        || File::createFileWithoutCheckingPath (fileName).isDirectory()
        || ! isFileExecutable (fileName))
        return taiv::platform::opener::openWithTheSystem (fileName);

    return taiv::platform::opener::runProgram (fileName, parameters);
]])
    set(document_what "the shell that opens a document")
    set(juce_core_files_fixes home user_home temp invoked volume executable document)

    set(working_folder_fault "return File (CharPointer_UTF8 (cwd));")
    set(working_folder_fixed "return File (${names}textOfSystemName (cwd));")
    set(working_folder_what "the working folder")
    set(environment_fault "return String::fromUTF8 (s);")
    set(environment_fixed "return ${names}textOfSystemName (s);")
    set(environment_what "a value of the environment")
    set(program_file_fault "return CharPointer_UTF8 (exeInfo.dli_fname);")
    set(program_file_fixed "return ${names}textOfSystemName (exeInfo.dli_fname);")
    set(program_file_what "the file of the running code")
    set(path_fault "fullPath.toUTF8()")
    set(path_fixed "${names}SystemName (fullPath)")
    set(path_what "a file's path")
    set(working_path_fault "chdir (getFullPathName().toUTF8())")
    set(working_path_fixed "chdir (${names}SystemName (getFullPathName()))")
    set(working_path_what "the path of a new working folder")
    set(status_fault "JUCE_STAT (fileName.toUTF8(), &info)")
    set(status_fixed "JUCE_STAT (${names}SystemName (fileName), &info)")
    set(status_what "the path of a file examined")
    set(volume_space_fault "statfs (f.getFullPathName().toUTF8(), &result)")
    set(volume_space_fixed "statfs (${names}SystemName (f.getFullPathName()), &result)")
    set(volume_space_what "the path of a volume measured")
    set(writable_fault "access (path.toUTF8(), W_OK)")
    set(writable_fixed "access (${names}SystemName (path), W_OK)")
    set(writable_what "the path of a file asked whether it is written")
    set(destination_fault "dest.getFullPathName().toUTF8()")
    set(destination_fixed "${names}SystemName (dest.getFullPathName())")
    set(destination_what "the path a file moves to")
    set(new_folder_fault "mkdir (fileName.toUTF8(), 0777)")
    set(new_folder_fixed "mkdir (${names}SystemName (fileName), 0777)")
    set(new_folder_what "the path of a new folder")
    set(stream_fault "open (file.getFullPathName().toUTF8(), ")
    set(stream_fixed "open (${names}SystemName (file.getFullPathName()), ")
    set(stream_what "the path of a file a stream or lock opens")
    set(mapped_fault "auto filename = file.getFullPathName().toUTF8();")
    set(mapped_fixed "const ${names}SystemName filename (file.getFullPathName());")
    set(mapped_what "the path of a file mapped into memory")
    set(command_fault "system (command.toUTF8())")
    set(command_fixed "system (${names}SystemName (command))")
    set(command_what "a command run by the shell")
    set(library_fault "dlopen (name.isEmpty() ? nullptr : name.toUTF8().getAddress(), ")
    set(library_fixed "dlopen (name.isEmpty() ? nullptr : ${names}SystemName (name).get(), ")
    set(library_what "the path of a library loaded")
    set(juce_core_posix_fixes working_folder environment program_file path working_path status volume_space
        writable destination new_folder stream mapped command library)

    set(locale_fault "auto result = String::fromUTF8 (nl_langinfo (key));")
    set(locale_fixed "auto result = ${names}textOfSystemName (nl_langinfo (key));")
    set(locale_what "a value of the locale")
    set(logon_fault "return String::fromUTF8 (user);")
    set(logon_fixed "return ${names}textOfSystemName (user);")
    set(logon_what "the user's name of USER")
    set(user_entry_fault "return String::fromUTF8 (pw->pw_name);")
    set(user_entry_fixed "return ${names}textOfSystemName (pw->pw_name);")
    set(user_entry_what "the user's name of the user's entry")
    set(juce_core_system_stats_fixes locale logon user_entry)

    # A text that needs more room than it holds took exactly what the
    # addition needed, copying the whole text each time, and each addition
    # looked for the text's end from its start: a text built a piece at a time
    # (JUCE's XML reader on an attribute of many entities, every loop of +=)
    # cost the square of its length. The fixed copy grows the room by half of
    # what the text holds at the least, as JUCE's arrays grow, so such a text
    # costs its length and holds at most half as much again; and a text keeps
    # where its end was last found (in the padding after its count of
    # references), which an addition only writes past, so its end is looked
    # for from there. Nothing of JUCE or the engine writes a shorter text into
    # a text's room, which would leave that place behind its end.
    set(text_growth_fault "auto newText = createUninitialisedBytes (jmax (b->allocatedNumBytes, numBytes));")
    set(text_growth_fixed "auto newText = createUninitialisedBytes (numBytes > b->allocatedNumBytes ? jmax (numBytes, b->allocatedNumBytes + b->allocatedNumBytes / 2) : b->allocatedNumBytes);")
    set(text_growth_what "a text grows by exactly what each addition needs")
    set(text_end_place_fault "std::atomic<int> refCount { 0 };\n    size_t allocatedNumBytes = sizeof (CharType);")
    set(text_end_place_fixed "std::atomic<int> refCount { 0 };\n    std::atomic<uint32> knownEnd { 0 };\n    size_t allocatedNumBytes = sizeof (CharType);")
    set(text_end_place_what "a text keeps no place where its end was found")
    set(text_end_start_fault "s->refCount = 0;\n        s->allocatedNumBytes = numBytes;")
    set(text_end_start_fixed "s->refCount = 0;\n        new (&s->knownEnd) std::atomic<uint32> (0);\n        s->allocatedNumBytes = numBytes;")
    set(text_end_start_what "a new text's place of its end")
    set(text_end_search_fault "size_t String::getByteOffsetOfEnd() const noexcept\n{\n    return findByteOffsetOfEnd (text);\n}")
    set(text_end_search_fixed [[size_t String::getByteOffsetOfEnd() const noexcept
{
    auto* holder = unalignedPointerCast<StringHolder*> (unalignedPointerCast<char*> (text.getAddress()) - offsetof (StringHolder, text));
    auto known = (size_t) holder->knownEnd.load (std::memory_order_relaxed);

    if (known >= holder->allocatedNumBytes)
        known = 0;

    const auto end = known + strlen (unalignedPointerCast<const char*> (text.getAddress()) + known);

    // Never the empty text's own, which is constant.
    if (end != known && end <= std::numeric_limits<uint32>::max())
        holder->knownEnd.store ((uint32) end, std::memory_order_relaxed);

    return end;
}]])
    set(text_end_search_what "each addition looks for the text's end from its start")
    set(juce_core_string_fixes text_growth text_end_place text_end_start text_end_search)

    # JUCE's JSON reader adds each property of an object through
    # NamedValueSet::set, which compares the name with every one the object
    # holds so far: an object of n names cost n (n - 1) / 2 comparisons, and a
    # name given again after many others as many for each time. The fixed
    # reader finds its object's names in a table (a pooled name is one text,
    # so its address stands for it): a new name is added without a search,
    # through a mark that only this reader sets around its call of set(), and
    # a name given again takes its last value in its first place, as JUCE's
    # set() leaves it.
    set(known_new_name_fault "bool NamedValueSet::set (const Identifier& name, var&& newValue)\n{\n    if (auto* v = getVarPointer (name))")
    set(known_new_name_fixed [[// Set where a reader has found the name new to its set: it is added
// without a comparison with each name before it.
static thread_local int namesKnownNew = 0;

struct NamesKnownNew
{
    NamesKnownNew() noexcept { ++namesKnownNew; }
    ~NamesKnownNew() { --namesKnownNew; }

    NamesKnownNew (const NamesKnownNew&) = delete;
    NamesKnownNew& operator= (const NamesKnownNew&) = delete;
};

bool NamedValueSet::set (const Identifier& name, var&& newValue)
{
    if (auto* v = namesKnownNew > 0 ? nullptr : getVarPointer (name))]])
    set(known_new_name_what "a name is compared with each one before it as it is added")
    set(juce_core_named_value_set_fixes known_new_name)

    set(json_object_table_fault "auto& resultProperties = resultObject->getProperties();")
    set(json_object_table_fixed "auto& resultProperties = resultObject->getProperties();\n        std::unordered_map<const void*, int> placesOfNames;")
    set(json_object_table_what "an object's names are found by comparing each with every one before it")
    set(json_object_add_fault "resultProperties.set (propertyName, parseAny());")
    set(json_object_add_fixed [[auto value = parseAny();
            const auto place = placesOfNames.emplace (propertyName.getCharPointer().getAddress(), resultProperties.size());

            if (place.second)
            {
                const NamesKnownNew known;
                resultProperties.set (propertyName, std::move (value));
            }
            else if (auto& given = *resultProperties.getVarPointerAt (place.first->second); ! given.equalsWithSameType (value))
            {
                given = std::move (value);
            }]])
    set(json_object_add_what "each property is added by a search of the object's names")
    set(juce_core_json_fixes json_object_table json_object_add json_double)
    # A web stream's cancel from another thread (the plug-in's end, a
    # download's stop) takes curl's handles away, but the read it is to end
    # waits in select for curl's next timer, up to a second, for bytes that
    # may never come. The fixed copy gives each stream a pipe that its select
    # also waits on, and its cancel writes to it: the read ends at once. Its
    # look for an error, which each read makes first, reads the handle the
    # cancel clears under the lock the cancel holds (JUCE read it bare).
    set(curl_cancel_pipe_fault "    CriticalSection cleanupLock;\n")
    set(curl_cancel_pipe_fixed "    CriticalSection cleanupLock;\n\n    // Written by cancel: a select that waits ends at once.\n    int cancelPipe[2] = { -1, -1 };\n")
    set(curl_cancel_pipe_what "a stream's members")
    set(curl_cancel_open_fault [[
        {
            const ScopedLock sl (CURLSymbols::getLibcurlLock());
            multi = symbols->curl_multi_init();
        }
]])
    set(curl_cancel_open_fixed [[
        if (pipe2 (cancelPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            cancelPipe[0] = cancelPipe[1] = -1;

        {
            const ScopedLock sl (CURLSymbols::getLibcurlLock());
            multi = symbols->curl_multi_init();
        }
]])
    set(curl_cancel_open_what "a stream's construction")
    set(curl_cancel_close_fault [[
    ~Pimpl()
    {
        cleanup();
    }
]])
    set(curl_cancel_close_fixed [[
    ~Pimpl()
    {
        cleanup();

        for (auto fd : cancelPipe)
            if (fd >= 0)
                ::close (fd);
    }
]])
    set(curl_cancel_close_what "a stream's destruction")
    set(curl_cancel_wake_fault [[
    void cancel()
    {
        cleanup();
    }
]])
    set(curl_cancel_wake_fixed [=[
    void cancel()
    {
        cleanup();

        if (cancelPipe[1] >= 0)
        {
            const char c = 0;
            [[maybe_unused]] const auto n = ::write (cancelPipe[1], &c, 1);
        }
    }
]=])
    set(curl_cancel_wake_what "a stream's cancel")
    set(curl_cancel_select_fault [[
        if (maxfd != -1)
        {
            if (select (maxfd + 1, &fdread, &fdwrite, &fdexcep, &tv) < 0)
]])
    set(curl_cancel_select_fixed [[
        if (maxfd != -1)
        {
            if (cancelPipe[0] >= 0 && cancelPipe[0] < FD_SETSIZE)
            {
                FD_SET (cancelPipe[0], &fdread);
                maxfd = jmax (maxfd, cancelPipe[0]);
            }

            if (select (maxfd + 1, &fdread, &fdwrite, &fdexcep, &tv) < 0)
]])
    set(curl_cancel_select_what "the wait of a read in select")
    set(curl_cancel_error_fault "bool isError() const                 { return curl == nullptr || lastError != CURLE_OK; }")
    set(curl_cancel_error_fixed "bool isError() const                 { const ScopedLock lock (cleanupLock); return curl == nullptr || lastError != CURLE_OK; }")
    set(curl_cancel_error_what "a stream's look for an error")
    set(juce_core_curl_fixes curl_cancel_pipe curl_cancel_open curl_cancel_close curl_cancel_wake curl_cancel_select curl_cancel_error)
    # A temporary file beside its target was named after it, 14 bytes longer
    # and more: a target of a name near the longest its folder takes could
    # not be written. Its name is now short, whatever the target's.
    set(temporary_name_fault [[
                                     target.getFileNameWithoutExtension()
                                       + "_temp" + String::toHexString (lockedRandom.nextInt()),
                                     target.getFileExtension(), optionFlags)),]])
    set(temporary_name_fixed [[
                                     "temp_" + String::toHexString (lockedRandom.nextInt()),
                                     target.getFileExtension().getNumBytesAsUTF8() <= 16 ? target.getFileExtension() : String(),
                                     optionFlags)),]])
    set(temporary_name_what "names a temporary file after its target")
    set(juce_core_temporary_file_fixes temporary_name)

    # A var frees what it holds inside its own freeing, so a value nested tens
    # of thousands of levels (an array in an array, an object in an object)
    # ran out of the stack where its last holder let it go. Past 64 levels,
    # the fixed copy keeps an object whose last reference goes on a list of
    # the thread's instead, and the outermost release frees the list's
    # objects one at a time, each from that shallow depth; a value of fewer
    # levels is freed as before, and the list is made only for a deeper one.
    set(deep_release_fault "static void objectCleanUp (ValueUnion& data) noexcept   { if (data.objectValue != nullptr) data.objectValue->decReferenceCount(); }")
    set(deep_release_fixed [[struct DeepRelease
    {
        int depth = 0;
        std::vector<ReferenceCountedObject*>* kept = nullptr;
    };

    static DeepRelease& deepRelease() noexcept
    {
        static thread_local DeepRelease release;
        return release;
    }

    static void freeUnreferenced (ReferenceCountedObject* o) noexcept
    {
        o->incReferenceCount();
        o->decReferenceCount();
    }

    static bool keepForOutermostRelease (DeepRelease& release, ReferenceCountedObject* o) noexcept
    {
        try
        {
            if (release.kept == nullptr)
                release.kept = new std::vector<ReferenceCountedObject*>();

            release.kept->push_back (o);
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    static void objectCleanUp (ValueUnion& data) noexcept
    {
        auto* o = data.objectValue;

        if (o == nullptr || ! o->decReferenceCountWithoutDeleting())
            return;

        auto& release = deepRelease();

        if (release.depth >= 64 && keepForOutermostRelease (release, o))
            return;

        ++release.depth;
        freeUnreferenced (o);

        if (release.depth == 1 && release.kept != nullptr)
        {
            while (! release.kept->empty())
            {
                auto* next = release.kept->back();
                release.kept->pop_back();
                freeUnreferenced (next);
            }

            delete std::exchange (release.kept, nullptr);
        }

        --release.depth;
    }]])
    set(deep_release_what "frees a value's levels inside each other, as deep as they nest")
    set(juce_core_variant_fixes deep_release)

    # Every JSON text writes a double as the shortest text that reads back
    # as it (core/util/ShortestDouble.h); JUCE's 15 or 16 digits did not.
    set(json_double_fault "out << serialiseDouble (d);")
    set(json_double_fixed "out << taiv::shortestDouble::text (d);")
    set(json_double_what "writes a double that reads back as another")
endmacro()

# JUCE makes a text of bytes taken as UTF-8 (String of a CharPointer_UTF8,
# of a range or a count of its characters, of a StringRef or a std::string,
# String::fromUTF8 and what calls it: MemoryBlock::toString,
# URL::removeEscapeChars, createStringFromData) by counting the characters it
# decodes and then copying every byte: a byte that begins no sequence (a
# Latin-1 name's "à") ends the count early and the copy writes past the
# text's block, and the other ways keep the bytes as they are, a text that is
# no UTF-8, which the next such copy of it writes past. An addition of bytes
# (String += const char*) kept them as they are too. The fixed copy makes
# every such text well-formed where it is made: well-formed UTF-8 as it is,
# each piece of no well-formed sequence U+FFFD, as taiv::utf8::withReplacements
# (core/util/WellFormedText.h) and ICU make it.
macro(_taiv_juce_text_fix_table)
    set(utf8_making_fault "    static CharPointerType createFromFixedLength (const char* const src, const size_t numChars)\n")
    set(utf8_making_fixed [[
    // Bytes taken as UTF-8, up to numBytes of them, maxChars characters (a
    // piece replaced is one) and a zero byte: a well-formed text, each piece
    // of no well-formed sequence U+FFFD.
    static CharPointerType createFromUTF8 (const char* const bytes,
                                           const size_t numBytes = std::numeric_limits<size_t>::max(),
                                           const size_t maxChars = std::numeric_limits<size_t>::max())
    {
        if (bytes == nullptr)
            return CharPointerType (emptyString.text);

        const auto* s = reinterpret_cast<const uint8*> (bytes);
        size_t end = 0, size = 0, numChars = 0;
        bool wellFormed = true;

        for (; end < numBytes && s[end] != 0 && numChars < maxChars; ++numChars)
        {
            if (const auto length = taiv::utf8::sequenceLength (s + end, numBytes - end); length != 0)
            {
                end += length;
                size += length;
            }
            else
            {
                end += taiv::utf8::maximalSubpartLength (s + end, numBytes - end);
                size += 3;
                wellFormed = false;
            }
        }

        if (size == 0)
            return CharPointerType (emptyString.text);

        auto dest = createUninitialisedBytes (size + 1);
        auto* out = dest.getAddress();

        if (wellFormed)
        {
            memcpy (out, bytes, size);
            out += size;
        }
        else
        {
            for (size_t i = 0; i < end;)
            {
                if (const auto length = taiv::utf8::sequenceLength (s + i, numBytes - i); length != 0)
                {
                    memcpy (out, bytes + i, length);
                    out += length;
                    i += length;
                }
                else
                {
                    *out++ = (CharType) 0xef;
                    *out++ = (CharType) 0xbf;
                    *out++ = (CharType) 0xbd;
                    i += taiv::utf8::maximalSubpartLength (s + i, numBytes - i);
                }
            }
        }

        *out = 0;
        return dest;
    }

    static bool isWellFormedUTF8 (const char* const bytes) noexcept
    {
        const auto* s = reinterpret_cast<const uint8*> (bytes);
        const auto unbounded = std::numeric_limits<size_t>::max();

        for (size_t i = 0; s[i] != 0;)
        {
            const auto length = taiv::utf8::sequenceLength (s + i, unbounded - i);

            if (length == 0)
                return false;

            i += length;
        }

        return true;
    }

    static CharPointerType createFromFixedLength (const char* const src, const size_t numChars)
]])
    set(utf8_making_what "the making of a text of bytes taken as UTF-8")
    set(utf8_pointer_fault "String::String (const CharPointer_UTF8  t)   : text (StringHolderUtils::createFromCharPointer (t)) {}")
    set(utf8_pointer_fixed "String::String (const CharPointer_UTF8  t)   : text (StringHolderUtils::createFromUTF8 (t.getAddress())) {}")
    set(utf8_pointer_what "a text of UTF-8 up to its zero byte")
    set(utf8_chars_fault "String::String (CharPointer_UTF8  t, size_t maxChars)   : text (StringHolderUtils::createFromCharPointer (t, maxChars)) {}")
    set(utf8_chars_fixed "String::String (CharPointer_UTF8  t, size_t maxChars)   : text (StringHolderUtils::createFromUTF8 (t.getAddress(), std::numeric_limits<size_t>::max(), maxChars)) {}")
    set(utf8_chars_what "a text of so many characters of UTF-8")
    set(utf8_range_fault "String::String (CharPointer_UTF8  start, CharPointer_UTF8  end)  : text (StringHolderUtils::createFromCharPointer (start, end)) {}")
    set(utf8_range_fixed "String::String (CharPointer_UTF8  start, CharPointer_UTF8  end)  : text (StringHolderUtils::createFromUTF8 (start.getAddress(), end > start ? (size_t) (end.getAddress() - start.getAddress()) : 0)) {}")
    set(utf8_range_what "a text of a range of UTF-8")
    set(utf8_std_string_fault "String::String (const std::string& s) : text (StringHolderUtils::createFromFixedLength (s.data(), s.size())) {}")
    set(utf8_std_string_fixed "String::String (const std::string& s) : text (StringHolderUtils::createFromUTF8 (s.data(), s.size())) {}")
    set(utf8_std_string_what "a text of a std::string")
    set(utf8_ref_fault "String::String (StringRef s)          : text (StringHolderUtils::createFromCharPointer (s.text)) {}")
    set(utf8_ref_fixed "String::String (StringRef s)          : text (StringHolderUtils::createFromUTF8 (s.text.getAddress())) {}")
    set(utf8_ref_what "a text of a StringRef")
    set(utf8_added_fault "    appendCharPointer (CharPointer_UTF8 (t)); // (using UTF8 here triggers a faster code-path than ascii)")
    set(utf8_added_fixed [[
    if (t == nullptr)
        return *this;

    // Bytes of no UTF-8 are added as the text they make.
    if (! StringHolderUtils::isWellFormedUTF8 (t))
        return operator+= (String (CharPointer_UTF8 (t)));

    appendCharPointer (CharPointer_UTF8 (t));]])
    set(utf8_added_what "bytes added to a text")
    set(utf8_from_fault "            jassert (CharPointer_UTF8::isValidString (buffer, bufferSizeBytes));\n")
    set(utf8_from_fixed "            // Bytes of no UTF-8 make U+FFFD (createFromUTF8).\n")
    set(utf8_from_what "the assertion that bytes made into a text are UTF-8")
    list(APPEND juce_core_string_fixes utf8_making utf8_pointer utf8_chars utf8_range utf8_std_string utf8_ref utf8_added utf8_from)

    # JUCE's JSON reader wrote each half of an escaped surrogate pair
    # ("\ud83c\udfb5") as a character of its own, no UTF-8, which the text's
    # making above now replaces byte by byte. The fixed copy reads a high half
    # with an escaped low one after it as the character the two stand for, and
    # any other half as U+FFFD, as ICU and the engine's reader do.
    set(json_surrogate_fault "                            c = (juce_wchar) ((c << 4) + static_cast<juce_wchar> (digitValue));
                        }

                        break;")
    set(json_surrogate_fixed [[
                            c = (juce_wchar) ((c << 4) + static_cast<juce_wchar> (digitValue));
                        }

                        if (c >= 0xd800 && c <= 0xdfff)
                        {
                            // The low half is looked for without a step past the text's end.
                            auto next = currentLocation;
                            juce_wchar low = 0;

                            if (c <= 0xdbff && next.getAndAdvance() == '\\' && next.getAndAdvance() == 'u')
                            {
                                for (int i = 4; --i >= 0;)
                                {
                                    const auto digitValue = CharacterFunctions::getHexDigitValue (next.getAndAdvance());

                                    if (digitValue < 0)
                                    {
                                        low = 0;
                                        break;
                                    }

                                    low = (juce_wchar) ((low << 4) + static_cast<juce_wchar> (digitValue));
                                }
                            }

                            if (low >= 0xdc00 && low <= 0xdfff)
                            {
                                c = (juce_wchar) (0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00));
                                currentLocation = next;
                            }
                            else
                            {
                                c = 0xfffd;
                            }
                        }

                        break;]])
    set(json_surrogate_what "the reading of an escaped surrogate half in a JSON text")
    # Its sum of a number's digits overflowed for int64's least number, which
    # the fixed copy sums unsigned and reads as itself.
    set(json_sum_fault "        int64 intValue = readChar() - '0';")
    set(json_sum_fixed "        uint64 intValue = (uint64) (readChar() - '0');")
    set(json_sum_what "the sum of a JSON number's digits")
    set(json_sign_fault "        auto correctedValue = isNegative ? -intValue : intValue;")
    set(json_sign_fixed "        auto correctedValue = (int64) (isNegative ? 0 - intValue : intValue);")
    set(json_sign_what "the sign of a JSON number")
    list(APPEND juce_core_json_fixes json_surrogate json_sum json_sign)
endmacro()

# A file dropped from another program comes as a list of URIs of its path's
# bytes, those of no ASCII %-escaped ("file:///Samples%E9") or, from some
# programs, as they are, which JUCE made a text of as they were, and
# unescaped into a text of the bytes as they are. The fixed copy reads the
# list and each name as the system's names read (core/platform/SystemNames.h),
# so a dropped file whose name is no UTF-8 reads as when it is listed, and
# opens.
macro(_taiv_juce_drop_fix_table)
    set(drop_list_fault "lines.addLines (dropData.toString());")
    set(drop_list_fixed [[
lines.addLines (XWindowSystemUtilities::Atoms::isMimeTypeFile (getDisplay(), dragAndDropCurrentMimeType)
                                    ? taiv::platform::textOfSystemName (static_cast<const char*> (dropData.getData()), dropData.getSize())
                                    : dropData.toString());]])
    set(drop_list_what "the list of files dropped from another program")
    set(drop_name_fault "dragInfo.files.add (URL::removeEscapeChars (escaped));")
    set(drop_name_fixed "dragInfo.files.add (taiv::platform::textOfEscapedSystemName (escaped));")
    set(drop_name_what "the name of a file dropped from another program")
    set(drop_fixes drop_list drop_name)
endmacro()

# The font folders of JUCE_FONT_PATH, and the font files found in them, as
# JUCE's core functions above.
macro(_taiv_juce_font_fix_table)
    set(font_path_fault "fontDirs.addTokens (String (CharPointer_UTF8 (getenv (\"JUCE_FONT_PATH\"))), \";,\", \"\");")
    set(font_path_fixed "fontDirs.addTokens (taiv::platform::textOfSystemName (getenv (\"JUCE_FONT_PATH\")), \";,\", \"\");")
    set(font_path_what "the font folders of JUCE_FONT_PATH")
    set(juce_linux_font_fixes font_path)
    set(font_file_fault "FT_New_Face (ftLib->library, file.getFullPathName().toUTF8(), faceIndex, &face)")
    set(font_file_fixed "FT_New_Face (ftLib->library, taiv::platform::SystemName (file.getFullPathName()), faceIndex, &face)")
    set(font_file_what "the path of a font file")
    set(juce_freetype_font_fixes font_file)
endmacro()

# The WAV and AIFF readers make the texts of a file's metadata (a broadcast
# chunk's fields, the list of information, the names and notes of cues and
# markers, categories, the XML chunks they then parse) of its bytes as they
# are: bytes that are no UTF-8 made texts that a later copy writes past, and
# the XML parser steps over a sequence cut at the text's end. The fixed
# copies make them through taiv::utf8 (core/util/WellFormedText.h): well-formed
# texts read as before, each ill-formed piece U+FFFD.
macro(_taiv_juce_audio_formats_fix_table)
    set(well_formed "taiv::utf8::withReplacements")

    set(bext_fault [[
            values[WavAudioFormat::bwavDescription]     = String::fromUTF8 (description,     sizeof (description));
            values[WavAudioFormat::bwavOriginator]      = String::fromUTF8 (originator,      sizeof (originator));
            values[WavAudioFormat::bwavOriginatorRef]   = String::fromUTF8 (originatorRef,   sizeof (originatorRef));
            values[WavAudioFormat::bwavOriginationDate] = String::fromUTF8 (originationDate, sizeof (originationDate));
            values[WavAudioFormat::bwavOriginationTime] = String::fromUTF8 (originationTime, sizeof (originationTime));
]])
    string(REPLACE "String::fromUTF8" "${well_formed}" bext_fixed "${bext_fault}")
    set(bext_what "the texts of a broadcast chunk")
    set(history_fault "String::fromUTF8 (codingHistory, totalSize - (int) offsetof (BWAVChunk, codingHistory));")
    set(history_fixed "${well_formed} (codingHistory, (size_t) jmax (0, totalSize - (int) offsetof (BWAVChunk, codingHistory)));")
    set(history_what "a broadcast chunk's coding history")
    set(info_fault "values[type] = String::createStringFromData ((const char*) mb.getData(),\n                                                                         (int) mb.getSize());")
    set(info_fixed "values[type] = taiv::utf8::textOfData (mb.getData(), mb.getSize());")
    set(info_what "the texts of the list of information")
    set(label_fault "dict[prefix + \"Text\"] = textBlock.toString();")
    set(label_fixed "dict[prefix + \"Text\"] = ${well_formed} (textBlock);")
    set(label_what "a cue's label or note")
    set(region_fault "dict[prefix + \"Text\"]         = textBlock.toString();")
    set(region_fixed "dict[prefix + \"Text\"]         = ${well_formed} (textBlock);")
    set(region_what "a cue region's text")
    set(axml_fault "AXMLChunk::addToMetadata (dict, axml.toString());")
    set(axml_fixed "AXMLChunk::addToMetadata (dict, ${well_formed} (axml));")
    set(axml_what "the text of an axml chunk")
    set(ixml_fault "IXMLChunk::addToMetadata (dict, ixml.toString());")
    set(ixml_fixed "IXMLChunk::addToMetadata (dict, ${well_formed} (ixml));")
    set(ixml_what "the text of an iXML chunk")
    set(loop_fault "dict[WavAudioFormat::tracktionLoopInfo] = tracktion.toString();")
    set(loop_fixed "dict[WavAudioFormat::tracktionLoopInfo] = ${well_formed} (tracktion);")
    set(loop_what "a loop information chunk's text")

    # JUCE sized its copy of these chunks from their headers and read them
    # through texts of that size: a chunk claiming gigabytes in a file of a
    # few kilobytes took them.
    foreach(chunk_and_type bwav:BWAV smpl:SMPL inst:Inst cue:Cue)
        string(REPLACE ":" ";" chunk_and_type "${chunk_and_type}")
        list(GET chunk_and_type 0 chunk)
        list(GET chunk_and_type 1 type)
        set(claim_${chunk}_fault "HeapBlock<${type}Chunk> ${chunk};\n                    ${chunk}.calloc (jmax ((size_t) length + 1, sizeof (${type}Chunk)), 1);\n                    input->read (${chunk}, (int) length);\n")
        set(claim_${chunk}_fixed "int ${chunk}Held = 0;\n                    auto ${chunk} = taiv::audioformats::readHeldChunk<${type}Chunk> (*input, length, ${chunk}Held);\n")
        set(claim_${chunk}_what "the copy of a ${chunk} chunk")
    endforeach()
    set(claim_bwav_copy_fault "bwav->copyTo (dict, (int) length);")
    set(claim_bwav_copy_fixed "bwav->copyTo (dict, bwavHeld);")
    set(claim_bwav_copy_what "the texts of a broadcast chunk's claimed size")
    set(claim_smpl_copy_fault "smpl->copyTo (dict, (int) length);")
    set(claim_smpl_copy_fixed "smpl->copyTo (dict, smplHeld);")
    set(claim_smpl_copy_what "the loops of a sampler chunk's claimed size")
    set(claim_cue_copy_fault "cue->copyTo (dict, (int) length);")
    set(claim_cue_copy_fixed "cue->copyTo (dict, cueHeld);")
    set(claim_cue_copy_what "the cues of a cue chunk's claimed size")
    set(wav_fixes bext history info label region axml ixml loop
        claim_bwav claim_bwav_copy claim_smpl claim_smpl_copy claim_inst claim_cue claim_cue_copy)

    set(category_fault "auto tag = String (CharPointer_UTF8 (data), CharPointer_UTF8 (dataEnd));")
    set(category_fixed "auto tag = ${well_formed} (data, (size_t) (dataEnd - data));")
    set(category_what "a category's tag")
    set(marker_fault "metadataValuesMap.emplace (prefixLabel + \"Text\", textBlock.toString());")
    set(marker_fixed "metadataValuesMap.emplace (prefixLabel + \"Text\", ${well_formed} (textBlock));")
    set(marker_what "a marker's name")
    set(comment_fault "metadataValuesMap.emplace (prefix + \"Text\", textBlock.toString());")
    set(comment_fixed "metadataValuesMap.emplace (prefix + \"Text\", ${well_formed} (textBlock));")
    set(comment_what "a comment's text")
    set(aiff_fixes category marker comment)

    # A compressed file's length is its header's word (a FLAC stream's
    # information, an Ogg file's last page), and a reader past the decoder's
    # end gives silence up to it. Where the decoder ends the reader's length
    # ends, so that what is read, and the room for it, follows what the file
    # holds.
    set(ogg_end_fault [[
                if (samps <= 0)
                    break;
]])
    set(ogg_end_fixed [[
                if (samps <= 0)
                {
                    if (samps == 0)
                        lengthInSamples = jmin (lengthInSamples, bufferedRange.getStart() + offset);

                    break;
                }
]])
    set(ogg_end_what "an Ogg file's length past its last packet")
    set(ogg_fixes ogg_end)

    set(flac_end_fault [[
            bufferedRange = emptyRange (bufferedRange.getEnd());
            FLAC__stream_decoder_process_single (decoder);
]])
    set(flac_end_fixed [[
            bufferedRange = emptyRange (bufferedRange.getEnd());
            FLAC__stream_decoder_process_single (decoder);

            if (bufferedRange.isEmpty()
                && FLAC__stream_decoder_get_state (decoder) == FlacNamespace::FLAC__STREAM_DECODER_END_OF_STREAM)
                lengthInSamples = jmin (lengthInSamples, bufferedRange.getStart());
]])
    set(flac_end_what "a FLAC stream's length past its last frame")
    set(flac_fixes flac_end)
endmacro()

# JUCE pairs the notes of a sequence (MidiFile::readFrom does so for each
# track it reads, the player for each track it makes) by looking ahead from
# each note-on for the next note event of its key, and where that is a
# note-on it inserts a note-off before it, moving every later event: a file
# of one note struck again and again took the square of its notes to read.
# And a copy of a sequence (every track a file is given, every copy of a
# file) walked from each note-on to its note-off. The fixed copy pairs the
# same events in one pass and copies the pairs in one more
# (core/events/MidiNotePairs.h).
macro(_taiv_juce_audio_basics_fix_table)
    set(midi_pairs_fault [[
void MidiMessageSequence::updateMatchedPairs() noexcept
{
    for (int i = 0; i < list.size(); ++i)
    {
        auto* meh = list.getUnchecked(i);
        auto& m1 = meh->message;

        if (m1.isNoteOn())
        {
            meh->noteOffObject = nullptr;
            auto note = m1.getNoteNumber();
            auto chan = m1.getChannel();
            auto len = list.size();

            for (int j = i + 1; j < len; ++j)
            {
                auto* meh2 = list.getUnchecked(j);
                auto& m = meh2->message;

                if (m.getNoteNumber() == note && m.getChannel() == chan)
                {
                    if (m.isNoteOff())
                    {
                        meh->noteOffObject = meh2;
                        break;
                    }

                    if (m.isNoteOn())
                    {
                        auto newEvent = new MidiEventHolder (MidiMessage::noteOff (chan, note));
                        list.insert (j, newEvent);
                        newEvent->message.setTimeStamp (m.getTimeStamp());
                        meh->noteOffObject = newEvent;
                        break;
                    }
                }
            }
        }
    }
}
]])
    set(midi_pairs_fixed [[
void MidiMessageSequence::updateMatchedPairs() noexcept
{
    taiv::midiPairs::match (list, [] (int channel, int note, double time)
    {
        auto* off = new MidiEventHolder (MidiMessage::noteOff (channel, note));
        off->message.setTimeStamp (time);
        return off;
    });
}
]])
    set(midi_pairs_what "pairs notes at the square of their number")
    set(midi_copy_fault [[
    list.addCopiesOf (other.list);

    for (int i = 0; i < list.size(); ++i)
    {
        auto noteOffIndex = other.getIndexOfMatchingKeyUp (i);

        if (noteOffIndex >= 0)
            list.getUnchecked(i)->noteOffObject = list.getUnchecked (noteOffIndex);
    }
]])
    set(midi_copy_fixed [[
    list.addCopiesOf (other.list);
    taiv::midiPairs::copy (other.list, list);
]])
    set(midi_copy_what "walks from each note-on to its note-off to copy a sequence")

    set(midi_sequence_fixes midi_pairs midi_copy)
endmacro()

# out_source: the copy of juce_core.cpp that includes the fixed files, empty
# when JUCE needs none.
function(_taiv_juce_core_fixes out_source)
    _taiv_juce_core_fix_table()
    _taiv_juce_text_fix_table()
    _taiv_write_juce_module_fixes(juce_core "${CMAKE_BINARY_DIR}/juce_core_fixes/juce_core"
        "#include \"core/platform/DocumentOpener.h\"\n${_taiv_juce_fix_prefix}#include \"core/util/ShortestDouble.h\"\n#line 1\n" source
        files/juce_TemporaryFile.cpp juce_core_temporary_file_fixes
        javascript/juce_JSON.cpp juce_core_json_fixes
        native/juce_linux_CommonFile.cpp juce_core_common_file_fixes
        native/juce_linux_Files.cpp juce_core_files_fixes
        native/juce_posix_SharedCode.h juce_core_posix_fixes
        native/juce_linux_SystemStats.cpp juce_core_system_stats_fixes
        text/juce_String.cpp juce_core_string_fixes
        containers/juce_NamedValueSet.cpp juce_core_named_value_set_fixes
        containers/juce_Variant.cpp juce_core_variant_fixes
        native/juce_curl_Network.cpp juce_core_curl_fixes)
    set(${out_source} "${source}" PARENT_SCOPE)
endfunction()

# out_source: the copy of juce_audio_basics.cpp that includes the fixed MIDI
# sequence, empty when JUCE needs none of its fixes.
function(_taiv_juce_audio_basics_fixes out_source)
    _taiv_juce_audio_basics_fix_table()
    _taiv_write_juce_module_fixes(juce_audio_basics "${CMAKE_BINARY_DIR}/juce_audio_basics_fixes/juce_audio_basics"
        "#include \"core/events/MidiNotePairs.h\"\n#line 1\n" source
        midi/juce_MidiMessageSequence.cpp midi_sequence_fixes)
    set(${out_source} "${source}" PARENT_SCOPE)
endfunction()

# out_source: the copy of juce_audio_formats.cpp that includes the fixed
# readers, empty when JUCE needs none of their fixes.
function(_taiv_juce_audio_formats_fixes out_source)
    _taiv_juce_audio_formats_fix_table()
    _taiv_write_juce_module_fixes(juce_audio_formats "${CMAKE_BINARY_DIR}/juce_audio_formats_fixes/juce_audio_formats"
        "#include \"core/util/WellFormedText.h\"\n#include \"core/audio/HeldChunk.h\"\n#line 1\n" source
        codecs/juce_WavAudioFormat.cpp wav_fixes
        codecs/juce_AiffAudioFormat.cpp aiff_fixes
        codecs/juce_OggVorbisAudioFormat.cpp ogg_fixes
        codecs/juce_FlacAudioFormat.cpp flac_fixes)
    set(${out_source} "${source}" PARENT_SCOPE)
endfunction()

# out_source: the copy of juce_graphics.cpp that includes the fixed image
# readers and font files, empty when JUCE needs none.
function(_taiv_juce_graphics_fixes out_source)
    _taiv_juce_png_fix_table()
    _taiv_juce_gif_fix_table()
    _taiv_juce_jpeg_fix_table()
    _taiv_juce_font_fix_table()
    _taiv_write_juce_module_fixes(juce_graphics "${CMAKE_BINARY_DIR}/juce_graphics_fixes/juce_graphics"
        "#include \"core/util/ImageDecodeWork.h\"\n${_taiv_juce_fix_prefix}" source
        image_formats/juce_PNGLoader.cpp png_fixes
        image_formats/juce_GIFLoader.cpp gif_fixes
        image_formats/juce_JPEGLoader.cpp jpeg_fixes
        native/juce_linux_Fonts.cpp juce_linux_font_fixes
        native/juce_freetype_Fonts.cpp juce_freetype_font_fixes)
    set(${out_source} "${source}" PARENT_SCOPE)
endfunction()
