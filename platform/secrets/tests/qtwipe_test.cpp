#include "platform/secrets/qtwipe.h"

#include <gtest/gtest.h>

namespace {

// The buffer's whole room is overwritten, also what an earlier, longer text left there; a copy
// shared with another holder is left to it.
TEST(WipeIfOwned, OverwritesABufferHeldAloneAndLeavesASharedOne) {
    QByteArray bytes(64, 'p');
    bytes.truncate(8);
    const char* buffer = bytes.constData();
    ASSERT_TRUE(platform::secrets::WipeIfOwned(bytes));
    EXPECT_TRUE(bytes.isEmpty());
    ASSERT_EQ(bytes.constData(), buffer);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(buffer[i], '\0') << i;

    QString text = QStringLiteral("PASSWORD9").repeated(4);
    const auto* chars = text.utf16();
    text.remove(0, 9);  // room before the text
    text.truncate(9);   // and after it
    ASSERT_GE(text.utf16(), chars);
    ASSERT_LT(text.utf16(), chars + 36);
    ASSERT_TRUE(platform::secrets::WipeIfOwned(text));
    for (int i = 0; i < 36; ++i) EXPECT_EQ(chars[i], 0) << i;

    QString held = QStringLiteral("secret").repeated(2);
    QString copy = held;
    EXPECT_FALSE(platform::secrets::WipeIfOwned(copy));
    EXPECT_EQ(held, QStringLiteral("secretsecret"));
    EXPECT_EQ(copy, held);
    QByteArray none;
    EXPECT_FALSE(platform::secrets::WipeIfOwned(none));
}

}  // namespace
