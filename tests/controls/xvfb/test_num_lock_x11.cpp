// SPDX-License-Identifier: GPL-3.0-or-later
// Num Lock as the X server reports it: the only controls test that needs a real X server.
#include <QApplication>
#include <QtTest>

#include "controls/num_lock.h"

// Xlib after Qt: its macros would clash with Qt's headers.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

class TestNumLockX11 : public QObject {
    Q_OBJECT

    Display* display = nullptr;
    unsigned int mask = 0;

    void Lock(bool on) {
        XkbLockModifiers(display, XkbUseCoreKbd, mask, on ? mask : 0);
        XSync(display, False);
    }

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs the xcb platform");
        }
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11 != nullptr);
        display = x11->display();
        QVERIFY(display != nullptr);
        mask = XkbKeysymToModifiers(display, XK_Num_Lock);
        QVERIFY(mask != 0);
    }
    void cleanupTestCase() {
        if (display != nullptr) {
            Lock(false);
        }
    }

    void followsTheServersLock() {
        Lock(true);
        QVERIFY(IsNumLockOn());
        Lock(false);
        QVERIFY(!IsNumLockOn());
        Lock(true);
        QVERIFY(IsNumLockOn());
    }

    void testOverrideWins() {
        Lock(true);
        SetNumLockStateForTesting(false);
        QVERIFY(!IsNumLockOn());
        SetNumLockStateForTesting(std::nullopt);
        QVERIFY(IsNumLockOn());
    }
};

QTEST_MAIN(TestNumLockX11)
#include "test_num_lock_x11.moc"
