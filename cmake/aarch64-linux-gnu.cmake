# Cross build for 64-bit ARM Linux (arm64) from another Debian machine, with Debian's cross
# compiler (crossbuild-essential-arm64) and the arm64 -dev packages installed next to the
# machine's own (multiarch: headers in /usr/include, libraries in /usr/lib/aarch64-linux-gnu).
# Programs that the build itself runs (make_syscall_filter) are built for the build machine in a
# tree of their own; the tests run under qemu-user (qemu-user-static), which ctest puts in front
# of each test program and the end-to-end tests in front of each run of the wallet.
#   cmake --preset release-arm64        (scripts/install-deps arm64 installs all of it)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# qemu emulates a Cortex-A72 (a Raspberry Pi 4's), which has no pointer authentication: the
# program's return-address signing (-mbranch-protection) then runs as the no-ops it is on such
# a CPU, where qemu's default CPU computes every signature in software, 16 times slower.
find_program(XQT_QEMU_AARCH64 qemu-aarch64-static)
if(XQT_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${XQT_QEMU_AARCH64} -cpu cortex-a72)
endif()

# pkg-config (through which FindOpenSSL looks first) reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
