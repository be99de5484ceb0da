#pragma once
// The file road: from an RDP file the desktop opened with the launcher to a running client. Its steps, in
// order, are in rdpfile/rdp_file_road.cpp.

#include <QString>

// Reads the connection an RDP file names, asks the user, writes it into a copy of this start's own
// (and as last.rdp) and starts the client on that copy; a file that names no usable connection gives a
// notice. Never returns.
[[noreturn]] void openRdpFile(const QString& path);
