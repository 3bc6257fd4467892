// Prints what its library of the build says: it starts only where that library is found.
#include <cstdio>

extern "C" const char* fixtureGreeting();

int main() {
    std::puts(fixtureGreeting());
    return 0;
}
