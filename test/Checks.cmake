# Checks of ZoviraTest as a whole program, run by CTest:
#   cmake -DPROGRAM=<ZoviraTest> -DDATA=<the repository's Data> -DFOLDER=<scratch folder>
#         -DCHECK=<name> -P Checks.cmake
# Each check runs the program in its own empty folder under FOLDER.
cmake_minimum_required(VERSION 3.25)

# The program's cases, in the order they must register and run
set(EXPECTED_CASES
    "Microbe scripts compile"
    "Simulation parameters init works (no malformed json files)"
    "Cloud contains check is correct"
    "Cloud local coordinate calculation math is right"
    "CloudManager grid center calculation"
    "Cloud manager creates and positions clouds with 1 compound type"
    "Cloud manager creates and positions clouds with 5 compound types"
    "Cloud manager repositions on player move clouds with 1 compound type"
    "Cloud manager repositions on player move clouds with 5 compound types"
    "Cloud manager puts spawned cloud in right entity with 5 compound types"
)

set(work ${FOLDER}/${CHECK})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

# Runs the program in the check's folder with the arguments; sets code and output
macro(run_program)
    execute_process(COMMAND ${PROGRAM} ${ARGN}
                    WORKING_DIRECTORY ${work}
                    RESULT_VARIABLE code
                    OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
endmacro()

macro(fail message)
    message(FATAL_ERROR "${message}\nExit code: ${code}\nOutput:\n${output}")
endmacro()

if(CHECK STREQUAL "CaseOrder")
    # The listing exits with the number of cases listed
    run_program(--list-test-names-only)
    string(REPLACE "\n" ";" listed "${output}")
    list(FILTER listed EXCLUDE REGEX "^$")
    if(NOT listed STREQUAL EXPECTED_CASES)
        string(REPLACE ";" "\n" expected "${EXPECTED_CASES}")
        fail("The cases are not listed in the program's order. Expected:\n${expected}")
    endif()

elseif(CHECK STREQUAL "ScriptsNeedData")
    # Without the data folder both data cases fail
    run_program("[scripts]")
    if(code EQUAL 0 OR NOT output MATCHES "test cases: ([0-9]+) \\| ([0-9]+) failed")
        fail("The [scripts] cases did not fail without the data")
    endif()
    if(NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
        fail("Not every [scripts] case failed without the data")
    endif()

elseif(CHECK STREQUAL "MicrobeWritesNoDataLog")
    # The cloud cases never open the data cases' log
    file(CREATE_LINK ${DATA} ${work}/Data SYMBOLIC)
    run_program("[microbe]")
    if(NOT code EQUAL 0)
        fail("The [microbe] cases failed")
    endif()
    if(EXISTS ${work}/Test/test_log.txt)
        fail("The [microbe] cases created Test/test_log.txt")
    endif()

elseif(CHECK STREQUAL "ScriptWarningFails")
    # A copy of the data whose game module has one line that the script compiler warns about
    file(COPY ${DATA} DESTINATION ${work})
    set(module ${work}/Data/Scripts/microbe_stage)
    file(GLOB sources ${module}/*.as)
    list(GET sources 0 source)
    file(APPEND ${source} "\nvoid zoviraTestWarning() { uint value = -1; }\n")
    run_program("Microbe scripts compile")
    if(code EQUAL 0)
        fail("A script warning did not fail the case")
    endif()
    if(NOT output MATCHES "\\[SCRIPT\\] \\[WARNING\\]")
        fail("The case did not fail on the script warning")
    endif()

else()
    message(FATAL_ERROR "Unknown check: ${CHECK}")
endif()
