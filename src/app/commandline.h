#pragma once
// What the program was asked on its command line: print the usage or the
// version, or start and open files and folders. No widgets: it runs before
// the application object exists.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    enum class Action { Run, Help, Version, Error };

    // arguments: the whole command line, program name first. Relative paths
    // are taken against workingDir. Qt's own options (-platform, -style, …)
    // are passed over, they belong to the application object.
    static CommandLine parse(const QStringList& arguments, const QString& workingDir);

    // Paths sorted for opening: existing regular files with an accepted
    // suffix, existing folders, subtitle files (for the video playing),
    // playlist files (.m3u .m3u8 .pls), http(s) stream addresses, and one
    // line per path that cannot be opened. Used for the command line, drops
    // and paths another start hands over.
    struct Sorted
    {
        QStringList files;
        QStringList folders;
        QStringList subtitles;
        QStringList playlists;
        QStringList streams;
        QStringList problems;
    };
    // Whether a file name ends in a subtitle suffix (.srt .ass .ssa .vtt
    // .sub .idx, any letter case).
    static bool isSubtitleFile(const QString& fileName);
    static Sorted sortPaths(const QStringList& absolutePaths);

    Action action = Action::Run;
    // Exit status when the action is not Run (0 for help and version, 2 for
    // a wrong option).
    int exitCode = 0;
    // Text for standard output (help, version) or standard error (Error).
    QString output;
    // Run: every positional argument as a clean absolute path (an http or
    // https address as it was given), in order.
    QStringList paths;
};
