# The compiler and linker settings of every target built from the project's own code. They are set
# on each target rather than for whole folders, so that code built under other rules (the page
# extension, see Platform/cef) takes only what fits it.

option(KORVANESH_WARNINGS_AS_ERRORS "Fail the build on a compiler warning (CI turns it on)" OFF)

# The warnings of the project's own code; the page extension takes them too
set(KORVANESH_WARNINGS -Wall -Wextra -Wshadow)
if(KORVANESH_WARNINGS_AS_ERRORS)
    list(APPEND KORVANESH_WARNINGS -Werror)
endif()

# Source paths in __FILE__ (binding failure reports, assertions) are relative to the repository,
# whether the compiler is given them absolute or relative to the build folder
file(RELATIVE_PATH KORVANESH_SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/+$" "" KORVANESH_SOURCE_FROM_BUILD "${KORVANESH_SOURCE_FROM_BUILD}")
set(KORVANESH_SOURCE_PATH_OPTIONS -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
if(KORVANESH_SOURCE_FROM_BUILD)
    list(APPEND KORVANESH_SOURCE_PATH_OPTIONS -fmacro-prefix-map=${KORVANESH_SOURCE_FROM_BUILD}/=)
endif()

if(KORVANESH_SANITIZE)
    set(KORVANESH_SANITIZER_COMPILE_OPTIONS -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    set(KORVANESH_SANITIZER_LINK_OPTIONS -fsanitize=address,undefined)
elseif(KORVANESH_TSAN)
    set(KORVANESH_SANITIZER_COMPILE_OPTIONS -fsanitize=thread -fno-omit-frame-pointer)
    set(KORVANESH_SANITIZER_LINK_OPTIONS -fsanitize=thread)
endif()

# The leak checker's suppressions, of the outside libraries' allocations that last as long as the
# process, built into every program of the sanitizer build
if(KORVANESH_SANITIZE)
    set(leak_suppressions_file ${CMAKE_CURRENT_LIST_DIR}/LeakSuppressions.txt)
    file(READ ${leak_suppressions_file} KORVANESH_LEAK_SUPPRESSIONS)
    set(KORVANESH_LEAK_SUPPRESSIONS_SOURCE ${CMAKE_BINARY_DIR}/LeakSuppressions.cpp)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/LeakSuppressions.cpp.in
        ${KORVANESH_LEAK_SUPPRESSIONS_SOURCE} @ONLY)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${leak_suppressions_file})
endif()

# korvanesh_target_defaults(TARGET): warnings, repository-relative source paths and the build's
# sanitizers (a program of the sanitizer build gets the leak checker's suppressions)
function(korvanesh_target_defaults target)
    target_compile_options(${target} PRIVATE
        ${KORVANESH_WARNINGS} ${KORVANESH_SOURCE_PATH_OPTIONS} ${KORVANESH_SANITIZER_COMPILE_OPTIONS})
    target_link_options(${target} PRIVATE ${KORVANESH_SANITIZER_LINK_OPTIONS})
    get_target_property(type ${target} TYPE)
    if(KORVANESH_SANITIZE AND type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE ${KORVANESH_LEAK_SUPPRESSIONS_SOURCE})
    endif()
endfunction()
