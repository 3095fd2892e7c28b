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
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/quindo-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME quindo.png)
endforeach()

set(CPACK_PACKAGE_NAME quindo)
set(CPACK_PACKAGE_VENDOR "QUINDO")
set(CPACK_PACKAGE_CONTACT "QUINDO <support@quindo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Agent desktop client of the QUINDO live-chat service")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libsecret-1-0")
include(CPack)
