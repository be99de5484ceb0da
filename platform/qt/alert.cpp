#include "platform/platform.h"
#include "platform/qt/desktop_style.h"
#include "platform/qt/notice_icon.h"
#include "platform/qt/notice_parts.h"
#include "platform/qt/qt_platform_choice.h"
#include "platform/qt/reading_width.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <cstdlib>

namespace platform {
namespace {

// Qt keeps references to argc and argv for the application's lifetime. Only the program name and the
// program's own platform choice are passed: nothing from a link may reach Qt's own command-line options.
int applicationArgumentCount = 1;
char applicationProgramName[] = "quenlark";
char platformOption[] = "-platform";
QByteArray platformPlugins;
char* applicationArguments[] = {applicationProgramName, nullptr, nullptr, nullptr};

bool activationRequested = false;

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
}

std::optional<QByteArray> environmentVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return QByteArray(value);
}

QStringList installedPlatformPlugins()
{
    return QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")).entryList(QDir::Files);
}

// Without any display, or without a plugin for it, no window can be shown, and the answer is that no
// button closed it.
PlatformChoice platformChoice()
{
    return choosePlatform({environmentVariable("DISPLAY"), environmentVariable("WAYLAND_DISPLAY"),
                           environmentVariable("QT_QPA_PLATFORM")},
                          installedPlatformPlugins());
}

QApplication* guiApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

void loadTranslations()
{
    // The platform's own button labels ("OK") follow the user's language.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

void showAsPlainText(QMessageBox& box)
{
    // QMessageBox guesses rich text from markup; a server's text must never become links or formatting.
    box.setTextFormat(Qt::PlainText);
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

void emphasiseHeading(QMessageBox& box)
{
    // The primary text reads as a headline above the rest, as desktop alerts show it.
    if (auto* heading = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
    }
}

void plainButtons(QMessageBox& box)
{
    // GNOME's buttons carry no icons; KDE's style puts its own on them.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (isKdeDesktop(desktop != nullptr ? QByteArray(desktop) : QByteArray()))
        return;
    for (QAbstractButton* button : box.buttons())
        button->setIcon(QIcon());
}

void readableWidth(QMessageBox& box)
{
    // The box is as wide as its widest part needs: a short notice on one line, a longer one at a width
    // that keeps its quoted terms whole.
    if (auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        text->setMinimumWidth(readingWidth(text->text(), text->font(), readableLineWidth(text->font())));
}

}  // namespace

void silenceDiagnostics()
{
    qInstallMessageHandler(dropMessage);
}

void ensureApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    silenceDiagnostics();
    // The application object lives until the process ends, right after the one window it shows.
    const PlatformChoice choice = platformChoice();
    if (choice.kind == PlatformChoiceKind::Plugins) {
        // An option rather than QT_QPA_PLATFORM, which the toolkit's own child processes would inherit.
        platformPlugins = choice.plugins;
        applicationArguments[1] = platformOption;
        applicationArguments[2] = platformPlugins.data();
        applicationArgumentCount = 3;
    }
    if (choice.kind != PlatformChoiceKind::NoWindows) {
        auto* application = new QApplication(applicationArgumentCount, applicationArguments);
        application->setApplicationDisplayName(QStringLiteral("远程电脑"));
        // The desktop matches the windows to quenlark.desktop, and so to its icon.
        application->setDesktopFileName(QStringLiteral("quenlark"));
        application->setWindowIcon(launcherIcon());
        application->setQuitOnLastWindowClosed(false);
        followDesktopStyle();
    } else {
        new QCoreApplication(applicationArgumentCount, applicationArguments);
    }
    loadTranslations();
}

void bringToFront()
{
    ensureApplication();
    activationRequested = true;
}

AlertAnswer runAlert(const QString& messageText, const QString& informativeText, const QStringList& buttons)
{
    ensureApplication();
    // Without a display no one can answer.
    if (guiApplication() == nullptr)
        return {};
    QMessageBox box;
    box.setWindowTitle(messageText);
    const NoticeParts parts = noticeParts(messageText, informativeText);
    box.setText(parts.primary);
    box.setInformativeText(parts.secondary);
    // A notice without buttons reports a failure; one with buttons asks the user to choose.
    dressNotice(box, buttons.isEmpty() ? QMessageBox::Warning : QMessageBox::Question);
    std::vector<QPushButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        added.push_back(box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!added.empty())
        box.setDefaultButton(added.front());
    else
        box.setStandardButtons(QMessageBox::Ok);
    plainButtons(box);
    showAsPlainText(box);
    emphasiseHeading(box);
    readableWidth(box);
    if (activationRequested) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.show();
        box.raise();
        box.activateWindow();
    }
    box.exec();
    // The box's own default button is the only way to close an alert without buttons.
    if (added.empty())
        return {0};
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (box.clickedButton() == added[i])
            return {static_cast<int>(i)};
    }
    return {};
}

}  // namespace platform
