#include "platform/platform.h"
#include "platform/qt/notice_icon.h"
#include "platform/qt/wrapping_label.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace platform {
namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    // Texts that come from a file must never turn into links or formatting, and may hold words
    // longer than the screen is wide.
    return new WrappingLabel(text, parent);
}

}  // namespace

ConnectAnswer askToConnect(const ConnectQuestion& question)
{
    ensureApplication();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return {};

    QDialog dialog;
    dialog.setWindowTitle(question.messageText);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    // A question with two answers, drawn as the two-button notices are.
    dialog.setWindowIcon(launcherIcon());
    auto* beside = new QHBoxLayout(&dialog);
    beside->addWidget(standardIconLabel(QMessageBox::Question, &dialog), 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout;
    beside->addLayout(layout);

    QLabel* heading = plainLabel(question.messageText, &dialog);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    layout->addWidget(plainLabel(question.informativeText, &dialog));

    QLineEdit* passwordField = nullptr;
    if (question.passwordLabel) {
        passwordField = new QLineEdit(&dialog);
        passwordField->setEchoMode(QLineEdit::Password);
        passwordField->setPlaceholderText(*question.passwordLabel);
        passwordField->setAccessibleName(*question.passwordLabel);
        layout->addWidget(passwordField);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* connectButton = new QPushButton(question.connectButton, &dialog);
    auto* declineButton = new QPushButton(question.declineButton, &dialog);
    buttons->addWidget(connectButton);
    buttons->addWidget(declineButton);
    layout->addLayout(buttons);

    // Declining is what a stray Return or Escape does; connecting takes a deliberate choice.
    connectButton->setAutoDefault(false);
    declineButton->setDefault(true);
    QObject::connect(connectButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(declineButton, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (passwordField != nullptr) {
        connectButton->setEnabled(false);
        QObject::connect(passwordField, &QLineEdit::textChanged, connectButton,
                         [connectButton](const QString& text) { connectButton->setEnabled(!text.isEmpty()); });
        passwordField->setFocus();
    } else {
        declineButton->setFocus();
    }

    // Never wider or taller than the screen leaves room for, so the account and both buttons show.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialog.setMaximumSize(screen->availableGeometry().size());

    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return {ConnectAnswer::Choice::Connect, passwordField != nullptr ? passwordField->text() : QString()};
}

}  // namespace platform
