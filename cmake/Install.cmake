# Install rules: where `cmake --install` puts each file, by the Filesystem Hierarchy and
# freedesktop conventions. Two components, one per Debian package (cmake/Packaging.cmake):
# `client` (TavrelAdmin) and `server` (tavrel-server). Every rule is guarded by its target,
# so a tree configured without one of the programs still installs the other.
include(GNUInstallDirs)

add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${PROJECT_BINARY_DIR}/packaging)

set(TAVREL_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Where the systemd unit of tavrel-server goes; relative paths are under the prefix")
set(TAVREL_SERVICE_PORT 4180 CACHE STRING "TCP port of the tavrel-server service")

set(tavrel_pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(tavrel_pkg_bin ${PROJECT_BINARY_DIR}/packaging)

# A program under bin/. Stripped installs (CPack's) also drop the compiler's .comment and the
# .note section, as Debian's dh_strip does: `strip` alone keeps them.
function(tavrel_install_program target component)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  set(file "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                          \"${file}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
endfunction()

# Why lintian's remaining findings are kept, one file a package, where lintian reads them.
function(tavrel_install_lintian_overrides package component)
  install(FILES ${tavrel_pkg_src}/debian/${package}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
          COMPONENT ${component})
endfunction()

set(TAVREL_HAVE_CLIENT OFF)
if(TARGET TavrelAdmin)
  set(TAVREL_HAVE_CLIENT ON)
endif()

if(TAVREL_HAVE_CLIENT)
  tavrel_install_program(TavrelAdmin client)
  tavrel_install_lintian_overrides(tavreladmin client)
  install(FILES ${tavrel_pkg_src}/tavreladmin.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
  install(FILES ${tavrel_pkg_src}/tavreladmin.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)
  if(TAVREL_HAVE_ICONS)
    foreach(size ${TAVREL_ICON_SIZES})
      install(FILES ${TAVREL_ICON_DIR}/${size}x${size}/apps/tavreladmin.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              COMPONENT client)
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/res/TavrelAdmin.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME tavreladmin.svg COMPONENT client)
  endif()
  install(FILES ${TAVREL_GZ_DIR}/TavrelAdmin.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
  install(FILES ${TAVREL_GZ_DIR}/changelog.Debian.gz ${tavrel_pkg_src}/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavreladmin COMPONENT client)
  # The command line, in the same package: it is the same client on the same code.
  if(TARGET tavrelctl)
    tavrel_install_program(tavrelctl client)
    install(FILES ${TAVREL_GZ_DIR}/tavrelctl.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
    install(FILES ${tavrel_pkg_src}/completion/tavrelctl
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT client)
    install(FILES ${TAVREL_COMPLETION_DIR}/_tavrelctl
            DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT client)
    install(FILES ${TAVREL_COMPLETION_DIR}/tavrelctl.fish
            DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT client)
  endif()
endif()

if(TARGET tavrel-server)
  tavrel_install_program(tavrel-server server)
  tavrel_install_lintian_overrides(tavrel-server server)
  install(FILES ${TAVREL_GZ_DIR}/tavrel-server.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
  # ExecStart names the installed program by its full path.
  set(TAVREL_SERVER_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/tavrel-server)
  configure_file(${tavrel_pkg_src}/systemd/tavrel-server.service.in
                 ${tavrel_pkg_bin}/tavrel-server.service @ONLY)
  install(FILES ${tavrel_pkg_bin}/tavrel-server.service
          DESTINATION ${TAVREL_SYSTEMD_UNIT_DIR} COMPONENT server)
  install(FILES ${TAVREL_GZ_DIR}/changelog.Debian.gz ${tavrel_pkg_src}/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrel-server COMPONENT server)
endif()
