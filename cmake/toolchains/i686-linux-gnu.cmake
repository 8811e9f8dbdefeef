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
# loader, on the processor itself: an x86-64 kernel runs 32-bit x86 programs, so the hardware
# real is tested on a real x87. qemu-i386 emulates the x87 in software, some 100 times slower
# than the processor (the synthesiser's long test outlasts its 300 s there); the Makefile runs
# the tracer under qemu-i386 as well.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2;--library-path;/usr/i686-linux-gnu/lib)
