/*
 * Checks how a service answer line is read: ResponseCode takes the digits that lead its first two
 * characters, AnswerOk needs "Ok" in exactly that case after them, and AnswerRest drops the code
 * and its space.
 */
#include "client/messaging/requestframe.h"

#include <gtest/gtest.h>

using namespace MSMS;

TEST(AnswerText, CodeIsTheLeadingDigitsOfTheFirstTwoColumns) {
    struct Case {
        const char* answer;
        int code;
        bool ok;
    };
    // "x7 Ok" gives code 0 and is still ok, so ok does not depend on the code.
    for (const Case c :
         {Case{"02 Ok Logged in", 2, true}, Case{"01 ok", 1, false}, Case{"01 OK", 1, false},
          Case{"99 No more replies", 99, false}, Case{"7x Ok", 7, true}, Case{"x7 Ok", 0, true},
          Case{"", 0, false}, Case{"06", 6, false}, Case{"06 O", 6, false}}) {
        EXPECT_EQ(ResponseCode(QString::fromLatin1(c.answer)), c.code) << c.answer;
        EXPECT_EQ(AnswerOk(QString::fromLatin1(c.answer)), c.ok) << c.answer;
    }
    EXPECT_EQ(AnswerRest(QStringLiteral("01 Error Bad number")),
              QStringLiteral("Error Bad number"));
}
