/*
 * Runs steps that may throw and turns each failure into an Abort/Retry/Ignore box. The answer
 * either runs the same step again, skips it, or stops the whole run.
 */
#include "platform/ui/steps.h"

namespace platform::ui {

StepOutcome RunStep(const std::function<void()>& step, const ErrorText& text, const QString& title,
                    int extraFlags) {
    for (;;) {
        // This is declared inside the loop, so each retry starts with no error left over from the
        // last one.
        RuntimeError error{0, {}};
        try {
            step();
            return StepOutcome::Done;
        } catch (const RuntimeError& e) {
            error = e;
        } catch (const std::exception& e) {
            error = RuntimeError(err::Unspecified, QString::fromUtf8(e.what()));
        }
        // Only icon and default-button flags may be added; the buttons are always these three.
        const int flags = AbortRetryIgnore | (extraFlags & ~7);
        const QString prompt = text ? text(error) : error.description();
        switch (MsgBox(prompt, flags, title)) {
        // Retry runs the same step again. The number of retries has no limit.
        case Retry: continue;
        case Ignore: return StepOutcome::Ignored;
        // Any answer other than Retry or Ignore counts as Abort.
        default: return StepOutcome::Aborted;
        }
    }
}

bool RunSteps(std::initializer_list<std::function<void()>> steps, const ErrorText& text,
              const QString& title) {
    // An Ignored step still lets the next one run; only Aborted ends the run early.
    for (const auto& step : steps)
        if (RunStep(step, text, title) == StepOutcome::Aborted) return false;
    return true;
}

QString errorWithNumber(const RuntimeError& e) {
    return QStringLiteral("Error ") + e.description() + QStringLiteral("  No. ") +
           QString::number(e.number());
}

}  // namespace platform::ui
