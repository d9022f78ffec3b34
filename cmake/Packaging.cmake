# Debian packages by CPack, one per install component (cmake/Install.cmake):
#   tavreladmin    the client (component `client`)
#   tavrel-server  the server and its systemd service (component `server`)
# Build them from a Release tree configured with -DCMAKE_INSTALL_PREFIX=/usr, e.g. with
# packaging/build-debs.sh, then `cpack` in that tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavreladmin)
set(CPACK_PACKAGE_VENDOR "TavrelAdmin developers")
set(CPACK_PACKAGE_CONTACT "TavrelAdmin developers <dev@tavrel.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Packages: this tree installs under ${CMAKE_INSTALL_PREFIX}; configure "
                 "with -DCMAKE_INSTALL_PREFIX=/usr to build the .deb files")
endif()

set(CPACK_COMPONENTS_ALL "")
if(TAVREL_HAVE_CLIENT)
  list(APPEND CPACK_COMPONENTS_ALL client)
endif()
if(TARGET tavrel-server)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE tavreladmin)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TavrelAdmin developers <dev@tavrel.invalid>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME tavreladmin)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION admin)
# Qt's screen plugins and the dialogs' Japanese font are loaded at run time, out of the
# linker's sight.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "fonts-ipafont-gothic")
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS "tavrel-server, openssh-client")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION
    "administration tool for the accounts of a Tavrel server
TavrelAdmin is a desktop tool with a Japanese interface with which an
administrator maintains the user accounts of a Tavrel server. It asks for the
server's host, port and administrator password, lists the server's accounts
with their user ID, user name and shared flag, adds, modifies and deletes
them, and changes the administrator password.
.
The package also holds tavrelctl, the same client on the command line for
bulk work: listing and searching, CSV export and import, deleting many
accounts at once, for shells and scripts.
.
The protocol is plain TCP; reach a remote server through an SSH tunnel.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tavrel-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "tavreladmin")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/tavrel-server/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/tavrel-server/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/tavrel-server/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_SERVER_DESCRIPTION
    "account server of the Tavrel administration protocol
tavrel-server keeps the user accounts of a Tavrel site in one SQLite database
and serves the protocol that TavrelAdmin speaks. Passwords are stored as
argon2id hashes; failed logins are answered after a growing delay.
.
The package holds a hardened systemd service (a dynamic user, a private state
directory for the database, a read-only system), listening on 127.0.0.1 port
${TAVREL_SERVICE_PORT}, to which the administrator's first password is given as
a credential file.")

include(CPack)
