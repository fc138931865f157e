# Run by CPack on the staged files before it packs them: gzips every manual page and the
# changelog, as Debian keeps them, without a name or time stamp in the header, so the same
# file gives the same bytes.
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "(/man/man[1-9]/[^/]+\\.[1-9]|/doc/tavroimageresizer/changelog)$")
foreach(file IN LISTS staged)
    execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
