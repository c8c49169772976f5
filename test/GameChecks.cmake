# Checks of the game program Zovira as a whole, run by CTest:
#   cmake -DPROGRAM=<Zovira> -DREGIONS=<ScreenshotRegions> -DDATA=<the repository's Data>
#         -DFOLDER=<scratch folder> -DFIXTURES=<EngineTests/Fixtures> -DCHECK=<name>
#         -P GameChecks.cmake
# Each check runs the game in its own folder under FOLDER, whose "Data" leads to the repository's
# (or is a copy of it, for a check that changes it), with SDL's off-screen video driver and no
# sound device: most run the README's first look at the game, scripts/new-game-screenshot.sh, on
# the built program; others hand the game console commands on its command line. The game writes
# its log there ("ZoviraLog.txt"), and the picture it saves is moved there from the data folder.
cmake_minimum_required(VERSION 3.25)

# The window's size in the engine configuration's defaults
set(WINDOW_WIDTH 1280)
set(WINDOW_HEIGHT 720)

set(work ${FOLDER}/${CHECK})
if(EXISTS ${work})
    # A check's Data that the game was not to write is not removed before it may be written
    execute_process(COMMAND chmod -R u+w ${work})
endif()
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(CREATE_LINK ${DATA} ${work}/Data SYMBOLIC)

# Environment variables (NAME=value) that a check gives the game, and a program that starts the
# game for it (such as one that starts it without capabilities)
set(game_environment "")
set(game_starter "")

# Sets game_command to the command line that starts the game (a program of its own when given,
# else the built game, to which console commands are added)
macro(make_game_command)
    set(game_command ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
        ZOVIRA_PROGRAM=${PROGRAM} ZOVIRA_REGIONS=${REGIONS} ${game_environment} ${game_starter}
        ${ARGN})
endmacro()
# What a run of the game sets: code, output and (read after it) log
set(game_run WORKING_DIRECTORY ${work} TIMEOUT 240
    RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)

macro(read_log)
    set(log "")
    if(EXISTS ${work}/ZoviraLog.txt)
        file(READ ${work}/ZoviraLog.txt log)
    endif()
endmacro()

# Starts a new game once the game's page has loaded and listens (it says so with "PageLoaded"),
# saves a screenshot of the main window ten game ticks after its cell-stage world exists and
# closes the game, as the README's command does. Sets code, output, log and shot (the picture,
# moved into the check's folder; empty when the script named none).
macro(run_new_game)
    make_game_command(bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/new-game-screenshot.sh)
    execute_process(COMMAND ${game_command} ${game_run})
    read_log()
    set(shot "")
    if(output MATCHES "the new game's picture is ([^\n]*\\.png)\n")
        get_filename_component(shot_name ${CMAKE_MATCH_1} NAME)
        file(RENAME ${CMAKE_MATCH_1} ${work}/${shot_name})
        set(shot ${work}/${shot_name})
    endif()
endmacro()

# Starts the game and closes it once its main menu page has loaded and listens (it says so with
# "PageLoaded"), through console commands on the command line. Sets code, output and log. (The
# commands are written out here: a CMake list would split them at their semicolons.)
macro(run_to_main_menu)
    make_game_command(${PROGRAM} --nocin)
    execute_process(
        COMMAND ${game_command}
                "ADDFUNC int checkClose(GenericEvent@ event) { GetKorvaneshApplication().MarkAsClosing(); return -1; }"
                "ADDVAR EventListener@ checkListener = EventListener(null, @checkClose)"
                "checkListener.RegisterForEvent('PageLoaded')"
        ${game_run})
    read_log()
endmacro()

# Starts the game and closes it again once the engine has started, without waiting for a page.
# Sets code, output and log.
macro(run_game_briefly)
    make_game_command(${PROGRAM} --nocin)
    execute_process(COMMAND ${game_command} "GetKorvaneshApplication().MarkAsClosing()" ${game_run})
    read_log()
endmacro()

# Makes the check's Data a copy of the repository's, for a check that changes it; the browser's
# cache and the screenshots of other runs stay out
macro(copy_data)
    file(REMOVE ${work}/Data)
    file(COPY ${DATA}/ DESTINATION ${work}/Data
         PATTERN Cache EXCLUDE PATTERN Screenshots EXCLUDE)
endmacro()

macro(require_output text)
    string(FIND "${output}" "${text}" found)
    if(found EQUAL -1)
        fail("The output lacks \"${text}\"")
    endif()
endmacro()

# Fails unless the game's log holds the text; further arguments are told after it in the failure
macro(require_log text)
    string(FIND "${log}" "${text}" found)
    if(found EQUAL -1)
        fail("The log lacks \"${text}\"${ARGN}")
    endif()
endmacro()

macro(fail message)
    message(FATAL_ERROR "${message}\nExit code: ${code}\nOutput:\n${output}\nLog:\n${log}")
endmacro()

# Reads a picture's size into picture_width and picture_height and the mean colour of each cell
# of a grid of the given columns and rows into cell_<column>_<row> ("red green blue")
macro(read_regions picture columns rows)
    execute_process(COMMAND ${REGIONS} ${picture} ${columns} ${rows}
                    RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT code EQUAL 0 OR NOT output MATCHES "^size ([0-9]+) ([0-9]+)\n")
        fail("Cannot read the picture ${picture}")
    endif()
    set(picture_width ${CMAKE_MATCH_1})
    set(picture_height ${CMAKE_MATCH_2})
    string(REGEX MATCHALL "cell [0-9]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+" cells "${output}")
    foreach(cell IN LISTS cells)
        string(REGEX MATCH "cell ([0-9]+) ([0-9]+) (.*)" cell "${cell}")
        set(cell_${CMAKE_MATCH_1}_${CMAKE_MATCH_2} "${CMAKE_MATCH_3}")
    endforeach()
endmacro()

# The whole road of a game: start, main menu page, new game, screenshot, orderly close
macro(check_new_game)
    run_new_game()
    if(NOT code EQUAL 0)
        fail("The game did not exit cleanly")
    endif()
    foreach(line "New game started" "Zovira EnginePreShutdown ran" "Goodbye cruel world!")
        if(NOT log MATCHES "${line}")
            fail("The log lacks \"${line}\"")
        endif()
    endforeach()
    # On its first start the game finds none of its configuration files, which is no error
    if(log MATCHES "\\[ERROR\\]")
        fail("The game logged an error")
    endif()
endmacro()

# The start of a game up to its main menu page, and an orderly close
macro(check_main_menu)
    run_to_main_menu()
    if(NOT code EQUAL 0)
        fail("The game did not exit cleanly")
    endif()
    if(NOT log MATCHES "Goodbye cruel world!")
        fail("The log lacks \"Goodbye cruel world!\"")
    endif()
    if(log MATCHES "\\[ERROR\\]")
        fail("The game logged an error")
    endif()
endmacro()

if(CHECK STREQUAL "RegionsOfAPicture")
    # A 2 by 2 picture of a red, a green, a blue and a half-transparent white pixel
    read_regions(${FIXTURES}/Assets/a.png 2 2)
    if(NOT picture_width EQUAL 2 OR NOT picture_height EQUAL 2 OR
       NOT cell_0_0 STREQUAL "255 0 0" OR NOT cell_1_0 STREQUAL "0 255 0" OR
       NOT cell_0_1 STREQUAL "0 0 255" OR NOT cell_1_1 STREQUAL "255 255 255")
        fail("The picture's regions were read wrongly")
    endif()
    read_regions(${FIXTURES}/Assets/a.png 1 1)
    if(NOT cell_0_0 STREQUAL "127 127 127")
        fail("One cell is not the picture's mean")
    endif()

elseif(CHECK STREQUAL "NewGameVerdict")
    # How the README's first look judges a run of the game, with a stand-in for the game that
    # leaves what the game would (a log, a picture, an exit code) without starting it: the script
    # succeeds only for a picture of the stage from a run without errors, and otherwise says why
    # with the game's own lines, naming the log only when there is one
    set(picture ${work}/shot.png)
    set(saved "[INFO] Window: SaveScreenShot: saved the window's picture to ${picture}\n")
    # The first lines of a run whose renderer assets are missing, and its picture: the page's
    # panels over black
    set(without_assets "[ERROR] FileSystem: File not found: PerlinNoise.jpg.asset\n"
        "[ERROR] Graphics: LoadTextureByName: could not find resource with name: PerlinNoise.jpg\n"
        "[ERROR] CompoundCloudSystem: failed to load perlin noise texture, clouds are drawn without it\n")
    string(CONCAT without_assets ${without_assets})
    set(no_stage ${CMAKE_CURRENT_LIST_DIR}/Fixtures/NewGameWithoutAssets.png)
    set(stage ${DATA}/Textures/Zovira_ocean0.png)
    set(PROGRAM ${work}/StandIn.sh)
    # Runs the script over a log (NONE for none), a picture (NONE for none) and the stand-in's
    # exit code; sets code and output
    macro(judge log_text shown exit_code)
        file(REMOVE ${work}/ZoviraLog.txt ${picture})
        if(NOT "${log_text}" STREQUAL "NONE")
            file(WRITE ${work}/ZoviraLog.txt "${log_text}")
        endif()
        if(NOT "${shown}" STREQUAL "NONE")
            file(COPY_FILE ${shown} ${picture})
        endif()
        file(WRITE ${PROGRAM} "#!/bin/sh\nexit ${exit_code}\n")
        file(CHMOD ${PROGRAM} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
        make_game_command(bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/new-game-screenshot.sh)
        execute_process(COMMAND ${game_command} ${game_run})
        set(log "${log_text}")
    endmacro()
    macro(expect_failure what text)
        if(code EQUAL 0)
            fail("The script succeeded ${what}")
        endif()
        require_output("${text}")
    endmacro()

    judge("${saved}" ${stage} 0)
    if(NOT code EQUAL 0)
        fail("The script failed for a picture of the stage")
    endif()
    require_output("new-game-screenshot: the new game's picture is ${picture}")

    judge("${without_assets}${saved}" ${no_stage} 0)
    expect_failure("with the renderer's assets missing"
        "new-game-screenshot: the game logged 3 error lines (the game's log: ${work}/ZoviraLog.txt):\n${without_assets}")

    judge("${saved}" ${no_stage} 0)
    expect_failure("for a picture without the stage"
        "new-game-screenshot: the picture ${picture} shows nothing of the stage (its water is in 0 of 576 squares)")

    judge("[INFO] Goodbye cruel world!\n" NONE 0)
    expect_failure("without a picture"
        "new-game-screenshot: no picture was saved (the game's log: ${work}/ZoviraLog.txt)")

    judge(NONE NONE 3)
    if(NOT code EQUAL 3)
        fail("The script did not end with the game's exit code")
    endif()
    require_output("new-game-screenshot: the game ended with exit code 3\n")
    if(output MATCHES "log")
        fail("The script named a log that does not exist")
    endif()

elseif(CHECK STREQUAL "NewGame")
    check_new_game()

elseif(CHECK STREQUAL "Screenshot")
    check_new_game()
    if(NOT shot MATCHES "/NewGame_[^/]*\\.png$")
        fail("The script named no picture NewGame_*.png")
    endif()
    # The mean colours of a 32 by 18 grid of 40 pixel squares over the picture
    # (cell_<column>_<row>)
    read_regions(${shot} 32 18)
    if(NOT picture_width EQUAL WINDOW_WIDTH OR NOT picture_height EQUAL WINDOW_HEIGHT)
        fail("The screenshot is not ${WINDOW_WIDTH}x${WINDOW_HEIGHT}")
    endif()
    # The cell stage, with the page on its stage screen (panels at the top left and bottom right
    # only): the water, blue well above green above red, shows nearly everywhere (the page's main
    # menu would cover it in teal). The player's green cell lies in the middle, over the four
    # middle squares; other things lie near it, in the middle half of the picture.
    set(water 0)
    set(green 0)
    set(near "")
    foreach(row RANGE 17)
        foreach(column RANGE 31)
            separate_arguments(colour UNIX_COMMAND "${cell_${column}_${row}}")
            list(GET colour 0 red)
            list(GET colour 1 green_part)
            list(GET colour 2 blue)
            math(EXPR blue_over_green "${blue} - ${green_part}")
            math(EXPR green_over_red "${green_part} - ${red}")
            math(EXPR green_over_blue "${green_part} - ${blue}")
            set(is_water FALSE)
            if(green_part GREATER red AND blue_over_green GREATER_EQUAL 25)
                set(is_water TRUE)
                math(EXPR water "${water} + 1")
            endif()
            if(column GREATER_EQUAL 15 AND column LESS_EQUAL 16 AND row GREATER_EQUAL 8 AND
               row LESS_EQUAL 9)
                if(green_over_red GREATER_EQUAL 35 AND green_over_blue GREATER_EQUAL -20)
                    math(EXPR green "${green} + 1")
                endif()
            elseif(NOT is_water AND column GREATER_EQUAL 9 AND column LESS_EQUAL 22 AND
                   row GREATER_EQUAL 5 AND row LESS_EQUAL 12 AND
                   NOT (column GREATER_EQUAL 14 AND column LESS_EQUAL 17 AND
                        row GREATER_EQUAL 7 AND row LESS_EQUAL 10))
                list(APPEND near "${column}_${row}")
            endif()
        endforeach()
    endforeach()
    if(water LESS 400)
        fail("The screenshot shows the stage's water in only ${water} of 576 squares")
    endif()
    if(green LESS 3)
        fail("The screenshot's middle is not the player's cell: ${cell_15_8}, ${cell_16_8}, "
             "${cell_15_9}, ${cell_16_9}")
    endif()
    list(LENGTH near near_count)
    if(near_count LESS 3)
        fail("The screenshot shows nothing near the player's cell (squares apart from the "
             "water: ${near})")
    endif()

elseif(CHECK STREQUAL "ReadOnlyData")
    # An install into a folder the game cannot write: the browser keeps its cache in the user's
    # cache folder, and the game shows its main menu page (a new game would save its picture into
    # Data)
    copy_data()
    execute_process(COMMAND chmod -R a-w ${work}/Data)
    # The superuser writes whatever the permission bits say, unless it has no capabilities
    execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(user EQUAL 0)
        find_program(SETPRIV setpriv)
        if(SETPRIV)
            set(game_starter ${SETPRIV} --bounding-set=-all --inh-caps=-all --ambient-caps=-all)
        endif()
    endif()
    execute_process(COMMAND ${game_starter} ${CMAKE_COMMAND} -E make_directory ${work}/Data/Probe
                    OUTPUT_QUIET ERROR_QUIET)
    if(EXISTS ${work}/Data/Probe)
        message("SKIPPED: no folder can be made that the game cannot write (user ${user}, "
                "setpriv: ${SETPRIV})")
        return()
    endif()
    set(game_environment XDG_CACHE_HOME=${work}/UserCache)
    check_main_menu()
    file(REAL_PATH ${work} real_work)
    require_output("[INFO] GlobalCEFHandler: the browser's cache cannot be made in \"${real_work}/Data/Cache/CEF\" (Permission denied), it is kept in \"${work}/UserCache/Zovira/CEF\"")
    if(NOT IS_DIRECTORY ${work}/UserCache/Zovira/CEF OR EXISTS ${work}/Data/Cache)
        fail("The browser's cache is not in the user's cache folder alone")
    endif()
    execute_process(COMMAND chmod -R u+w ${work}/Data)

elseif(CHECK STREQUAL "CacheIsAFile")
    # Something other than a folder where the browser's cache goes in Data
    copy_data()
    file(WRITE ${work}/Data/Cache "not a folder")
    set(game_environment XDG_CACHE_HOME=${work}/UserCache)
    check_main_menu()
    file(REAL_PATH ${work} real_work)
    require_output("[INFO] GlobalCEFHandler: the browser's cache cannot be made in \"${real_work}/Data/Cache/CEF\" (Not a directory), it is kept in \"${work}/UserCache/Zovira/CEF\"")
    file(READ ${work}/Data/Cache cache)
    if(NOT IS_DIRECTORY ${work}/UserCache/Zovira/CEF OR NOT cache STREQUAL "not a folder")
        fail("The browser's cache is not in the user's cache folder alone")
    endif()

elseif(CHECK STREQUAL "FilesThroughLinks")
    # A link in place of each file the game writes leads to a file of the user's, in turn inside
    # the game's folder and outside it, which no write of the game may change
    set(written ZoviraLog.txt ZoviraLogCEF.txt ZoviraLogcAudioLog.html ZoviraEngine.conf
        ZoviraGame.conf ZoviraKeys.conf ZoviraPersist.txt)
    set(inside ${work}/Mine)
    set(outside ${FOLDER}/${CHECK}Outside)
    file(REMOVE_RECURSE ${outside})
    file(MAKE_DIRECTORY ${inside} ${outside})
    set(where ${inside})
    foreach(name IN LISTS written)
        # A setting that reads cleanly, so that the game goes on to write what it lacks
        set(user_${name} "Own = \"the user's own ${name}\";\n")
        if(name STREQUAL "ZoviraKeys.conf")
            set(user_${name} "ZoomIn = [[\"+\"]];\n")
        endif()
        set(target_${name} ${where}/${name})
        file(WRITE ${target_${name}} "${user_${name}}")
        file(CREATE_LINK ${target_${name}} ${work}/${name} SYMBOLIC)
        if(where STREQUAL inside)
            set(where ${outside})
        else()
            set(where ${inside})
        endif()
    endforeach()
    run_game_briefly()
    if(NOT code EQUAL 0)
        fail("The game did not exit cleanly")
    endif()
    file(REAL_PATH ${work} real_work)
    foreach(name IN LISTS written)
        file(READ ${target_${name}} content)
        if(NOT content STREQUAL "${user_${name}}" OR NOT IS_SYMLINK ${work}/${name})
            fail("The user's file that ${name} leads to was changed")
        endif()
    endforeach()
    set(link "it is a symbolic link, not a regular file")
    require_output("Cannot open log file \"ZoviraLog.txt\" (${link}), logging to standard output only")
    require_output("Cannot open log file \"${real_work}/ZoviraLogCEF.txt\" (${link}), writing its lines to standard error")
    require_output("Cannot open log file \"ZoviraLogcAudioLog.html\" (${link}), the audio library keeps no log")
    foreach(name ./ZoviraEngine.conf ./ZoviraGame.conf ./ZoviraKeys.conf ZoviraPersist.txt)
        require_output("[ERROR] FileSystem: cannot write \"${name}\" (${link}), its previous content is kept")
    endforeach()
    require_output("Goodbye cruel world!")

elseif(CHECK MATCHES "^ScriptFault\\.(.+)$")
    # The game's setup script changed as a mod would change it, by one script fault of
    # Fixtures/ScriptFaults: code that wrote or read out of bounds, asked for gigabytes or never
    # ended, at the start of setupOrganelles or as module code after the file's own. The game
    # goes on as for any script error: it closes in order, with the fault's reason in its log.
    set(fault ${CMAKE_CURRENT_LIST_DIR}/Fixtures/ScriptFaults/${CMAKE_MATCH_1}.as)
    file(READ ${fault} fault_code)
    if(NOT fault_code MATCHES "// where: ([^\n]*)\n// expect: ([^\n]*)\n")
        fail("${fault} does not say where its code goes and what the log shows")
    endif()
    set(where "${CMAKE_MATCH_1}")
    set(expected "${CMAKE_MATCH_2}")
    copy_data()
    set(setup ${work}/Data/Scripts/microbe_stage/setup.as)
    file(READ ${setup} original)
    if(where STREQUAL "setupOrganelles")
        string(REPLACE "void setupOrganelles()\n{\n" "void setupOrganelles()\n{\n${fault_code}"
               changed "${original}")
    else()
        set(changed "${original}\n${fault_code}")
    endif()
    if(changed STREQUAL original)
        fail("The fault's code found no place in ${setup}")
    endif()
    file(WRITE ${setup} "${changed}")
    run_game_briefly()
    if(NOT code EQUAL 0)
        fail("The game did not exit cleanly")
    endif()
    foreach(line "${expected}" "Goodbye cruel world!")
        require_log("${line}")
    endforeach()

elseif(CHECK STREQUAL "SelfUseInScripts")
    # A game script file changed as a mod would, with code that uses a variable before it is
    # made in each shape that ended the game while its module was built: the module fails to load,
    # with the reason at the use (a variable in its own declaration) or the script exception of the
    # native that was given the member unmade, and the game closes in order, as for any script
    # error
    copy_data()
    set(source ${work}/Data/Scripts/microbe_stage/setup.as)
    file(READ ${source} original)
    file(REAL_PATH ${source} real_source)
    string(REGEX MATCHALL "\n" lines "${original}")
    list(LENGTH lines row)
    math(EXPR row "${row} + 2")
    set(own "is used in its own declaration, where it is not initialised yet")
    set(null "Exception 'Null pointer access' in 'C::C()'")
    # The error of a refused declaration, or the note of the exception that stopped the module's
    # globals
    set(shape_1 "class C{array<int>a=a;}C c;")
    set(place_1 "[ERROR] ${real_source} (${row}, 21) : 'a' ${own}")
    set(shape_2 "class C{string s=s;}C c;")
    set(place_2 "[ERROR] ${real_source} (${row}, 18) : 's' ${own}")
    set(shape_3 "class C{dictionary d=d;}C c;")
    set(place_3 "[ERROR] ${real_source} (${row}, 22) : 'd' ${own}")
    set(shape_4 "int f(){array<int>a=a;return 0;}int x=f();")
    set(place_4 "[ERROR] ${real_source} (${row}, 21) : 'a' ${own}")
    set(shape_5 "class C{array<int>a=this.a;}C c;")
    set(place_5 "[INFO] ${real_source} (${row}, 0) : ${null}")
    set(shape_6 "class C { array<int> a = b; array<int> b = {1}; } C c;")
    set(place_6 "[INFO] ${real_source} (${row}, 0) : ${null}")
    # Behind a preprocessor block and metadata, which the script builder takes out
    string(CONCAT shape_7 "#if NEVER\nint g() { return 1; }\n#endif\n[listener]\n"
                          "class C { string a = 'x' + b; string b = 'y'; } C c;")
    math(EXPR row_7 "${row} + 4")
    set(place_7 "[INFO] ${real_source} (${row_7}, 0) : ${null}")
    foreach(shape RANGE 1 7)
        file(WRITE ${source} "${original}\n${shape_${shape}}\n")
        run_game_briefly()
        if(NOT code EQUAL 0)
            fail("The game did not close in order with shape ${shape}: ${shape_${shape}}")
        endif()
        foreach(line "[SCRIPT] ${place_${shape}}"
                     "[ERROR] ZoviraCommon: microbe_stage module failed to load"
                     "Goodbye cruel world!")
            require_log("${line}" " with shape ${shape}: ${shape_${shape}}")
        endforeach()
    endforeach()

elseif(CHECK STREQUAL "CompilerEndingScripts")
    # The game's setup script changed as a mod would, with code that the script library's compiler
    # ended the game on while the module was built (a read through a null pointer, an assertion,
    # its stack overflowed by a default argument that calls its own function), also behind "#if"
    # lines; and console lines that it ended the game on. The module is compiled first in a child
    # process, which ends instead: the module fails to load with the line naming its files, each
    # console line is refused, and the game closes in order and writes its persisted values.
    copy_data()
    set(source ${work}/Data/Scripts/microbe_stage/setup.as)
    file(READ ${source} original)
    file(REAL_PATH ${source} real_source)
    set(shape_1 "void compilerEnds() { (true ? null : null) = 1; }")
    set(shape_2 "int compilerEnds(int a = compilerEnds()) { return a; }\nvoid callsIt() { compilerEnds(); }")
    set(shape_3 "void returnsNothing() {}\ndictionary listed = {{'a', returnsNothing()}};")
    set(shape_4 "void compilerEnds() { null\n#if NEVER\n#endif\n= 1; }")
    foreach(shape RANGE 1 4)
        file(WRITE ${source} "${original}\n${shape_${shape}}\n")
        file(REMOVE ${work}/ZoviraPersist.txt)
        make_game_command(${PROGRAM} --nocin)
        execute_process(COMMAND ${game_command} "(@null)[0];" "(@null).x = 1;"
                                "GetKorvaneshApplication().MarkAsClosing()" ${game_run})
        read_log()
        if(NOT code EQUAL 0)
            fail("The game did not close in order with shape ${shape}: ${code}")
        endif()
        # The error names the module's files, the changed one among them
        foreach(line "(0, 0) : The script library's compiler ended on this code (" "'${real_source}'"
                     "[ERROR] ZoviraCommon: microbe_stage module failed to load"
                     "[ERROR] [CONSOLE]The script library's compiler ended on this code ("
                     "Goodbye cruel world!")
            require_log("${line}" " with shape ${shape}")
        endforeach()
        if(NOT EXISTS ${work}/ZoviraPersist.txt)
            fail("The persisted values were not written with shape ${shape}")
        endif()
        file(READ ${work}/ZoviraPersist.txt persisted)
        if(NOT persisted MATCHES "StartCount")
            fail("The persisted values were not written with shape ${shape}")
        endif()
    endforeach()

elseif(CHECK STREQUAL "AssetsOfAMod")
    # A mod's shaders and models imported by the game program: the fuzzer's reproducers of the
    # shader compiler and the model reader, beside a shader and a model of the game's. Each is
    # imported or refused with its file named, those that end the shader compiler with how it
    # ended; the game's own are imported, and the game closes in order, its persisted values
    # written.
    set(mod ${work}/Mod)
    file(MAKE_DIRECTORY ${mod})
    set(reproducers ${CMAKE_CURRENT_LIST_DIR}/../Fuzz/Reproducers)
    file(GLOB shaders ${reproducers}/ShaderCompiler/*)
    set(files)
    foreach(shader IN LISTS shaders)
        get_filename_component(name ${shader} NAME)
        file(COPY_FILE ${shader} ${mod}/${name}.bsl)
        list(APPEND files ${name}.bsl)
    endforeach()
    file(GLOB models ${reproducers}/ModelFile/assimp-crashes-*.fbx)
    foreach(model IN LISTS models)
        get_filename_component(name ${model} NAME)
        file(COPY_FILE ${model} ${mod}/${name})
        list(APPEND files ${name})
    endforeach()
    file(COPY_FILE ${DATA}/Shaders/membrane.bsl ${mod}/membrane.bsl)
    file(GLOB game_model ${DATA}/Models/*.fbx)
    list(GET game_model 0 game_model)
    get_filename_component(game_model_name ${game_model} NAME)
    file(COPY_FILE ${game_model} ${mod}/${game_model_name})

    make_game_command(${PROGRAM} --nocin --import ${mod} ${work}/Imported)
    execute_process(COMMAND ${game_command} ${game_run})
    read_log()
    if(NOT code EQUAL 0)
        fail("The game did not exit cleanly")
    endif()
    foreach(file IN LISTS files)
        if(file MATCHES "\\.fbx$")
            set(asset ${work}/Imported/Models/${file}.asset)
        else()
            set(asset ${work}/Imported/Shaders/${file}.asset)
        endif()
        string(FIND "${log}" "[ERROR] Importer: cannot import '${mod}/${file}': " refused)
        if(refused EQUAL -1 AND NOT EXISTS ${asset})
            fail("${file} was neither imported nor refused")
        endif()
    endforeach()
    foreach(name renderer-value-declared-again-as-an-array-at-the-end-without-its-semicolon
                 texture-declared-again-as-an-array-at-the-end-without-its-semicolon
                 structure-named-as-a-value-at-the-end-without-an-initialiser)
        require_log("[ERROR] Importer: cannot import '${mod}/${name}.bsl': pass 0 of technique 0 does not compile: the shader compiler ended on this code: ended by signal")
    endforeach()
    foreach(name ${models})
        get_filename_component(name ${name} NAME)
        require_log("[ERROR] Importer: cannot import '${mod}/${name}': the model reader ended on the file: ended by signal")
    endforeach()
    if(NOT EXISTS ${work}/Imported/Shaders/membrane.bsl.asset OR
       NOT EXISTS ${work}/Imported/Models/${game_model_name}.asset)
        fail("The game's own shader or model was not imported")
    endif()
    require_log("Goodbye cruel world!")
    file(READ ${work}/ZoviraPersist.txt persisted)
    if(NOT persisted MATCHES "StartCount")
        fail("The persisted values were not written")
    endif()

elseif(CHECK STREQUAL "DataWithLinks")
    # Links that an unpacked mod may leave in Data: two to Data itself, one to the root, a loop
    # through two folders, and a chain of folders deeper than the listing goes. The game starts in
    # its usual time, says what its listing left out, and closes in order with its persisted values.
    copy_data()
    file(CREATE_LINK . ${work}/Data/loop1 SYMBOLIC)
    file(CREATE_LINK . ${work}/Data/loop2 SYMBOLIC)
    file(CREATE_LINK / ${work}/Data/root SYMBOLIC)
    file(MAKE_DIRECTORY ${work}/Data/LoopA ${work}/Data/LoopB)
    file(CREATE_LINK ../LoopB ${work}/Data/LoopA/b SYMBOLIC)
    file(CREATE_LINK ../LoopA ${work}/Data/LoopB/a SYMBOLIC)
    set(deep ${work}/Data/Deep)
    foreach(level RANGE 40)
        string(APPEND deep /d)
    endforeach()
    file(MAKE_DIRECTORY ${deep})
    file(WRITE ${deep}/deepest.txt "below the depth the listing takes\n")
    string(TIMESTAMP started "%s" UTC)
    run_game_briefly()
    string(TIMESTAMP ended "%s" UTC)
    math(EXPR took "${ended} - ${started}")
    if(NOT code EQUAL 0)
        fail("The game did not exit cleanly")
    endif()
    # Far less than the minutes a walk through the links would take, also under the sanitizers
    if(took GREATER 60)
        fail("The game took ${took} s to start and close")
    endif()
    require_log("left out 5 links to folders, not followed")
    require_log("folders deeper than")
    require_log("Goodbye cruel world!")
    file(READ ${work}/ZoviraPersist.txt persisted)
    if(NOT persisted MATCHES "StartCount")
        fail("The persisted values were not written")
    endif()

else()
    message(FATAL_ERROR "Unknown check: ${CHECK}")
endif()
