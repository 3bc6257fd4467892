// A library of the build that the fixture program loads.
extern "C" const char* fixtureGreeting() { return "loaded"; }
