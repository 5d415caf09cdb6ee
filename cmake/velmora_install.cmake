include(CMakePackageConfigHelpers)

install(TARGETS velmora EXPORT velmora-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT velmora-targets NAMESPACE velmora:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/velmora-config.cmake.in
  ${PROJECT_BINARY_DIR}/velmora-config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velmora-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/velmora-config.cmake ${PROJECT_BINARY_DIR}/velmora-config-version.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)

# The .pc file finds its prefix from its own folder, so the tree can be installed under any
# prefix (cmake --install --prefix, DESTDIR) or moved afterwards. Absolute install folders stay
# absolute.
function(velmora_pc_folder folder result)
  if(IS_ABSOLUTE "${folder}")
    set(${result} "${folder}" PARENT_SCOPE)
  else()
    set(${result} "\${prefix}/${folder}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VELMORA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pkgconfig_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" pkgconfig_to_prefix "${pkgconfig_to_prefix}")
  set(VELMORA_PC_PREFIX "\${pcfiledir}/${pkgconfig_to_prefix}")
endif()
velmora_pc_folder("${CMAKE_INSTALL_LIBDIR}" VELMORA_PC_LIBDIR)
velmora_pc_folder("${CMAKE_INSTALL_INCLUDEDIR}" VELMORA_PC_INCLUDEDIR)
configure_file(${PROJECT_SOURCE_DIR}/cmake/velmora.pc.in ${PROJECT_BINARY_DIR}/velmora.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velmora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# What a newcomer reads first, beside the installed demo.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/examples/room_layout.json ${PROJECT_SOURCE_DIR}/examples/room_layout.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
