#pragma once
// The exit report: explains why the remote session ended.

// Returns for a normal end (silent codes); otherwise shows one notice and exits with status 1.
void reportSessionEnd(const char* codeText);
