#pragma once
// A copy of the test program, forked, that runs a piece of the test and talks with its parent a
// character at a time; the parent kills it (SIGKILL, from outside) wherever it is, as a user or
// a crash would. Meant for the moments a program must survive being killed at.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

class ForkedChild {
public:
    // The child runs `body` and ends when it returns.
    explicit ForkedChild(const std::function<void(ForkedChild&)>& body) {
        int down[2];
        int up[2];
        if (::pipe(down) != 0) return;
        if (::pipe(up) != 0) {
            ::close(down[0]);
            ::close(down[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            in_ = down[0];
            out_ = up[1];
            body(*this);
            ::_exit(3);
        }
        ::close(down[0]);
        ::close(up[1]);
        if (pid_ < 0) {
            ::close(down[1]);
            ::close(up[0]);
            return;
        }
        out_ = down[1];
        in_ = up[0];
    }
    ~ForkedChild() { kill(); }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    bool started() const { return pid_ > 0; }
    // Either side: sends one character.
    bool tell(char c) { return ::write(out_, &c, 1) == 1; }
    // Either side: waits for one; 0 when the other side is gone.
    char hear() {
        char c = 0;
        return ::read(in_, &c, 1) == 1 ? c : 0;
    }
    // In the child: tells the parent `c` and waits to be killed.
    [[noreturn]] void dieHere(char c) {
        if (!tell(c)) ::_exit(2);
        for (;;) ::pause();
    }
    // In the parent: kills the child and returns its wait status (-1 when there was none).
    int kill() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGKILL);
        int status = -1;
        ::waitpid(pid_, &status, 0);
        ::close(in_);
        ::close(out_);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

}  // namespace testsupport
