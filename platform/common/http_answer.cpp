#include "platform/common/http_answer.h"

namespace platform {
namespace {

// Qt reports HTTP error statuses as reply errors; for the launcher they are answers like any other.
bool isStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ProxyAuthenticationRequiredError:  // no proxy is used, so the server sent it
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

}  // namespace

HttpAnswer answerFrom(const FinishedReply& reply)
{
    HttpAnswer answer;
    answer.status = reply.status.value_or(0);
    if (reply.bodyTooLarge) {
        // The server did answer, with content no answer can be: an empty body says so.
        answer.body = QByteArray();
        return answer;
    }
    answer.failed = reply.overallLimitReached
        || (reply.error != QNetworkReply::NoError && !(reply.status && isStatusError(reply.error)));
    if (answer.failed)
        return answer;
    // A reset connection sometimes ends the reply without an error though the body stopped short of its
    // announced length; an answer cut off on the way was not received. A compressed body has another
    // length once decoded, so only plain bodies are measured.
    const QByteArray encoding = reply.contentEncoding.trimmed().toLower();
    if (reply.announcedLength && (encoding.isEmpty() || encoding == "identity")
        && reply.body.size() < *reply.announcedLength) {
        answer.failed = true;
        return answer;
    }
    answer.body = reply.body;
    return answer;
}

}  // namespace platform
