/*
 * Checks the messages that carry a window request to another program and its answer back, by
 * sending values through the encoder and decoder and by feeding the decoders broken bytes. A
 * request is an alert or a question, and one that is malformed is refused as a whole. Answers are
 * never refused: bytes that make no sense decode to an alert answer without a button, or to a
 * connect answer of NotShown. Keeping that apart from Decline matters, because a program that died
 * has not spoken for the user.
 */
#include "platform/window_request/window_request.h"

#include <gtest/gtest.h>

namespace {

using platform::AlertAnswer;
using platform::ConnectAnswer;
using platform::ConnectQuestion;
using platform::WindowRequest;

// Leaves the kind at WindowRequest's default, which has to be Alert for expectSame to compare the
// fields set here.
WindowRequest alert(QStringList buttons, bool activate)
{
    WindowRequest request;
    request.messageText = QStringLiteral("远程电脑");
    // Markup, a line break, quotes and a backslash sit in one text, so a missing escape or any
    // reading as rich text on the way would show up as a difference.
    request.informativeText = QStringLiteral("<b>不是</b>格式\n第二行 \"引号\" \\");
    request.buttons = std::move(buttons);
    request.activate = activate;
    return request;
}

// A label of nullopt must be left out of the encoded request and not written as null, since the
// decoder refuses a null label, as the last row of MalformedRequest shows.
WindowRequest question(std::optional<QString> passwordLabel, std::optional<QString> userNameLabel = std::nullopt)
{
    WindowRequest request;
    request.kind = WindowRequest::Kind::Question;
    // Filled by position: message, informative text, connect button, decline button, password
    // label, user name label. All are strings, so swapping two of them would still compile.
    request.question = ConnectQuestion{QStringLiteral("远程电脑"), QStringLiteral("这个文件要连接远程电脑 h:3389"),
                                       QStringLiteral("连接"),     QStringLiteral("取消"),
                                       std::move(passwordLabel),   std::move(userNameLabel)};
    return request;
}

// Compares the fields that belong to the sent kind and leaves those of the other kind unchecked. A
// new field has to be added here, or its loss on the way goes unnoticed.
void expectSame(const WindowRequest& decoded, const WindowRequest& sent)
{
    EXPECT_EQ(decoded.kind, sent.kind);
    if (sent.kind == WindowRequest::Kind::Alert) {
        EXPECT_EQ(decoded.messageText, sent.messageText);
        EXPECT_EQ(decoded.informativeText, sent.informativeText);
        EXPECT_EQ(decoded.buttons, sent.buttons);
        EXPECT_EQ(decoded.activate, sent.activate);
    } else {
        EXPECT_EQ(decoded.question.messageText, sent.question.messageText);
        EXPECT_EQ(decoded.question.informativeText, sent.question.informativeText);
        EXPECT_EQ(decoded.question.connectButton, sent.question.connectButton);
        EXPECT_EQ(decoded.question.declineButton, sent.question.declineButton);
        EXPECT_EQ(decoded.question.passwordLabel, sent.question.passwordLabel);
        EXPECT_EQ(decoded.question.userNameLabel, sent.question.userNameLabel);
    }
}

TEST(WindowRequest, EveryKindArrivesAsSent)
{
    // Between them the five requests cover no buttons and two, both values of activate, and a
    // question with no label, with a password label and with both labels.
    for (const WindowRequest& sent :
         {alert({}, true), alert({QStringLiteral("仍然连接"), QStringLiteral("先不连")}, false), question(std::nullopt),
          question(QStringLiteral("密码")), question(QStringLiteral("密码"), QStringLiteral("用户名"))}) {
        const std::optional<WindowRequest> decoded = platform::decodeWindowRequest(platform::encodeWindowRequest(sent));
        // Stops the test before the empty optional would be dereferenced; the requests after a
        // failing one are then not tried.
        ASSERT_TRUE(decoded.has_value());
        expectSame(*decoded, sent);
    }
}

class MalformedRequest : public testing::TestWithParam<const char*> {};

TEST_P(MalformedRequest, IsRefused)
{
    EXPECT_FALSE(platform::decodeWindowRequest(QByteArray(GetParam())).has_value());
}

// From the "banner" row on, each request has a single defect: an unknown kind, a button that is a
// number, 1 in place of true, a number as text, a missing decline button, a label of false, a
// label of null. Each defect alone must be enough for a refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedRequest,
    testing::Values("", "[]", "not json", R"({"kind":"alert"})",
                    R"({"kind":"banner","messageText":"a","informativeText":"b","buttons":[],"activate":true})",
                    R"({"kind":"alert","messageText":"a","informativeText":"b","buttons":[1],"activate":true})",
                    R"({"kind":"alert","messageText":"a","informativeText":"b","buttons":[],"activate":1})",
                    R"({"kind":"alert","messageText":"a","informativeText":5,"buttons":[],"activate":true})",
                    R"({"kind":"question","messageText":"a","informativeText":"b","connectButton":"c"})",
                    R"({"kind":"question","messageText":"a","informativeText":"b","connectButton":"c",)"
                    R"("declineButton":"d","passwordLabel":false})",
                    R"({"kind":"question","messageText":"a","informativeText":"b","connectButton":"c",)"
                    R"("declineButton":"d","userNameLabel":null})"));

struct AlertAnswerCase {
    const char* bytes;
    // How many buttons the alert was given, the bound the decoder checks the index against.
    qsizetype buttons;
    AlertAnswer expected;
};

class AlertAnswerBytes : public testing::TestWithParam<AlertAnswerCase> {};

TEST_P(AlertAnswerBytes, NamesOnlyAButtonTheAlertHad)
{
    EXPECT_EQ(platform::decodeAlertAnswer(QByteArray(GetParam().bytes), GetParam().buttons), GetParam().expected);
}

// With two buttons the indexes 0 and 1 are valid and 2 is not. With none, 0 is still accepted and
// 1 is not, so an alert without buttons of its own counts as having one. Fractions, negative
// numbers and digits in quotes name no button.
INSTANTIATE_TEST_SUITE_P(
    Table, AlertAnswerBytes,
    testing::Values(AlertAnswerCase{R"({"button":0})", 0, {0}}, AlertAnswerCase{R"({"button":1})", 2, {1}},
                    AlertAnswerCase{R"({"button":2})", 2, {}}, AlertAnswerCase{R"({"button":1})", 0, {}},
                    AlertAnswerCase{R"({"button":-1})", 2, {}}, AlertAnswerCase{R"({"button":0.5})", 2, {}},
                    AlertAnswerCase{R"({"button":"0"})", 2, {}}, AlertAnswerCase{"{}", 2, {}},
                    // The program died before it answered.
                    AlertAnswerCase{"", 2, {}}, AlertAnswerCase{R"({"butt)", 2, {}}));

TEST(AlertAnswer, ArrivesAsSent)
{
    // The answer without a button has to survive as well. Two buttons are passed because index 1
    // would be out of range with fewer.
    for (const AlertAnswer& sent : {AlertAnswer{}, AlertAnswer{0}, AlertAnswer{1}})
        EXPECT_EQ(platform::decodeAlertAnswer(platform::encodeAlertAnswer(sent), 2), sent);
}

TEST(ConnectAnswer, ConnectsOnlyWhenSaidSo)
{
    // The space, the quote, the backslashes and the letter outside ASCII must come back unchanged,
    // or the login would use another password or account.
    const ConnectAnswer typed{ConnectAnswer::Choice::Connect, QStringLiteral("pä ss\"\\word"),
                              QStringLiteral("OFFICE\\zhang")};
    const ConnectAnswer roundTrip = platform::decodeConnectAnswer(platform::encodeConnectAnswer(typed));
    EXPECT_EQ(roundTrip.choice, ConnectAnswer::Choice::Connect);
    EXPECT_EQ(roundTrip.password, typed.password);
    EXPECT_EQ(roundTrip.userName, typed.userName);
    // A default ConnectAnswer means Decline, while bytes that cannot be decoded give NotShown;
    // code that reports a failure therefore has to set NotShown itself.
    EXPECT_EQ(platform::decodeConnectAnswer(platform::encodeConnectAnswer({})).choice, ConnectAnswer::Choice::Decline);
    EXPECT_EQ(
        platform::decodeConnectAnswer(platform::encodeConnectAnswer({ConnectAnswer::Choice::NotShown, {}, {}})).choice,
        ConnectAnswer::Choice::NotShown);
    // A program that died or said something else answered nothing: that is no one declining.
    for (const char* bytes : {"", "{}", R"({"choice":"connect"})", R"({"choice":"connect","password":7})",
                              R"({"choice":"connect","password":"","userName":1})",
                              R"({"choice":"Connect","password":""})", R"(["connect"])", R"({"choice":"Decline"})"}) {
        // A connect without a password field is refused too, even though an empty password is a
        // string like any other. The choice is compared with its case: "Connect" and "Decline" are
        // unknown words and give NotShown.
        EXPECT_EQ(platform::decodeConnectAnswer(QByteArray(bytes)).choice, ConnectAnswer::Choice::NotShown) << bytes;
    }
}

TEST(ActivationToken, NoteOfItsUseTravelsWithTheAnswerAndChangesNothingElse)
{
    const QByteArray connected =
        platform::encodeConnectAnswer({ConnectAnswer::Choice::Connect, QStringLiteral("pw"), QString()});
    // The note is added to bytes that are already encoded, so it works on both kinds of answer,
    // and both decoders have to tolerate the extra content.
    const QByteArray noted = platform::withActivationTokenUsed(connected);
    EXPECT_TRUE(platform::activationTokenUsed(noted));
    EXPECT_FALSE(platform::activationTokenUsed(connected));
    EXPECT_EQ(platform::decodeConnectAnswer(noted).password, QStringLiteral("pw"));
    EXPECT_EQ(platform::decodeAlertAnswer(platform::withActivationTokenUsed(platform::encodeAlertAnswer({1})), 2),
              AlertAnswer{1});
    // A program that died before it answered said nothing of the token either.
    EXPECT_FALSE(platform::activationTokenUsed(QByteArray()));
}

}  // namespace
