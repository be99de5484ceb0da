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

#include <algorithm>

namespace platform {
namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    // Texts that come from a file must never turn into links or formatting, and may hold words
    // longer than the screen is wide.
    return new WrappingLabel(text, parent);
}

// A field named by its label, for the eye as placeholder and for a screen reader as its name; none
// without a label.
QLineEdit* textField(const std::optional<QString>& label, QLineEdit::EchoMode echo, QWidget* parent)
{
    if (!label)
        return nullptr;
    auto* field = new QLineEdit(parent);
    field->setEchoMode(echo);
    field->setPlaceholderText(*label);
    field->setAccessibleName(*label);
    return field;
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

    QLineEdit* userNameField = textField(question.userNameLabel, QLineEdit::Normal, &dialog);
    QLineEdit* passwordField = textField(question.passwordLabel, QLineEdit::Password, &dialog);
    QList<QLineEdit*> fields;
    for (QLineEdit* field : {userNameField, passwordField}) {
        if (field != nullptr) {
            layout->addWidget(field);
            fields.append(field);
        }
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
    if (!fields.isEmpty()) {
        connectButton->setEnabled(false);
        const auto allFilled = [connectButton, fields] {
            connectButton->setEnabled(std::all_of(fields.begin(), fields.end(),
                                                  [](const QLineEdit* field) { return !field->text().isEmpty(); }));
        };
        for (QLineEdit* field : fields)
            QObject::connect(field, &QLineEdit::textChanged, connectButton, allFilled);
        fields.first()->setFocus();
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
    const auto typed = [](const QLineEdit* field) { return field != nullptr ? field->text() : QString(); };
    return {ConnectAnswer::Choice::Connect, typed(passwordField), typed(userNameField)};
}

}  // namespace platform
