#pragma once
// The error convention of the client: a step that fails shows the error in an
// Abort/Retry/Ignore box; Retry repeats the step, Ignore goes on with the next, Abort gives up.
#include <QString>
#include <functional>

#include "platform/base/error.h"
#include "platform/ui/messagebox.h"

namespace platform::ui {

enum class StepOutcome { Done, Ignored, Aborted };

using ErrorText = std::function<QString(const RuntimeError&)>;

// Runs `step`; a RuntimeError (or any other std::exception, as number err::Unspecified with
// its what() as description) shows `text(e)` (the description when `text` is empty) in an
// Abort/Retry/Ignore box titled `title`, and the answer decides. `extraFlags` adds an icon or
// a default button.
StepOutcome RunStep(const std::function<void()>& step, const ErrorText& text,
                    const QString& title = AppTitle, int extraFlags = 0);

// Runs steps in order under RunStep; stops at the first Abort. True when none was aborted.
bool RunSteps(std::initializer_list<std::function<void()>> steps, const ErrorText& text,
              const QString& title = AppTitle);

// "Error " + description + "  No. " + number, the list error box's text.
QString errorWithNumber(const RuntimeError& e);

}  // namespace platform::ui
