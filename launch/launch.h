#pragma once
// Starting the RDP client: fixed options, environment, settings file, hand-off, RDP files.

#include <QString>
#include <QStringList>

// The options every client start carries: window size, features, security, logging, transfer drive.
QStringList fixedArgs();

// Prepares the client's environment and settings file, hands it arguments through a pipe and
// replaces the process with it; shows the start-failure notice otherwise. Never returns.
[[noreturn]] void execWithArgs(const QStringList& arguments);

// Keeps a copy of the opened RDP file as last.rdp and starts the client on it. Never returns.
[[noreturn]] void openRdpFile(const QString& path);
