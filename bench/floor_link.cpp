// The floor of the link road: only what no launcher can avoid. A GUI application object (for the
// screen and for any notice), the primary screen's size, one POST of the token to the API on
// loopback, the answer handed to the client through a pipe, and execv of the client.
//   bench_floor_link <redeem address> <token> <client>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScreen>
#include <QUrl>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    QGuiApplication application(argc, argv);
    const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize();

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkRequest request{QUrl(QString::fromLocal8Bit(argv[1]))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = manager.post(request, QByteArray("{\"token\":\"") + argv[2] + "\"}");
    QObject::connect(reply, &QNetworkReply::finished, &application, &QCoreApplication::quit);
    application.exec();
    const QByteArray answer = reply->readAll() + "\n/size:" + QByteArray::number(screen.width()) + "\n";

    int ends[2];
    if (::pipe(ends) != 0 || ::write(ends[1], answer.constData(), static_cast<size_t>(answer.size())) != answer.size())
        return 3;
    ::close(ends[1]);
    const QByteArray descriptor = "/args-from:fd:" + QByteArray::number(ends[0]);
    char* arguments[] = {argv[3], const_cast<char*>(descriptor.constData()), nullptr};
    ::execv(argv[3], arguments);
    return 4;
}
