#pragma once
// Keys typed into a list make one search text while they come within the desktop's interval.
// The tests' interval is a day (test_main), so the keys a test types make one text however slow
// the machine; a test says where a new text begins instead of pausing for the interval.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace testsupport {

// While one lives, the next key typed begins a new text: every key is as long after the one
// before as the interval. Lists count whole milliseconds since the last key, so one has gone by
// once this is made.
class NewTypedText {
public:
    NewTypedText() : kept_(QApplication::keyboardInputInterval()) {
        QApplication::setKeyboardInputInterval(0);
        QElapsedTimer since;
        since.start();
        while (since.elapsed() < 1) QThread::yieldCurrentThread();
    }
    ~NewTypedText() { QApplication::setKeyboardInputInterval(kept_); }
    NewTypedText(const NewTypedText&) = delete;
    NewTypedText& operator=(const NewTypedText&) = delete;

private:
    int kept_;
};

}  // namespace testsupport
