# Run by the build (dist/CMakeLists.txt):
#   -DPROGRAM=... -DARGS=a;b -DOUTPUT=FILE                 FILE is the program's output
#   -DTEMPLATE=... [-DPROGRAM=... -DARGS=...] -DVERSION=... -DOUTPUT=FILE.gz
#        a manual page: TEMPLATE with @VERSION@ and @K40CTL_SECTIONS@ (the program's output)
#        put in, compressed with gzip -9n
# The current policies: without them a script run with -P reads "@VERSION@" in a quoted argument
# as a variable reference, and the search text itself is replaced.
cmake_minimum_required(VERSION 3.25)
set(text "")
if(PROGRAM)
    execute_process(COMMAND ${PROGRAM} ${ARGS} OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${PROGRAM} ${ARGS} failed: ${status}")
    endif()
endif()
if(NOT TEMPLATE)
    file(WRITE "${OUTPUT}" "${text}")
    return()
endif()
file(READ "${TEMPLATE}" page)
string(REPLACE "@K40CTL_SECTIONS@\n" "${text}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
file(WRITE "${plain}" "${page}")
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${plain} failed: ${status}")
endif()
