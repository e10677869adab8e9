# Installation and Debian packages.
#
# Three components, each a package of its own: "desktop" (velkin, velkin-action, velkinctl, the
# desktop entry, the icon and the MIME type), "syncd" and "serviced" (the servers with their systemd units and
# example configurations). `./setup.sh install` installs the desktop component for one user;
# `./setup.sh package` builds the three .deb files with CPack.

set(velkin_pkg_dir "${CMAKE_BINARY_DIR}/packaging")

# The desktop component. Its release.ini names the build, which updates compare.
install(TARGETS velkin velkin-action velkinctl RUNTIME DESTINATION bin COMPONENT desktop)
file(WRITE "${velkin_pkg_dir}/release.ini"
    "[Release]\nbuild = ${VELKIN_BUILD_NUMBER}\nversion = ${PROJECT_VERSION}\n")
file(WRITE "${velkin_pkg_dir}/velkin.desktop"
    "[Desktop Entry]\nType=Application\nName=Velkin\nComment=Notes, links and logins\n"
    "Exec=velkin %f\nIcon=velkin\nTerminal=false\nCategories=Utility;\n"
    "MimeType=application/x-velkin-database;\n")
file(WRITE "${velkin_pkg_dir}/velkin.xml"
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/x-velkin-database\">\n"
    "    <comment>Velkin database</comment>\n"
    "    <glob pattern=\"*.velkin\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n")
install(FILES "${velkin_pkg_dir}/release.ini" DESTINATION . COMPONENT release EXCLUDE_FROM_ALL)
install(FILES "${velkin_pkg_dir}/velkin.desktop" DESTINATION share/applications COMPONENT desktop)
install(FILES "${CMAKE_SOURCE_DIR}/resources/icons/app.svg" DESTINATION share/icons/hicolor/scalable/apps
    RENAME velkin.svg COMPONENT desktop)
install(FILES "${CMAKE_SOURCE_DIR}/resources/icons/app.svg" DESTINATION share/icons/hicolor/scalable/mimetypes
    RENAME application-x-velkin-database.svg COMPONENT desktop)
install(FILES "${velkin_pkg_dir}/velkin.xml" DESTINATION share/mime/packages COMPONENT desktop)

# The servers: the units name the program where the package puts it.
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
foreach(server IN ITEMS syncd serviced)
    file(READ "${CMAKE_SOURCE_DIR}/server/velkin-${server}.service" unit)
    string(REPLACE "/usr/local/bin/" "${CPACK_PACKAGING_INSTALL_PREFIX}/bin/" unit "${unit}")
    file(WRITE "${velkin_pkg_dir}/velkin-${server}.service" "${unit}")
    install(FILES "${velkin_pkg_dir}/velkin-${server}.service" DESTINATION lib/systemd/system COMPONENT ${server})
    install(FILES "${CMAKE_SOURCE_DIR}/server/${server}.ini" DESTINATION share/doc/velkin-${server}/examples
        COMPONENT ${server})
    # The system user the unit runs as, and the folder of its settings.
    file(WRITE "${velkin_pkg_dir}/${server}/postinst"
        "#!/bin/sh\nset -e\nif [ \"$1\" = configure ]; then\n"
        "    getent passwd velkin-${server} >/dev/null || adduser --system --group --no-create-home "
        "--home /var/lib/velkin-${server} velkin-${server}\n"
        "    install -d -m 0750 -o root -g velkin-${server} /etc/velkin-${server}\n"
        "    [ -e /etc/velkin-${server}/${server}.ini ] || install -m 0640 -o root -g velkin-${server} "
        "${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/velkin-${server}/examples/${server}.ini /etc/velkin-${server}/\n"
        "fi\n")
    file(CHMOD "${velkin_pkg_dir}/${server}/postinst" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/server/velkin-syncd@.service" DESTINATION share/doc/velkin-syncd/examples
    COMPONENT syncd)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "velkin")
set(CPACK_PACKAGE_VENDOR "Velkin")
set(CPACK_PACKAGE_CONTACT "Velkin <support@velkin.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${VELKIN_BUILD_NUMBER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop syncd serviced)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME "velkin")
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "Velkin: notes, links and logins kept in one enciphered file")
set(CPACK_DEBIAN_SYNCD_PACKAGE_NAME "velkin-syncd")
set(CPACK_DEBIAN_SYNCD_DESCRIPTION "Velkin sync server")
set(CPACK_DEBIAN_SYNCD_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SYNCD_PACKAGE_CONTROL_EXTRA "${velkin_pkg_dir}/syncd/postinst")
set(CPACK_DEBIAN_SERVICED_PACKAGE_NAME "velkin-serviced")
set(CPACK_DEBIAN_SERVICED_DESCRIPTION "Velkin service: announcements, comments and releases")
set(CPACK_DEBIAN_SERVICED_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVICED_PACKAGE_CONTROL_EXTRA "${velkin_pkg_dir}/serviced/postinst")
include(CPack)
