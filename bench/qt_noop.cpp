// A program linked with the same Qt libraries as the launcher that returns at once: the floor of
// the exit report's silent road (quenlark --exited 0).
#include <QApplication>
#include <QNetworkAccessManager>

int main(int argc, char** argv)
{
    // Never taken; it keeps every library a real dependency, as it is for the launcher.
    if (argc > 1000) {
        QApplication application(argc, argv);
        QNetworkAccessManager manager;
        return application.exec();
    }
    return 0;
}
