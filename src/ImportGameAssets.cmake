# Makes the renderer assets (".asset" files) of the game's shaders, textures and models beside
# their sources, with the game program's own asset import:
#   cmake -DPROGRAM=<Zovira> -DDATA=<the repository's Data> -DFOLDER=<scratch folder>
#         -DSTAMP=<file touched on success> -P ImportGameAssets.cmake
# Every asset is made afresh, so that a changed importer never leaves older ones behind. The
# program runs in FOLDER (its log, configuration and browser files go there), on SDL's
# off-screen video driver and without sound.
cmake_minimum_required(VERSION 3.25)

# The engine's own shaders (Shaders/CoreShaders) are read from their sources
file(GLOB sources ${DATA}/Shaders/*.bsl ${DATA}/Textures/*.png ${DATA}/Textures/*.jpg
     ${DATA}/Models/*.fbx)
file(GLOB previous ${DATA}/Shaders/*.asset ${DATA}/Textures/*.asset ${DATA}/Models/*.asset)
if(previous)
    file(REMOVE ${previous})
endif()
# One import for each source, into the asset file beside it
set(imports)
foreach(source IN LISTS sources)
    list(APPEND imports --import ${source} ${source}.asset)
endforeach()

file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
file(CREATE_LINK ${DATA} ${FOLDER}/Data SYMBOLIC)

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
            ASAN_OPTIONS=detect_leaks=0
            ${PROGRAM} --nocin ${imports}
    WORKING_DIRECTORY ${FOLDER}
    RESULT_VARIABLE code
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)

# A shader or model that does not import does not fail the program's run, so every asset is
# looked for
set(missing)
foreach(source IN LISTS sources)
    if(NOT EXISTS ${source}.asset)
        list(APPEND missing ${source}.asset)
    endif()
endforeach()
if(NOT code EQUAL 0 OR missing)
    file(READ ${FOLDER}/ZoviraLog.txt log)
    string(REPLACE ";" "\n" missing "${missing}")
    message(FATAL_ERROR "The game's assets were not imported (exit code ${code}).\n"
                        "Missing:\n${missing}\nOutput:\n${output}\nLog:\n${log}")
endif()
file(TOUCH ${STAMP})
