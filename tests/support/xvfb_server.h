#pragma once

// An Xvfb of the test's own on a free display number, ended with the test.
// Tests that need a real X server start it before their QApplication and
// point DISPLAY at it.

#include <QApplication>
#include <QByteArray>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zorv::test {

class XvfbServer final
{
public:
    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        pid_ = ::fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char ch = 0;
        while (::read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        ::close(fds[0]);
        if (number.empty())
            return false;
        display_ = ":" + number;
        return true;
    }
    ~XvfbServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The main of such a test: starts the Xvfb (pointed at by `server` while the
// test runs), then runs `Test` in an application on Qt's xcb platform there.
template <class Test> int run_on_own_xvfb(int argc, char** argv, XvfbServer*& server)
{
    XvfbServer xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "could not start Xvfb (errno %d)\n", errno);
        return 1;
    }
    server = &xvfb;
    qputenv("DISPLAY", QByteArray::fromStdString(xvfb.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    // On xcb, Qt's accessibility bridge asks for the session bus. With none
    // set, libdbus forks a helper to start one, and that fork from a threaded
    // (sanitized) process can hang for good. The test needs no bus: point it
    // at one that is plainly not there, so the bridge gives up at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorv-test-bus");
    int result = 0;
    {
        QApplication app(argc, argv);
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    server = nullptr;
    return result;
}

}  // namespace zorv::test
