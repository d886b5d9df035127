#pragma once

#include <QString>

namespace orvik::Diagnostics {

// Writes "[<tag>] <text>" and a line break to standard error in one write, so lines of several threads never
// mix, and flushes it. Tags are the short upper-case names the program's lines carry ("INBOX", "PET", ...).
void line(const char* tag, const QString& text);

// Writes text that already holds its own tags and line breaks (a developer mode's report) unchanged.
void write(const QString& text);

}  // namespace orvik::Diagnostics
