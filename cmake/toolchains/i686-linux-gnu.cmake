# Cross build for 32-bit x86 Linux (Debian's i386) with Debian's g++-i686-linux-gnu.
# long double is the x87's 80-bit format here (in 12 bytes), so the hardware real is used.
# GoogleTest comes from the multiarch package libgtest-dev:i386 (/usr/lib/i386-linux-gnu).
#
#   cmake -S . -B build/i386 --toolchain cmake/toolchains/i686-linux-gnu.cmake \
#         -DQUORVALE_SDL=OFF -DQUORVALE_BENCH=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# ctest and gtest_discover_tests start every test binary through the cross C library's own
# loader, on the processor itself: an x86-64 kernel runs 32-bit x86 programs, and so the
# hardware real is tested on a real x87. (qemu-i386 7.2 hangs in glibc 2.36's pthread_create,
# walking its stack cache, so it cannot run the tests that start threads; the Makefile runs
# the single-threaded tracer under it as well.)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2;--library-path;/usr/i686-linux-gnu/lib)
