# Checks of the game program Zovira as a whole, run by CTest:
#   cmake -DPROGRAM=<Zovira> -DREGIONS=<ScreenshotRegions> -DDATA=<the repository's Data>
#         -DFOLDER=<scratch folder> -DFIXTURES=<EngineTests/Fixtures> -DCHECK=<name>
#         -P GameChecks.cmake
# Each check starts the game in its own folder under FOLDER, whose "Data" leads to the
# repository's (or is a copy of it, for a check that changes it), with SDL's off-screen video
# driver and no sound device, and hands it console commands on its command line. The game writes
# its log there ("ZoviraLog.txt").
cmake_minimum_required(VERSION 3.25)

# The window's size in the engine configuration's defaults
set(WINDOW_WIDTH 1280)
set(WINDOW_HEIGHT 720)
set(SHOT_PREFIX "Screenshot_")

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

# Sets game_command to the command line that starts the game, to which console commands are added
macro(make_game_command)
    set(game_command ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
        LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/LeakSuppressions.txt
        ${game_environment} ${game_starter} ${PROGRAM} --nocin)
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

# Starts a new game once the game's page has loaded and listens (it says so with "PageLoaded") and,
# ten game ticks after its cell-stage world exists, saves a screenshot of the main window and
# closes the game, through console commands on the command line. Sets code, output and log. (The
# commands are written out here: a CMake list would split them at their semicolons.)
macro(run_new_game)
    make_game_command()
    execute_process(
        COMMAND ${game_command}
                "ADDVAR int checkTicks = 0"
                "ADDFUNC int checkTick(Event@ event) { if (GetZoviraGame().getCellStage() is null || ++checkTicks < 10) return 0; GetEngine().GetWindowEntity().SaveScreenShot('${SHOT_PREFIX}'); GetKorvaneshApplication().MarkAsClosing(); return -1; }"
                "ADDVAR EventListener@ checkListener = EventListener(@checkTick, null)"
                "checkListener.RegisterForEvent(EVENT_TYPE_TICK)"
                "ADDFUNC int startOnPage(GenericEvent@ event) { GetZoviraGame().startNewGame(); return -1; }"
                "ADDVAR EventListener@ pageListener = EventListener(null, @startOnPage)"
                "pageListener.RegisterForEvent('PageLoaded')"
        ${game_run})
    read_log()
endmacro()

# Starts the game and closes it again once the engine has started, without waiting for a page.
# Sets code, output and log.
macro(run_game_briefly)
    make_game_command()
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

elseif(CHECK STREQUAL "NewGame")
    check_new_game()

elseif(CHECK STREQUAL "Screenshot")
    check_new_game()
    file(GLOB shots ${work}/${SHOT_PREFIX}*.png)
    list(LENGTH shots count)
    if(NOT count EQUAL 1)
        fail("Expected one screenshot named ${SHOT_PREFIX}*.png, found: ${shots}")
    endif()
    # The mean colours of a 9 by 9 grid over the picture (cell_<column>_<row>) are read as well,
    # for checks of what it shows
    read_regions(${shots} 9 9)
    if(NOT picture_width EQUAL WINDOW_WIDTH OR NOT picture_height EQUAL WINDOW_HEIGHT)
        fail("The screenshot is not ${WINDOW_WIDTH}x${WINDOW_HEIGHT}")
    endif()
    # The cell stage, with the page on its stage screen (panels at the top left and bottom right
    # only): the water shows around the player's cell, blue well above green above red (the
    # page's main menu would cover it in teal). A new game spawns nothing that close to the start.
    foreach(cell 3_3 5_3 3_5 5_5)
        separate_arguments(colour UNIX_COMMAND "${cell_${cell}}")
        list(GET colour 0 red)
        list(GET colour 1 green)
        list(GET colour 2 blue)
        math(EXPR blue_over_green "${blue} - ${green}")
        if(NOT green GREATER red OR blue_over_green LESS 25)
            fail("The screenshot's region ${cell} is not the stage's water: ${cell_${cell}}")
        endif()
    endforeach()
    # The player's green cell in the middle, greener than the water around it
    separate_arguments(middle UNIX_COMMAND "${cell_4_4}")
    list(GET middle 1 middle_green)
    foreach(cell 3_4 5_4 4_3 4_5)
        separate_arguments(colour UNIX_COMMAND "${cell_${cell}}")
        list(GET colour 1 green)
        math(EXPR greener "${middle_green} - ${green}")
        if(greener LESS 15)
            fail("The screenshot's middle is not the player's cell: ${cell_4_4} beside ${cell_${cell}}")
        endif()
    endforeach()

elseif(CHECK STREQUAL "ReadOnlyData")
    # An install into a folder the game cannot write: the browser keeps its cache in the user's
    # cache folder, and the game plays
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
    check_new_game()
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
    check_new_game()
    file(REAL_PATH ${work} real_work)
    require_output("[INFO] GlobalCEFHandler: the browser's cache cannot be made in \"${real_work}/Data/Cache/CEF\" (Not a directory), it is kept in \"${work}/UserCache/Zovira/CEF\"")
    file(READ ${work}/Data/Cache cache)
    if(NOT IS_DIRECTORY ${work}/UserCache/Zovira/CEF OR NOT cache STREQUAL "not a folder")
        fail("The browser's cache is not in the user's cache folder alone")
    endif()

elseif(CHECK STREQUAL "FilesThroughLinks")
    # A link in place of each file the game writes leads to a file of the user's elsewhere, which
    # no write of the game may change
    set(written ZoviraLog.txt ZoviraLogCEF.txt ZoviraLogcAudioLog.html ZoviraEngine.conf
        ZoviraGame.conf ZoviraKeys.conf ZoviraPersist.txt)
    file(MAKE_DIRECTORY ${work}/Elsewhere)
    foreach(name IN LISTS written)
        # A setting that reads cleanly, so that the game goes on to write what it lacks
        set(user_${name} "Own = \"the user's own ${name}\";\n")
        if(name STREQUAL "ZoviraKeys.conf")
            set(user_${name} "ZoomIn = [[\"+\"]];\n")
        endif()
        file(WRITE ${work}/Elsewhere/${name} "${user_${name}}")
        file(CREATE_LINK ${work}/Elsewhere/${name} ${work}/${name} SYMBOLIC)
    endforeach()
    run_game_briefly()
    if(NOT code EQUAL 0)
        fail("The game did not exit cleanly")
    endif()
    file(REAL_PATH ${work} real_work)
    foreach(name IN LISTS written)
        file(READ ${work}/Elsewhere/${name} content)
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

else()
    message(FATAL_ERROR "Unknown check: ${CHECK}")
endif()
