# Checks of the game program Zovira as a whole, run by CTest:
#   cmake -DPROGRAM=<Zovira> -DREGIONS=<ScreenshotRegions> -DDATA=<the repository's Data>
#         -DFOLDER=<scratch folder> -DFIXTURES=<EngineTests/Fixtures> -DCHECK=<name>
#         -P GameChecks.cmake
# Each check starts the game in its own folder under FOLDER, whose "Data" leads to the
# repository's, with SDL's off-screen video driver and no sound device, and hands it console
# commands on its command line. The game writes its log there ("ZoviraLog.txt").
cmake_minimum_required(VERSION 3.25)

# The window's size in the engine configuration's defaults
set(WINDOW_WIDTH 1280)
set(WINDOW_HEIGHT 720)
set(SHOT_PREFIX "Screenshot_")

set(work ${FOLDER}/${CHECK})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(CREATE_LINK ${DATA} ${work}/Data SYMBOLIC)

# Starts a new game once the game's page has loaded and listens (it says so with "PageLoaded") and,
# ten game ticks after its cell-stage world exists, saves a screenshot of the main window and
# closes the game, through console commands on the command line. Sets code, output and log. (The
# commands are written out here: a CMake list would split them at their semicolons.)
macro(run_new_game)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
                LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/LeakSuppressions.txt
                ${PROGRAM} --nocin
                "ADDVAR int checkTicks = 0"
                "ADDFUNC int checkTick(Event@ event) { if (GetZoviraGame().getCellStage() is null || ++checkTicks < 10) return 0; GetEngine().GetWindowEntity().SaveScreenShot('${SHOT_PREFIX}'); GetKorvaneshApplication().MarkAsClosing(); return -1; }"
                "ADDVAR EventListener@ checkListener = EventListener(@checkTick, null)"
                "checkListener.RegisterForEvent(EVENT_TYPE_TICK)"
                "ADDFUNC int startOnPage(GenericEvent@ event) { GetZoviraGame().startNewGame(); return -1; }"
                "ADDVAR EventListener@ pageListener = EventListener(null, @startOnPage)"
                "pageListener.RegisterForEvent('PageLoaded')"
        WORKING_DIRECTORY ${work}
        TIMEOUT 240
        RESULT_VARIABLE code
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    set(log "")
    if(EXISTS ${work}/ZoviraLog.txt)
        file(READ ${work}/ZoviraLog.txt log)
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

else()
    message(FATAL_ERROR "Unknown check: ${CHECK}")
endif()
