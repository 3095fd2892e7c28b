# Installation layout and the Debian package (cpack -G DEB).
#
# The program and its IP database live together in lib/quindo (the client
# looks for "qdp.dat" beside its executable); bin/quindo links to it. The
# settings, history and local store go to the agent's data folder, since
# the program's own folder is not writable there.

include(GNUInstallDirs)

set(QUINDO_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/quindo)
install(TARGETS quindo RUNTIME DESTINATION ${QUINDO_PROGRAM_DIR})
# The browser engine's module, which the program loads from beside itself.
install(TARGETS quindo_browser LIBRARY DESTINATION ${QUINDO_PROGRAM_DIR})
# The IP database is fetched by scripts/fetch-ipdb.sh into the build's app
# folder; a package built without it still installs and runs (locations
# then answer empty).
install(FILES ${CMAKE_BINARY_DIR}/app/qdp.dat DESTINATION ${QUINDO_PROGRAM_DIR} OPTIONAL)
install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quindo\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"../${QUINDO_PROGRAM_DIR}/quindo\" \"\${link}\" SYMBOLIC)
")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quindo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The AppStream description, under its component's name.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quindo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME invalid.quindo.client.metainfo.xml)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/quindo-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME quindo.png)
endforeach()

# What every Debian package carries: its copyright and its change log.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quindo)
install(CODE "
    set(doc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/quindo\")
    file(MAKE_DIRECTORY \"\${doc}\")
    execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog
        OUTPUT_FILE \"\${doc}/changelog.gz\" COMMAND_ERROR_IS_FATAL ANY)
")

set(CPACK_PACKAGE_NAME quindo)
set(CPACK_PACKAGE_VENDOR "QUINDO")
set(CPACK_PACKAGE_CONTACT "QUINDO <support@quindo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Agent desktop client of the QUINDO live-chat service")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The desktop client for the agents of the QUINDO live-chat customer
service: it shows the service's workbench and keeps it supplied from a
local store, keeps the agent's presence, alerts the agent to visitors,
messages and calls, captures screen regions and locates visitors by IP.")
# Debug information stays in the build, not in the package.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libsecret-1-0")
include(CPack)
