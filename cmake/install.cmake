# install.cmake - `cmake --install` (or `make install`, PREFIX and DESTDIR) puts kozpack in bin/,
# the stubs in lib/kozmini/ (programs of their own, hence not the multiarch libdir), the manual
# pages, the README, the licence and the bash completion under share/; `uninstall` and `deb`.
include(GNUInstallDirs)
configure_file(man/kozpack.1.in ${CMAKE_BINARY_DIR}/man/kozpack.1 @ONLY)
configure_file(man/kozmini.1.in ${CMAKE_BINARY_DIR}/man/kozmini.1 @ONLY)
install(TARGETS kozpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${KOZ_STUB_FILES} DESTINATION lib/kozmini)
install(FILES ${CMAKE_BINARY_DIR}/man/kozpack.1 ${CMAKE_BINARY_DIR}/man/kozmini.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES completions/kozpack
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
# Removes what `cmake --install` would put below the prefix (DESTDIR honoured).
add_custom_target(uninstall
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/uninstall.sh ${CMAKE_BINARY_DIR} ${CMAKE_INSTALL_PREFIX}
  VERBATIM)
# kozmini_<version>_<arch>.deb in the build folder.
add_custom_target(deb
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/make-deb.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}
  VERBATIM)
add_dependencies(deb ${KOZ_STUB_TARGETS} kozpack)
