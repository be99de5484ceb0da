#include <gtest/gtest.h>

#include <QGuiApplication>

// Text layout needs fonts, which only a GUI application has; Qt's offscreen platform needs no display.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    int guiArgc = 3;
    char name[] = "unit_windows";
    char option[] = "-platform";
    char platform[] = "offscreen";
    char* guiArgv[] = {name, option, platform, nullptr};
    QGuiApplication application(guiArgc, guiArgv);
    return RUN_ALL_TESTS();
}
