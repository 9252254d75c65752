# The Debian package: `cpack -G DEB` in the build directory makes
# tavstat_<version>_<arch>.deb from what `cmake --install` installs, with the
# dependencies dpkg-shlibdeps finds for the programs.
set(CPACK_PACKAGE_NAME tavstat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TAV Stat maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "statistics of a bulletin-board host's file libraries")
set(CPACK_PACKAGE_DESCRIPTION
    "TAV Stat walks the xBase (DBF) tables of a bulletin-board host, from a
profile through its areas and directories down to the file entries, and
reports per directory, per area and in total the number of files, a DLs
figure (each counted entry once, as Files: no download counter is read),
the files new since a date and the sum of their sizes, as a plain-text
bulletin or as CSV, JSON, HTML or OpenMetrics for Prometheus.
Example systemd timers and a bash completion come with it. A full-screen
form stores the host's base directory. It reads dBase III/IV, FoxPro and
Visual FoxPro tables and never writes the host's tables.
.
This is a port of a DOS program; the package also holds tavstat-mkhost,
which writes a sample host.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
