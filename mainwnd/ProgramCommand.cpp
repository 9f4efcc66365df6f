/*
 * Parses the program's own arguments in one pass. Before "--", options set the action; every other
 * argument, including a lone "-", is kept as an input in its original bytes. An unknown option
 * stops the parse with an Error, and ProgramUsage gives the text that Help prints.
 */
#include "mainwnd/ProgramCommand.h"

ProgramCommand ParseProgramCommand(const QList<QByteArray>& arguments) {
    ProgramCommand command;
    bool options = true;
    for (const QByteArray& argument : arguments) {
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "-h" || argument == "--help")) {
            // Help wins over Version in either order, because Version never replaces Help:
            // "--version -h" gives Help.
            command.action = ProgramCommand::Action::Help;
        } else if (options && argument == "--version") {
            if (command.action != ProgramCommand::Action::Help) {
                command.action = ProgramCommand::Action::Version;
            }
        } else if (options && argument.startsWith('-') && argument.size() > 1) {
            command.action = ProgramCommand::Action::Error;
            command.error = QStringLiteral("unknown option %1 (a file whose name starts with "
                                           "\"-\" goes after \"--\")")
                                .arg(QString::fromLocal8Bit(argument));
            // Parsing stops here, so the inputs gathered so far are returned along with the error
            // and later arguments are not read.
            return command;
        } else {
            command.inputs.push_back(argument);
        }
    }
    return command;
}

QString ProgramUsage() {
    return QStringLiteral(
        "Usage: kestrune-mp3-converter [OPTION]... [FILE|FOLDER]...\n"
        "Shows Kestrune MP3 Converter with the files added to its task list; a folder adds the\n"
        "supported files in it and in its subfolders. When the program is already open, its\n"
        "window takes the files and comes to the front.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "  --             end of options: every argument after it is a file or folder\n");
}
