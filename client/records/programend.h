#pragma once
// Ending the program from deep inside an operation (the user chose Abort where that means "stop
// everything"): the windows are unloaded, the event loop is asked to return, and main() then
// closes what is open and flushes the logs on its ordinary way out.
#include <functional>

namespace records {

// Asks the program to end. The caller returns at once without further steps.
void EndProgram(int exitCode = 1);
// True once EndProgram was called in this run.
bool ProgramEnding();

// Replaces what EndProgram does (tests record the call instead of ending); an empty function
// restores the default. Resets ProgramEnding().
void setProgramEndHandler(std::function<void(int)> handler);

}  // namespace records
