# Cross build for 32-bit x86 Linux (Debian's i386) with Debian's g++-i686-linux-gnu,
# run under Debian's qemu-user (qemu-i386).
# long double is the x87's 80-bit format here (in 12 bytes), so the hardware real is used
# (qemu emulates the x87; the Makefile runs the tracer on the processor's own x87 too).
# GoogleTest comes from the multiarch package libgtest-dev:i386 (/usr/lib/i386-linux-gnu).
#
#   cmake -S . -B build/i386 --toolchain cmake/toolchains/i686-linux-gnu.cmake \
#         -DQUORVALE_SDL=OFF -DQUORVALE_BENCH=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# ctest and gtest_discover_tests start every test binary through the emulator; the machine
# needs no binfmt_misc registration. -L points it at the C library and loader of Debian's
# cross compiler, and LD_LIBRARY_PATH makes that loader take the C library beside it: another
# build of the C library for the same processor (a multiarch libc6, as SDL's arm64 packages
# bring, or amd64's libc6-i386) may be found first, and mixing the two hangs pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386;-L;/usr/i686-linux-gnu;-E;LD_LIBRARY_PATH=/usr/i686-linux-gnu/lib)
