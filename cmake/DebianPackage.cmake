# The Debian package: `cmake --build BUILD --target package` writes
# tavroimageresizer_<version>_<architecture>.deb into BUILD, with the program, the manual
# pages, the shard scripts, the copyright file and the changelog under /usr (configure
# with -DTAVRO_DEBIAN_HARDENING=ON for the distribution's hardening flags, as
# tests/install/package-test.sh does). dpkg-shlibdeps (dpkg-dev) computes the
# dependencies from the libraries the program links.
set(TAVRO_PACKAGE_MAINTAINER
    "The TavroImageResizer developers <maintainers@tavroimageresizer.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME TavroImageResizer)
set(CPACK_PACKAGE_VENDOR "The TavroImageResizer developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "list the pixel sizes of a tree of images, or write resized copies of them")
# Lines of at most 79 characters, as Debian's policy wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "TavroImageResizer walks a folder tree of BMP, PNG, GIF, JPEG and TIFF images"
    "and either lists the width and height of every image or writes a resized copy"
    "of every image (by a percentage, a width, a height or both) into a save folder"
    "whose tree mirrors that of the image folder. tavro-cluster and a Slurm job"
    "script split one resize into shards that run on many machines.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME tavroimageresizer)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# tavro-cluster runs the shards through GNU parallel; the program itself does not need it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS parallel)
find_program(TAVRO_DPKG dpkg)
if(TAVRO_DPKG)
    execute_process(COMMAND ${TAVRO_DPKG} --print-architecture
                    OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(CPACK_DEBIAN_FILE_NAME "tavroimageresizer_${PROJECT_VERSION}_${architecture}.deb")
else()
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()
# The files Debian wants of every package; the changelog is a native package's.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavroimageresizer)
# Debian keeps manual pages and changelogs gzipped; a plain install keeps them as they are.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressPackageFiles.cmake)

include(CPack)
