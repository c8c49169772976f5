# Checks of the game program Zovira as a whole, run by CTest:
#   cmake -DPROGRAM=<Zovira> -DREGIONS=<ScreenshotRegions> -DDATA=<the repository's Data>
#         -DFOLDER=<scratch folder> -DFIXTURES=<EngineTests/Fixtures> -DCHECK=<name>
#         -P GameChecks.cmake
# Each check runs the README's first look at the game, scripts/new-game-screenshot.sh, on the
# built program in its own folder under FOLDER, whose "Data" leads to the repository's, with SDL's
# off-screen video driver and no sound device. The game writes its log there ("ZoviraLog.txt"),
# and the picture it saves is moved there from the data folder.
cmake_minimum_required(VERSION 3.25)

# The window's size in the engine configuration's defaults
set(WINDOW_WIDTH 1280)
set(WINDOW_HEIGHT 720)

set(work ${FOLDER}/${CHECK})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(CREATE_LINK ${DATA} ${work}/Data SYMBOLIC)

# Starts a new game once the game's page has loaded and listens (it says so with "PageLoaded"),
# saves a screenshot of the main window ten game ticks after its cell-stage world exists and
# closes the game, as the README's command does. Sets code, output, log and shot (the picture,
# moved into the check's folder; empty when the script named none).
macro(run_new_game)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env ZOVIRA_PROGRAM=${PROGRAM} SDL_VIDEODRIVER=offscreen
                SDL_AUDIODRIVER=dummy
                LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/LeakSuppressions.txt
                bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/new-game-screenshot.sh
        WORKING_DIRECTORY ${work}
        TIMEOUT 240
        RESULT_VARIABLE code
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    set(log "")
    if(EXISTS ${work}/ZoviraLog.txt)
        file(READ ${work}/ZoviraLog.txt log)
    endif()
    set(shot "")
    if(output MATCHES "the new game's picture is ([^\n]*\\.png)\n")
        get_filename_component(shot_name ${CMAKE_MATCH_1} NAME)
        file(RENAME ${CMAKE_MATCH_1} ${work}/${shot_name})
        set(shot ${work}/${shot_name})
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

else()
    message(FATAL_ERROR "Unknown check: ${CHECK}")
endif()
