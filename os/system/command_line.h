// The process's command line as one text, the form the engine parses itself: the program path
// and the arguments joined by single blanks, an argument that is empty or holds a blank or a
// tab enclosed in double quotes (a double quote inside an argument is kept as it is).
//
// The program's entry records its arguments once at start, before other threads run; the text
// is then only read. Without that, the text is made from /proc/self/cmdline when first asked.
#pragma once

namespace os {

// Records the arguments of main().
void setCommandLine(int argc, const char* const* argv);
// Records a ready-made text (tests, or a program that builds its own).
void setCommandLineText(const char* text);
// The text; null when nothing was recorded and the system has none.
const char* getCommandLine();

}  // namespace os
