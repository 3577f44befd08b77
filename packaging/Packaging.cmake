# Installation (cmake --install) and the Debian package (cpack -G DEB): the program in bin/,
# the README, an example configuration, an example tasks file and the central tables in
# share/doc/ocentral-repl-fixer/, the systemd unit in lib/systemd/system/.
include(GNUInstallDirs)

set(ORVX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/ocentral-repl-fixer)
set(ORVX_UNIT_DIR lib/systemd/system)

install(TARGETS ocentral_repl_fixer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
    ${CMAKE_SOURCE_DIR}/README.md
    ${CMAKE_CURRENT_LIST_DIR}/ocentral_config.ini.example
    ${CMAKE_CURRENT_LIST_DIR}/ocentral_repl_fixer_tasks.ini.example
    ${CMAKE_CURRENT_LIST_DIR}/central-tables.sql
    DESTINATION ${ORVX_DOC_DIR})
# The unit names the program and the README where they were installed: it is written at
# install time, for the prefix of that installation.
install(CODE "
    set(BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${ORVX_DOC_DIR}\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ORVX_UNIT_DIR}/ocentral-schedule.service\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/ocentral-schedule.service.in\" \"\${unit}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
")

set(CPACK_PACKAGE_NAME ocentral-repl-fixer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brenwick")
set(CPACK_PACKAGE_CONTACT "Orvenix replication <ocentral@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Replication manager of the Orvenix pharmacy chain (Firebird to MariaDB)")
set(CPACK_PACKAGE_DESCRIPTION
    "Copies the tables a pharmacy lists in REPL_TABLES from its Firebird database into the \
central MySQL/MariaDB database, by hand, from the command line or on a daily schedule \
(the systemd unit ocentral-schedule), and checks the row counts.")
set(CPACK_STRIP_FILES ON)
# The unit is written for the package's own prefix (/usr), not for the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the program links (Qt 6 base, the Firebird client, unixODBC) from their
# shlibs; besides them the MariaDB ODBC driver it connects with, odbcinst for its
# registration, the Qt platform plugins of the window, useradd for the service's user.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "odbc-mariadb, unixodbc, qt6-qpa-plugins, passwd")
# Pharmacy databases opened on this machine need the embedded Firebird engine.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
