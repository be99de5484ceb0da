#include "platform/platform.h"
#include "platform/qt/notice_icon.h"
#include "platform/qt/wrapping_label.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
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

// A field with a visible label beside it, which also names it for a screen reader; none without a label.
QLineEdit* textField(const std::optional<QString>& label, QLineEdit::EchoMode echo, QFormLayout* form, QWidget* parent)
{
    if (!label)
        return nullptr;
    auto* field = new QLineEdit(parent);
    field->setEchoMode(echo);
    field->setAccessibleName(*label);
    auto* name = new QLabel(*label, parent);
    name->setTextFormat(Qt::PlainText);
    name->setBuddy(field);
    form->addRow(name, field);
    return field;
}

}  // namespace

ConnectAnswer askToConnect(const ConnectQuestion& question)
{
    ensureApplication();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return {ConnectAnswer::Choice::NotShown, {}, {}};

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

    auto* form = new QFormLayout;
    QLineEdit* userNameField = textField(question.userNameLabel, QLineEdit::Normal, form, &dialog);
    QLineEdit* passwordField = textField(question.passwordLabel, QLineEdit::Password, form, &dialog);
    QList<QLineEdit*> fields;
    for (QLineEdit* field : {userNameField, passwordField}) {
        if (field != nullptr)
            fields.append(field);
    }
    if (!fields.isEmpty())
        layout->addLayout(form);
    else
        delete form;

    // The roles place the buttons in the desktop's own order, as the notices' buttons are.
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* connectButton = buttons->addButton(question.connectButton, QDialogButtonBox::AcceptRole);
    QPushButton* declineButton = buttons->addButton(question.declineButton, QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // Escape always declines. With fields, Return connects once every one is filled and does nothing
    // before (the dialog ignores Return while its default button is disabled), as a desktop's password
    // dialogs do. Without fields nothing was typed to confirm, so a stray Return declines. A button
    // reached with Tab takes Return while it has the focus.
    if (!fields.isEmpty()) {
        connectButton->setDefault(true);
        connectButton->setEnabled(false);
        const auto allFilled = [connectButton, fields] {
            connectButton->setEnabled(std::all_of(fields.begin(), fields.end(),
                                                  [](const QLineEdit* field) { return !field->text().isEmpty(); }));
        };
        for (QLineEdit* field : fields)
            QObject::connect(field, &QLineEdit::textChanged, connectButton, allFilled);
        fields.first()->setFocus();
    } else {
        declineButton->setDefault(true);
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
