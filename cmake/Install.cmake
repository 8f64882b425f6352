# What "cmake --install" puts in place, and the Debian package made from it
# ("cpack -G DEB" in the build directory): the four operator programs in
# bin/, their manual pages in share/man/, the example systemd unit in
# lib/systemd/system/. Test and demo helpers are not installed.
include(GNUInstallDirs)

install(TARGETS qormail qorserv qormon qorsetup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(page qormon.1 qorsetup.1 qorsetup.5 qormail.8 qorserv.8)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${CMAKE_SOURCE_DIR}/docs/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The unit names the installed program, so it is made at install time, when
# the prefix (--prefix, or /usr for the package) is known.
set(QOR_UNIT_DIR "lib/systemd/system" CACHE STRING "Where the example systemd unit is installed (relative to the prefix)")
install(CODE "
  set(QOR_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/docs/qorserv.service.in\" \"${CMAKE_BINARY_DIR}/qorserv.service\" @ONLY)
")
install(FILES ${CMAKE_BINARY_DIR}/qorserv.service DESTINATION ${QOR_UNIT_DIR})

set(CPACK_PACKAGE_NAME "qorsuite")
set(CPACK_PACKAGE_VERSION "0.10~rc1")
set(CPACK_PACKAGE_CONTACT "QorBBS sysop <sysop@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QorBBS Internet suite: mail gateway, telnet/news/IDENT server, node monitor")
set(CPACK_PACKAGE_DESCRIPTION
    "qormail collects e-mail from POP3 into the BBS's message areas and sends BBS mail through SMTP;\nqorserv gives telnet callers BBS nodes and serves the message areas over NNTP and IDENT;\nqormon watches and drives the BBS nodes; qorsetup writes and dumps a system directory.")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The library dependencies (libc6, libstdc++6, libgcc-s1) come from
# dpkg-shlibdeps, so they match the tool chain the package was built with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
include(CPack)
