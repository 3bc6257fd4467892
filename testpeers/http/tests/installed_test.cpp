// What a test that needs a system program says when the program is not there.
#include "testpeers/http/installed.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace {

TEST(NotInstalled, NamesWhatTheSetUpLeftOutAndWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string notes = dir.filePath(QStringLiteral("left-out.txt")).toStdString();
    std::ofstream(notes) << "proftpd-core\tvsftpd\nproftpd-mod-vroot\tvsftpd\n";
    const std::string gone = dir.filePath(QStringLiteral("proftpd")).toStdString();
    struct Case {
        const char* what;
        std::string program, package, notes, expected;
    } cases[] = {
        {"installed", "/bin/sh", "dash", notes, ""},
        {"left out", gone, "proftpd-core", notes,
         gone + " is not installed: installing proftpd-core would remove vsftpd, so the test "
                "set-up left it out"},
        // A package named like the start of a noted one is not taken for it.
        {"not noted", gone, "proftpd", notes,
         gone + " is not installed (scripts/setup --tests installs proftpd)"},
        {"no notes", gone, "proftpd-core", dir.filePath(QStringLiteral("none")).toStdString(),
         gone + " is not installed (scripts/setup --tests installs proftpd-core)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testpeers::NotInstalled(c.program, c.package, c.notes), c.expected) << c.what;
}

}  // namespace
