# Installation and Debian packaging: the program, its manual page, its shell completions and
# its documents (README, copyright, changelog).
#   cmake --install build/release [--prefix /usr/local]
#   scripts/package          (the Debian packages: dpkg-buildpackage with debian/)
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
# the page either way. The changelog is the Debian package's (debian/changelog).
set(xqt_man_source ${PROJECT_SOURCE_DIR}/man/xqt-wallet.1)
set(xqt_man_gz ${PROJECT_BINARY_DIR}/man/xqt-wallet.1.gz)
set(xqt_changelog_gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
xqt_gzip(${xqt_man_source} ${xqt_man_gz})
xqt_gzip(${PROJECT_SOURCE_DIR}/debian/changelog ${xqt_changelog_gz})
add_custom_target(xqt_compressed_docs ALL DEPENDS ${xqt_man_gz} ${xqt_changelog_gz})

# The copyright file (Debian's machine-readable form), the changelog and lintian's overrides are
# the Debian package's, from debian/. A Debian build leaves them to debhelper, which installs
# them from there itself.
option(XQT_INSTALL_PACKAGE_FILES
  "Install the copyright file, the changelog and lintian's overrides (debhelper does in a Debian build)"
  ON)

install(FILES ${xqt_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/xqt-wallet.bash
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME xqt-wallet)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_xqt-wallet
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/completions/xqt-wallet.fish
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(XQT_INSTALL_PACKAGE_FILES)
  install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${xqt_changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/debian/xqt-wallet.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME xqt-wallet)
endif()
# A stripped install also drops the compiler's version notes, as Debian strips its programs.
# The program's own rule (bin/xqt-wallet) runs before this one.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:xqt-wallet>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# The packaging tests run the shells and tools of the build machine on the program: a cross
# build's program is checked through its package instead (scripts/package --arch arm64).
if(XQT_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  set(xqt_completions ${PROJECT_SOURCE_DIR}/completions)
  add_test(NAME packaging.install
    COMMAND ${XQT_PACKAGING_DIR}/install_test.sh ${PROJECT_BINARY_DIR})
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
  # The release packages as scripts/package makes them (dpkg-buildpackage, without the tests,
  # which this suite runs), built once in their own folder for the tests that check them; the
  # program's package is unpacked there too (root/).
  set(xqt_release_package ${PROJECT_BINARY_DIR}/release-package)
  add_test(NAME packaging.release_package
    COMMAND ${XQT_PACKAGING_DIR}/release_test.sh package ${xqt_release_package}
      ${PROJECT_VERSION})
  set_tests_properties(packaging.release_package PROPERTIES
    FIXTURES_SETUP xqt_release_package TIMEOUT 1800)
  add_test(NAME packaging.release_contents
    COMMAND ${XQT_PACKAGING_DIR}/deb_test.sh ${xqt_release_package} ${PROJECT_VERSION})
  foreach(check IN ITEMS hardening lintian stamps)
    add_test(NAME packaging.release_${check}
      COMMAND ${XQT_PACKAGING_DIR}/release_test.sh ${check} ${xqt_release_package}
        ${PROJECT_VERSION})
  endforeach()
  set_tests_properties(packaging.release_contents packaging.release_hardening
    packaging.release_lintian packaging.release_stamps PROPERTIES
    FIXTURES_REQUIRED xqt_release_package SKIP_RETURN_CODE 77)
  # The confinement probes (the end-to-end tests labelled `confinement`) again, through the
  # program as the package ships it.
  if(TARGET e2e_test)
    get_property(probes GLOBAL PROPERTY xqt_test_filter_e2e_test_confinement)
    list(JOIN probes ":" probes)
    add_test(NAME packaging.release_confinement COMMAND e2e_test --gtest_filter=${probes})
    set_tests_properties(packaging.release_confinement PROPERTIES
      ENVIRONMENT XQT_WALLET_PROGRAM=${xqt_release_package}/root/usr/bin/xqt-wallet
      FIXTURES_REQUIRED xqt_release_package LABELS slow)
  endif()
  # A missing shell or tool skips its test rather than failing it.
  set_tests_properties(packaging.fish_completion packaging.zsh_completion
    PROPERTIES SKIP_RETURN_CODE 77)
  # Making the packages takes minutes (a release build): the quick test preset leaves them and
  # their checks out.
  set_tests_properties(packaging.release_package packaging.release_contents
    packaging.release_hardening packaging.release_lintian packaging.release_stamps
    PROPERTIES LABELS slow)
  # Every one of them makes a package or checks one.
  get_property(packaging_tests DIRECTORY PROPERTY TESTS)
  list(FILTER packaging_tests INCLUDE REGEX "^packaging\\.")
  set_property(TEST ${packaging_tests} APPEND PROPERTY LABELS packages)
endif()
