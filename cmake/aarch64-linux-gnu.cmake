# Cross-building for Linux on 64-bit ARM with Debian's cross compiler, against the arm64
# libraries of a multiarch root (dpkg --add-architecture arm64): they live in
# /usr/lib/aarch64-linux-gnu beside the machine's own, so no separate sysroot is needed.
#
#   cmake --preset arm64        (tests/arm64/lane.sh builds this way inside its root)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triplet aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})

# The build runs programs it builds (the page embedder, the test discovery) and ctest runs
# the tests: qemu runs them on this machine. Never with -L: a second loader tree makes
# programs that start children spin.
find_program(ROVU_AARCH64_EMULATOR qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${ROVU_AARCH64_EMULATOR}")

# pkg-config reads the arm64 .pc files only (the architecture-independent ones too).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${triplet}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Libraries and headers of the target only; programs (rsvg-convert, dpkg, node) are the
# machine's own.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
