#pragma once
// The pure core of fixedArgs(): the window height rule and the option list for a given screen and
// transfer folder, plus the transfer folder lookup it is built from.

#include "platform/platform.h"

#include <QString>
#include <QStringList>

#include <optional>

// Height of the 1280-wide client window: the largest even number not above 1280 x height / width;
// 800 when there is no screen.
int windowHeightFor(platform::ScreenSize screen);

// True when path can be named in the client's drive option, whose value is split at commas and
// whose argument travels as one line of the hand-off.
bool canNameDrive(const QString& path);

// The device pixels per point the size option counts in: the screen's, where it is a usable scale; 1
// otherwise.
double sizeScaleFor(platform::ScreenSize screen);

// The client's certificate option: any certificate without fingerprints, otherwise only those.
QString certificateOption(const QStringList& certificateFingerprints);

// The twelve fixed options for screen (with the desktop scale option after the size on a scaled screen),
// then the drive option when transferFolder is given.
QStringList fixedArgsFor(platform::ScreenSize screen, const std::optional<QString>& transferFolder,
                         const QStringList& certificateFingerprints = {});

// <downloads>/远程电脑传文件, created when absent; none when there is no Downloads folder, when
// something else stands there, when it cannot be created, or when its path cannot name a drive.
std::optional<QString> transferFolderIn(const std::optional<QString>& downloads);
