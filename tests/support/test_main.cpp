#include <gtest/gtest.h>

#include <QCoreApplication>

// The HTTP exchange runs Qt's event machinery on a worker thread, which needs an application object.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
