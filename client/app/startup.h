#pragma once
// The start-up steps that exist so far, run by main(): they report on `out` what they did and
// on `err` what went wrong, and give the program's exit code.
#include <QTextStream>

namespace startup {

int run(QTextStream& out, QTextStream& err);

}  // namespace startup
