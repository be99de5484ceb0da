#pragma once
// The redeem request: which API addresses are allowed and how an answer is judged.

#include "platform/platform.h"

#include <QJsonObject>
#include <QString>

// True for an https address on any host and an http address on exactly 127.0.0.1, scheme and host
// compared case-sensitively as written.
bool redeemAddressAllowed(const QString& address);

struct RedeemVerdict {
    enum class Kind { Unreachable, BadContent, FailedStatus, Accepted };
    Kind kind = Kind::Unreachable;
    QString notice;      // the text to show, for every kind but Accepted
    QJsonObject answer;  // the answer object, for Accepted
};

// Judges the exchange in order: no answer, an answer that is not a JSON object, a status other
// than 200, then acceptance.
RedeemVerdict classifyRedeemAnswer(const platform::HttpAnswer& exchange);
