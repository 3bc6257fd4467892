// SMS Orlimar. Until its windows exist the program runs the start-up steps there are, says what
// it did and ends; it starts no window and no event loop.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "client/app/startup.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("SMSOrlimar"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return startup::run(out, err);
}
