/*
 * Checks RunStep and RunSteps against scripted message box answers: a step that throws shows an
 * Abort, Retry, Ignore box; Retry runs it again, Ignore leaves it and goes on, Abort stops.
 * MsgBoxScript supplies the answers in order and records each box shown, so the tests check each
 * prompt, flag set and title besides the outcome and how often the step ran.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/ui/steps.h"

using namespace platform;
using namespace platform::ui;

struct StepCase {
    const char* name;
    int failures;              // times the step throws before it succeeds
    std::vector<int> answers;  // the user's answers, box by box
    StepOutcome outcome;
    // How many times the step body is expected to run.
    int runs;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class RunStepTable : public ::testing::TestWithParam<StepCase> {};

TEST_P(RunStepTable, TheAnswerDecidesWhatHappensNext) {
    const StepCase& c = GetParam();
    MsgBoxScript script;
    for (int a : c.answers) script.answer(a);
    int runs = 0;
    const auto outcome = RunStep(
        [&] {
            // Throws on the first `failures` runs; with 99 a case always ends on Ignore or Abort
            // before it can succeed.
            if (++runs <= c.failures) throw RuntimeError(err::FileNotFound, QStringLiteral("File not found"));
        },
        [](const RuntimeError& e) { return QStringLiteral("Error \r\n") + e.description(); },
        QStringLiteral("Backup"), Critical);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(runs, c.runs);
    ASSERT_EQ(script.shown().size(), c.answers.size());
    // Every scripted answer must have been used, so no box was skipped.
    EXPECT_EQ(script.unusedAnswers(), 0u);
    for (const ShownBox& b : script.shown()) {
        EXPECT_EQ(b.prompt, QStringLiteral("Error \r\nFile not found"));
        EXPECT_EQ(b.flags, AbortRetryIgnore | Critical);
        EXPECT_EQ(b.title, QStringLiteral("Backup"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RunStepTable,
    ::testing::Values(StepCase{"SucceedsWithoutABox", 0, {}, StepOutcome::Done, 1},
                      StepCase{"RetryThenSuccess", 1, {Retry}, StepOutcome::Done, 2},
                      StepCase{"RetryTwiceThenSuccess", 2, {Retry, Retry}, StepOutcome::Done, 3},
                      StepCase{"IgnoreGoesOn", 99, {Ignore}, StepOutcome::Ignored, 1},
                      StepCase{"AbortGivesUp", 99, {Abort}, StepOutcome::Aborted, 1},
                      StepCase{"RetryThenAbort", 99, {Retry, Abort}, StepOutcome::Aborted, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A std::runtime_error reaches the text function as a RuntimeError numbered err::Unspecified with
// the exception's text; errorWithNumber puts that number after "No.", and with no title given the
// box carries AppTitle.
TEST(RunStep, OtherExceptionsCountAsUnspecifiedWithTheirText) {
    MsgBoxScript script;
    script.answer(Ignore);
    long number = 0;
    const auto outcome = RunStep([] { throw std::runtime_error("disk full"); },
                                 [&](const RuntimeError& e) {
                                     number = e.number();
                                     return errorWithNumber(e);
                                 });
    EXPECT_EQ(outcome, StepOutcome::Ignored);
    EXPECT_EQ(number, err::Unspecified);
    EXPECT_EQ(script.prompts(), QStringList{QStringLiteral("Error disk full  No. -2147467259")});
    EXPECT_EQ(script.shown()[0].title, AppTitle);
}

TEST(RunStep, ExtraFlagsCannotChangeTheButtons) {
    MsgBoxScript script;
    script.answer(Abort);
    // An empty text function falls back to the error's description, and YesNo is dropped while
    // Exclamation is kept beside AbortRetryIgnore.
    RunStep([] { throw RuntimeError(5, QStringLiteral("x")); }, {}, {}, YesNo | Exclamation);
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0].flags, AbortRetryIgnore | Exclamation);
    EXPECT_EQ(script.shown()[0].prompt, QStringLiteral("x"));  // no text function: the description
}

TEST(RunSteps, IgnoreGoesOnWithTheNextStepAndAbortStopsTheRest) {
    MsgBoxScript script;
    script.answer(Ignore).answer(Abort);
    std::vector<int> ran;
    const auto fail = [](int n) { return RuntimeError(n, QStringLiteral("step %1").arg(n)); };
    // Step 1 fails and is ignored, step 2 runs, step 3 fails and is aborted, so step 4 never runs
    // and the result is false.
    const bool completed = RunSteps({[&] { ran.push_back(1); throw fail(1); },
                                     [&] { ran.push_back(2); },
                                     [&] { ran.push_back(3); throw fail(3); },
                                     [&] { ran.push_back(4); }},
                                    errorWithNumber, QStringLiteral("Steps"));
    EXPECT_FALSE(completed);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(script.prompts(), QStringList({QStringLiteral("Error step 1  No. 1"),
                                             QStringLiteral("Error step 3  No. 3")}));
}

TEST(RunSteps, CompletesWhenNothingIsAborted) {
    MsgBoxScript script;
    script.answer(Ignore);
    int ran = 0;
    // Only Ignore was answered, so both steps run and the result is true.
    EXPECT_TRUE(RunSteps({[&] { ++ran; throw RuntimeError(1, QStringLiteral("a")); }, [&] { ++ran; }},
                         errorWithNumber));
    EXPECT_EQ(ran, 2);
}
