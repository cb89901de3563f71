# Run by CPack after it installed the package's files into its staging folder: removes the
# compilers' .comment and .note sections from the programs, as Debian's own packaging does.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${program}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "strip ${program} failed: ${status}")
    endif()
endforeach()
