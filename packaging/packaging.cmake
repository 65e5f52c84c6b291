# Installation and Debian packaging: the program, its manual page and its shell completions.
#   cmake --install build/release [--prefix /usr/local]
#   cd build/release && cpack -G DEB
# The program itself is installed by its own target (xqt-wallet/src/CMakeLists.txt).
include(GNUInstallDirs)

set(XQT_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# Manual pages are installed compressed, as Debian ships them; man reads them either way.
find_program(XQT_GZIP gzip REQUIRED)
set(xqt_man_source ${PROJECT_SOURCE_DIR}/man/xqt-wallet.1)
set(xqt_man_gz ${PROJECT_BINARY_DIR}/man/xqt-wallet.1.gz)
add_custom_command(OUTPUT ${xqt_man_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${XQT_GZIP} ${xqt_man_source} ${xqt_man_gz}
  DEPENDS ${xqt_man_source}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(xqt_man_page ALL DEPENDS ${xqt_man_gz})

install(FILES ${xqt_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/xqt-wallet.bash
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME xqt-wallet)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_xqt-wallet
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/completions/xqt-wallet.fish
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian package. Its Depends line comes from dpkg-shlibdeps (package dpkg-dev), so it names
# exactly the libraries the built program links.
set(XQT_PACKAGE_MAINTAINER "xqt-wallet developers <xqt-wallet@example.invalid>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME xqt-wallet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "xqt-wallet developers")
set(CPACK_PACKAGE_CONTACT ${XQT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "xqt-wallet makes wallets for the Xquat (XQT) network: a 12-word BIP39 seed
phrase and its Bech32 xqt address. It shows and lists the wallets stored in
~/.xqt-wallet, and asks a node over HTTP or HTTPS for a wallet's balance.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

if(XQT_BUILD_TESTS)
  set(xqt_completions ${PROJECT_SOURCE_DIR}/completions)
  add_test(NAME packaging.install
    COMMAND ${XQT_PACKAGING_DIR}/install_test.sh ${PROJECT_BINARY_DIR})
  add_test(NAME packaging.deb
    COMMAND ${XQT_PACKAGING_DIR}/deb_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
  add_test(NAME packaging.readme_examples
    COMMAND ${XQT_PACKAGING_DIR}/readme_examples_test.sh ${PROJECT_SOURCE_DIR}/README.md
      $<TARGET_FILE:xqt-wallet>)
  add_test(NAME packaging.man_page
    COMMAND ${XQT_PACKAGING_DIR}/man_page_test.sh ${xqt_man_source})
  add_test(NAME packaging.bash_completion
    COMMAND ${XQT_PACKAGING_DIR}/bash_completion_test.sh ${xqt_completions}/xqt-wallet.bash)
  add_test(NAME packaging.fish_completion
    COMMAND ${XQT_PACKAGING_DIR}/fish_completion_test.sh ${xqt_completions}/xqt-wallet.fish)
  add_test(NAME packaging.zsh_completion
    COMMAND ${XQT_PACKAGING_DIR}/zsh_completion_test.sh ${xqt_completions}/_xqt-wallet)
  # A missing shell or tool skips its test rather than failing it.
  set_tests_properties(packaging.deb packaging.fish_completion packaging.zsh_completion
    PROPERTIES SKIP_RETURN_CODE 77)
endif()
