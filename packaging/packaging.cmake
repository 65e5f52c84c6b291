# Installation and Debian packaging: the program, its manual page, its shell completions and
# its documents (README, copyright, changelog).
#   cmake --install build/release [--prefix /usr/local]
#   scripts/package          (the release package: cpack -G DEB, dated by the last commit)
# The program itself is installed by its own target (xqt-wallet/src/CMakeLists.txt).
include(GNUInstallDirs)

set(XQT_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# xqt_gzip(<source> <output>): <output> is <source> compressed as Debian ships documentation:
# best compression, and no file name or time in the header, so every build makes the same bytes.
find_program(XQT_GZIP gzip REQUIRED)
function(xqt_gzip source output)
  get_filename_component(dir ${output} DIRECTORY)
  get_filename_component(name ${output} NAME)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${XQT_GZIP} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
endfunction()

# The manual page and the changelog are installed compressed, as Debian ships them; man reads
# the page either way. The changelog is kept in Debian's format: it is the package's changelog.
set(xqt_man_source ${PROJECT_SOURCE_DIR}/man/xqt-wallet.1)
set(xqt_man_gz ${PROJECT_BINARY_DIR}/man/xqt-wallet.1.gz)
set(xqt_changelog_gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
xqt_gzip(${xqt_man_source} ${xqt_man_gz})
xqt_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG ${xqt_changelog_gz})
add_custom_target(xqt_compressed_docs ALL DEPENDS ${xqt_man_gz} ${xqt_changelog_gz})

# The copyright file in Debian's machine-readable format, made from LICENSE (MIT, which that
# format calls Expat): its copyright line, then the permission text, blank lines written " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE xqt_license)
if(NOT xqt_license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) <years> <holders>\"")
endif()
set(xqt_copyright_holders ${CMAKE_MATCH_1})
string(FIND "${xqt_license}" "Permission is hereby granted" xqt_license_start)
string(SUBSTRING "${xqt_license}" ${xqt_license_start} -1 xqt_license)
string(STRIP "${xqt_license}" xqt_license)
string(REGEX REPLACE "\n\n" "\n.\n" xqt_license "${xqt_license}")
string(REPLACE "\n" "\n " xqt_license " ${xqt_license}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/doc/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@

Files: *
Copyright: @xqt_copyright_holders@
License: Expat

License: Expat
@xqt_license@
")

install(FILES ${xqt_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/xqt-wallet.bash
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME xqt-wallet)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_xqt-wallet
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/completions/xqt-wallet.fish
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/doc/copyright
  ${xqt_changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${XQT_PACKAGING_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME xqt-wallet)
# A stripped install (the package's) also drops the compiler's version notes, as Debian strips
# its programs. The program's own rule (bin/xqt-wallet) runs before this one.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:xqt-wallet>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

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
# A cross build's package is for the target's Debian architecture (arm64 for aarch64-linux-gnu);
# left alone, cpack would take the build machine's.
if(CMAKE_CROSSCOMPILING)
  find_program(XQT_DPKG_ARCHITECTURE dpkg-architecture REQUIRED)
  execute_process(
    COMMAND ${XQT_DPKG_ARCHITECTURE} --target-type ${CMAKE_LIBRARY_ARCHITECTURE}
      --query DEB_TARGET_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
include(CPack)

# The packaging tests run the shells and tools of the build machine on the program: a cross
# build's program is checked through its package instead (scripts/package --arch, lintian).
if(XQT_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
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
  # The release package as scripts/package makes it (release preset, hardened, dated by the last
  # commit), built once in its own tree for the tests that check it.
  set(xqt_release_package ${PROJECT_BINARY_DIR}/release-package)
  add_test(NAME packaging.release_package
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/package ${xqt_release_package})
  set_tests_properties(packaging.release_package PROPERTIES
    FIXTURES_SETUP xqt_release_package TIMEOUT 1800)
  foreach(check IN ITEMS hardening lintian stamps)
    add_test(NAME packaging.release_${check}
      COMMAND ${XQT_PACKAGING_DIR}/release_test.sh ${check} ${xqt_release_package}
        ${PROJECT_VERSION})
    set_tests_properties(packaging.release_${check} PROPERTIES
      FIXTURES_REQUIRED xqt_release_package SKIP_RETURN_CODE 77)
  endforeach()
  # The confinement probes again, through the program as the package ships it.
  if(TARGET e2e_test)
    add_test(NAME packaging.release_confinement
      COMMAND e2e_test --gtest_filter=Confinement.*:Confinement/HeldCommand.*)
    set_tests_properties(packaging.release_confinement PROPERTIES
      ENVIRONMENT XQT_WALLET_PROGRAM=${xqt_release_package}/xqt-wallet/xqt-wallet
      FIXTURES_REQUIRED xqt_release_package LABELS slow)
  endif()
  # A missing shell or tool skips its test rather than failing it.
  set_tests_properties(packaging.deb packaging.fish_completion packaging.zsh_completion
    PROPERTIES SKIP_RETURN_CODE 77)
  # Making a package takes from twenty seconds (deb) to minutes (the release build): the quick
  # test preset leaves these out.
  set_tests_properties(packaging.deb packaging.release_package packaging.release_hardening
    packaging.release_lintian packaging.release_stamps PROPERTIES LABELS slow)
endif()
