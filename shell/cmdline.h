// The desktop program's command line: KINETA [--help | --version] [--] [FILE...]. Qt takes
// its own options (-platform, -style, ...) before the files are read.
#pragma once

#include <QStringList>

// --help / -h and --version print to standard output: the exit code (0), or -1 when
// neither is given and the program starts.
int earlyOption(int argc, char** argv);
// The files among the arguments left after Qt's (the program name first). An unknown
// option is reported on standard error and gives false.
bool fileArguments(const QStringList& arguments, QStringList& files);
// The text --help prints.
const char* usageText();
