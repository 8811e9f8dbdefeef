#include <cstdio>
// Placeholder until this unit is written.
int main() {
    std::fputs("quorvale-trace: not written yet\n", stderr);
    return 2;
}
