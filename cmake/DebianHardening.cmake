# With TAVRO_DEBIAN_HARDENING, what the distribution's dpkg-buildflags give for hardening
# (stack protector, format checks, _FORTIFY_SOURCE, read-only relocations bound at start)
# is added to every compile and link; the build type's own optimisation and debug flags
# stay as they are, so dpkg-buildflags' -g and -O levels are left out.
option(TAVRO_DEBIAN_HARDENING "Add the hardening flags of dpkg-buildflags (for the Debian package)" OFF)
if(TAVRO_DEBIAN_HARDENING)
    find_program(TAVRO_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
                    ${TAVRO_DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-(g|O[0-9sgz]?)$")
        if(kind STREQUAL LDFLAGS)
            add_link_options(${flags})
        else()
            add_compile_options(${flags})
        endif()
    endforeach()
endif()
