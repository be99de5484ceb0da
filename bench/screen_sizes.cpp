// Prints the main screen as the launcher asks the X server for it, and as Qt's GUI gave it before:
// the primary QScreen's geometry and available geometry, in device-independent pixels.
#include "platform/platform.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    const platform::ScreenSize asked = platform::mainScreenSize();
    QGuiApplication application(argc, argv);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = screen != nullptr ? screen->geometry() : QRect();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    std::printf("x server %gx%g\nqscreen geometry %dx%d\nqscreen available %dx%d\ndevice pixel ratio %g\n", asked.width,
                asked.height, frame.width(), frame.height(), available.width(), available.height(),
                screen != nullptr ? screen->devicePixelRatio() : 0.0);
    return 0;
}
