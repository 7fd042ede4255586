/*
 * Turns the program's arguments into an action and a list of paths, and sorts those paths by kind.
 * parse first drops the options QApplication handles, with their values, then lets
 * QCommandLineParser take -h, -v and --lang; help and version stop parsing with text to print, and
 * a parse error also sets exit code 2. The positional arguments become clean absolute paths
 * against the given working directory, with stream addresses kept as written. sortPaths splits
 * such a list into streams, folders, subtitles, playlists, media files and problem messages.
 */
#include "app/commandline.h"

#include "library/folderscan.h"
#include "library/playlistfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// Options QApplication takes itself; the first set carries a value.
const QSet<QString>& qtOptionsWithValue()
{
    // Written without "=", these take the next argument as their value, and parse drops that
    // argument too.
    static const QSet<QString> names = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                        "qwindowgeometry", "qwindowicon", "qwindowtitle", "style",
                                        "stylesheet", "session", "display", "geometry", "title", "name",
                                        "qmljsdebugger"};
    return names;
}
const QSet<QString>& qtFlags()
{
    // Flags with no value; only the flag itself is dropped.
    static const QSet<QString> names = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    return names;
}

// Name of a Qt option as written (-style or --style, with or without =value).
QString qtOptionName(const QString& arg)
{
    // Gives an empty name for non-options, "-" and "--", and no set holds an empty name;
    // "--style=fusion" and "-style" both give "style".
    if (!arg.startsWith('-') || arg == "-" || arg == "--") return {};
    QString name = arg.mid(arg.startsWith("--") ? 2 : 1);
    return name.section('=', 0, 0);
}

QString usageText(const QString& program)
{
    return CommandLine::tr("用法: %1 [选项] [文件|文件夹]...\n"
              "把文件加入当前显示的分类并播放第一个文件；文件夹按导入文件夹的方式导入。\n"
              "已有播放器在运行时，路径交给它打开。\n"
              "\n"
              "选项:\n"
              "  -h, --help     显示本帮助并退出\n"
              "  -v, --version  显示版本并退出\n"
              "  --lang en|zh   界面语言：en 英文，zh 中文（默认）\n")
        .arg(program);
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments, const QString& workingDir)
{
    CommandLine result;
    // The file name of the first argument, or a fixed name when there are no arguments.
    const QString program =
        arguments.isEmpty() ? QStringLiteral("quillmediaplayer") : QFileInfo(arguments.first()).fileName();

    // Keep Qt's own options away from the parser.
    QStringList own;
    // The parser skips the first entry as the program name, so it must stay first.
    own << (arguments.isEmpty() ? program : arguments.first());
    bool afterDashes = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (!afterDashes) {
            // After "--" nothing more is dropped; the "--" itself is kept so the parser treats the
            // rest as positional.
            if (arg == "--") afterDashes = true;
            const QString name = qtOptionName(arg);
            if (qtFlags().contains(name)) continue;
            if (qtOptionsWithValue().contains(name)) {
                // For "-style fusion" this skips "fusion"; when the option is last, i moves past
                // the end and the loop ends.
                if (!arg.contains('=')) ++i; // its value follows
                continue;
            }
        }
        own << arg;
    }

    QCommandLineParser parser;
    // Single-dash words are read as long options, so "-help" works like "--help".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"v", "version"});
    // The interface language; the application object reads it itself
    // (UiLanguage), it only has to be accepted here.
    const QCommandLineOption lang(QStringList{"lang"}, QString(), QStringLiteral("en|zh"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(lang);
    parser.addPositionalArgument("paths", QString(), "[FILE|FOLDER]...");

    // An unknown option or a missing --lang value ends here with the error and the usage text.
    if (!parser.parse(own)) {
        result.action = Action::Error;
        result.exitCode = 2;
        result.output = program + ": " + parser.errorText() + "\n" + usageText(program);
        return result;
    }
    // Help is tested before version, so with both given only help is printed.
    if (parser.isSet(help)) {
        result.action = Action::Help;
        result.output = usageText(program);
        return result;
    }
    if (parser.isSet(version)) {
        result.action = Action::Version;
        result.output = QStringLiteral("QuillMediaPlayer 1.0.0\n");
        return result;
    }

    // Relative paths resolve against workingDir, not the process's directory; an empty argument
    // stays empty so sortPaths reports it.
    const QDir base(workingDir);
    for (const QString& arg : parser.positionalArguments())
        result.paths << (arg.isEmpty()                          ? QString()
                         : playlistfile::isStreamAddress(arg) ? arg
                                                              : QDir::cleanPath(base.absoluteFilePath(arg)));
    return result;
}

CommandLine::Sorted CommandLine::sortPaths(const QStringList& absolutePaths)
{
    Sorted sorted;
    for (const QString& path : absolutePaths) {
        // Stream addresses skip every file check.
        if (playlistfile::isStreamAddress(path)) {
            sorted.streams << path;
            continue;
        }
        const QFileInfo info(path);
        // An empty, relative or missing path is a problem, not an error that stops the rest.
        if (path.isEmpty() || !info.isAbsolute() || !info.exists()) {
            sorted.problems << tr("找不到文件或文件夹: %1").arg(path);
        } else if (info.isDir()) {
            sorted.folders << QDir::cleanPath(path);
        } else if (info.isFile() && isSubtitleFile(info.fileName())) {
            sorted.subtitles << QDir::cleanPath(path);
        } else if (info.isFile() && playlistfile::isPlaylistFile(info.fileName())) {
            sorted.playlists << QDir::cleanPath(path);
        } else if (!info.isFile() || !hasMediaSuffix(info.fileName())) {
            sorted.problems << tr("不支持的文件类型: %1").arg(path);
        } else {
            sorted.files << QDir::cleanPath(path);
        }
    }
    return sorted;
}

bool CommandLine::isSubtitleFile(const QString& fileName)
{
    static const QStringList suffixes = {".srt", ".ass", ".ssa", ".vtt", ".sub", ".idx"};
    for (const QString& s : suffixes) {
        // The name must be longer than the suffix, so ".srt" alone is not a subtitle; "A.SRT" is,
        // since the test ignores case.
        if (fileName.size() > s.size() && fileName.endsWith(s, Qt::CaseInsensitive)) return true;
    }
    return false;
}
