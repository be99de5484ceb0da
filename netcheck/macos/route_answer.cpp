#include "netcheck/macos/route_answer.h"

#include "netcheck/tunnel_interface.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

// The utility pads its fields with spaces and tabs; that padding is all that is trimmed. Line-break
// characters other than the line feed the lines are split at stay part of a line.
bool isPadding(QChar character)
{
    return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isPadding(text[begin]))
        ++begin;
    while (end > begin && isPadding(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

}  // namespace

QStringList routeAnswerInterfaces(const QByteArray& answer)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(answer);
    if (decoder.hasError())
        return {};
    const QLatin1String label("interface:");
    QStringList interfaces;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView content = trimmed(line);
        if (content.startsWith(label))
            interfaces.append(trimmed(content.sliced(label.size())).toString());
    }
    return interfaces;
}

bool routeAnswerLeadsThroughTunnel(const QByteArray& answer)
{
    const QStringList interfaces = routeAnswerInterfaces(answer);
    return std::any_of(interfaces.begin(), interfaces.end(), isTunnelInterface);
}
