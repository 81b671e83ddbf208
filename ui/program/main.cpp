// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly: the desktop program.

#include "ui/main/trimbly_app.h"

int main(int argc, char** argv) {
    TrimblyApp app;
    return app.InitInstance(argc, argv);
}
