# Install rules and the Debian package.
#
#   cmake --install build --prefix /usr      tools in bin/, the plugin in lib/<multiarch>/ffgl/, manual
#                                            pages, bash completion
#   (cd build && cpack -G DEB)               zub-ledgergrid_<version>_<arch>.deb
#
# ZUB_PLUGIN_INSTALL_DIR (where the plugin goes, relative to the prefix) is set before the tools are
# configured: they look for the plugin there, relative to their own folder.

install(TARGETS Zub_LedgerGrid
  LIBRARY DESTINATION ${ZUB_PLUGIN_INSTALL_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS ffgl_render ffgl_play RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The farm front end sits beside the renderer it drives, in the build tree as in bin/.
configure_file(${PROJECT_SOURCE_DIR}/tools/ffgl_farm/ffgl-farm.sh ${CMAKE_BINARY_DIR}/ffgl_farm COPYONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${CMAKE_BINARY_DIR}/ffgl_farm DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages with the project's version, compressed as Debian ships them.
find_program(ZUB_GZIP gzip REQUIRED)
foreach(page ffgl_render.1 ffgl_play.1 ffgl_farm.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${ZUB_GZIP} -9nc ${CMAKE_BINARY_DIR}/man/${page} > ${compressed}
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page})
  list(APPEND zub_man_pages ${compressed})
endforeach()
add_custom_target(zub_man_pages ALL DEPENDS ${zub_man_pages})
install(FILES ${zub_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# One completion script serves the tools; bash-completion loads it by the command's name.
foreach(tool ffgl_render ffgl_play ffgl_farm)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/ffgl_tools.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
endforeach()

set(zub_package zub-ledgergrid)
set(zub_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${zub_package})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${ZUB_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(zub_package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${zub_doc_dir})

set(CPACK_PACKAGE_NAME ${zub_package})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zub LedgerGrid developers")
set(CPACK_PACKAGE_CONTACT "Zub LedgerGrid developers <dev@zub-ledgergrid.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "living-spreadsheet video effect for FFGL hosts, with a renderer and a player")
set(CPACK_PACKAGE_DESCRIPTION "Zub LedgerGrid turns a video picture, often a keyed performer, into a
living spreadsheet of grey and coloured cells. The package holds the FFGL 2
plugin for Linux hosts; ffgl_render, which renders stills, sequences and clips
through the plugin offline on a software or hardware OpenGL context; and
ffgl_play, a live player with a parameter panel, OSC and MIDI control and
recording; and ffgl_farm, which splits a render over a Slurm cluster.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# What the programs link comes from dpkg-shlibdeps; ffmpeg is a program they run, not a library they link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")
# ffgl_farm submits through Slurm's client commands; nothing else needs them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "slurm-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
