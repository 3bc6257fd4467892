// What request 31's answer says of one message: taken only on a report about that very message.
#include "client/messaging/takencheck.h"

#include <gtest/gtest.h>

namespace {

using Answer = MSMS::MessageTakenCheck::Answer;

TEST(TakenAnswer, CountsOnlyAReportThatNamesTheMessagesOwnNumber) {
    struct Case {
        const char* answer;
        const char* toPhone;
        Answer expected;
    };
    const std::vector<Case> cases{
        {"31 OK STATUS reported as : Delivered to 61412200077", "0412200077", Answer::Taken},
        {"31 OK STATUS reported as :Delivered to 0412 200 077", "61412200077", Answer::Taken},
        {"31 Ok Scheduled for +61412200077 at 09:00", "0412 200 077", Answer::Taken},
        {"31 OK STATUS reported as : Not found", "0412200077", Answer::NotTaken},
        {"31 OK STATUS reported as : Not found 61412200077", "0412200077", Answer::NotTaken},
        {"31 Error Message not found", "0412200077", Answer::NotTaken},
        // Another message under the same id: the service has none of this one.
        {"31 OK STATUS reported as : Delivered to 61412200099", "0412200077", Answer::NotTaken},
        // A report that names no number says nothing of this message.
        {"31 OK STATUS reported as : Delivered", "0412200077", Answer::Unknown},
        {"31 OK", "0412200077", Answer::Unknown},
        // A number that holds the message's digits inside a longer one is another number.
        {"31 OK Delivered to 614122000771", "0412200077", Answer::NotTaken},
        // A moment in the report is no number.
        {"31 OK Delivered 16/12/2026 09:00", "0412200077", Answer::Unknown},
        {"02 OK Delivered to 61412200077", "0412200077", Answer::Unknown},
        {"", "0412200077", Answer::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(MSMS::TakenAnswerOf(QLatin1String(c.answer), QLatin1String(c.toPhone)),
                  c.expected);
    }
}

}  // namespace
