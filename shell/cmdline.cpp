/*
 * Reads the command line in two passes. The first looks at the raw arguments before a QApplication
 * exists, so help and version need no display; the second takes what Qt has left and sorts files
 * from unknown options.
 */
#include "shell/cmdline.h"

#include <cstdio>
#include <cstring>

const char* usageText()
{
    return "Usage: KINETA [OPTION]... [FILE]...\n"
           "Kineta Workshop, a workbench for cellular automata.\n"
           "Each FILE is opened as the Load command of its kind would, in the order given:\n"
           "  .jc   rule or experiment      .jcp, .bmp  pattern\n"
           "  .jcc  colour palette          .jco        user evaluator\n"
           "  .mid  sound track\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "      --         the arguments after it are files, even if they begin with '-'\n";
}

int earlyOption(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // What follows "--" is a file name, so a file called --help is not taken for the option.
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usageText(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("KINETA (Kineta Workshop) %s\n", KINETA_VERSION);
            return 0;
        }
    }
    return -1;
}

bool fileArguments(const QStringList& arguments, QStringList& files)
{
    bool options = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (options && a == QLatin1String("--")) {
            options = false;
            continue;
        }
        // A lone "-" is one character long and passes as a file name, while "-x" is refused. Names
        // already appended stay in files when this returns false.
        if (options && a.startsWith(u'-') && a.size() > 1) {
            std::fprintf(stderr, "KINETA: unknown option %s (try KINETA --help)\n", qPrintable(a));
            return false;
        }
        files.append(a);
    }
    return true;
}
