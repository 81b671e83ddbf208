// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli as the shell starts it: holds the stop signals (SIGINT, SIGTERM, SIGHUP) at once and
// runs the program itself in its place. Loading the program's media libraries takes a good part
// of a second on a busy machine; a Ctrl-C meanwhile would end it by the signal's default. Held
// here, in a program that needs the C library alone (loaded in about a millisecond), the signal
// waits across exec until the program takes it (a command that runs a job then ends in order
// with 130).

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// Where the program lies, from the launcher's folder: in the build tree and installed.
constexpr const char* kProgramPlaces[] = {"/libexec/trimbly/trimbly-cli",
                                          "/../libexec/trimbly/trimbly-cli"};

}  // namespace

int main(int argc, char** argv) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    (void)argc;

    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        fprintf(stderr, "trimbly-cli: its own location cannot be read: %s\n", strerror(errno));
        return 1;
    }
    self[length] = '\0';
    char* slash = strrchr(self, '/');
    if (slash) {
        *slash = '\0';
    }
    int error = ENOENT;
    for (const char* place : kProgramPlaces) {
        char program[PATH_MAX];
        if (snprintf(program, sizeof program, "%s%s", self, place) >=
            static_cast<int>(sizeof program)) {
            continue;
        }
        execv(program, argv);
        // Only a program that is not there sends the search on.
        error = errno;
        if (error != ENOENT && error != ENOTDIR) {
            break;
        }
    }
    fprintf(stderr, "trimbly-cli: the program cannot be started: %s\n", strerror(error));
    return 1;
}
