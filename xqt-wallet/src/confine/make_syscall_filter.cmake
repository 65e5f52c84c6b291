# The build tool that writes the system-call filters (make_syscall_filter.cpp), from the groups
# and the plans. Included by confine/CMakeLists.txt for a native build and by filter_tool/ for
# the build machine of a cross build.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SECCOMP REQUIRED IMPORTED_TARGET libseccomp)
set(confine_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(make_syscall_filter ${confine_dir}/make_syscall_filter.cpp
  ${confine_dir}/syscall_groups.cpp ${confine_dir}/syscall_numbers.cpp ${confine_dir}/plans.cpp)
target_include_directories(make_syscall_filter PRIVATE ${confine_dir}/..)
target_link_libraries(make_syscall_filter PRIVATE PkgConfig::SECCOMP)
