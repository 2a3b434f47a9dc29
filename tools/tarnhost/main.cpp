// tarnhost: a small host program for the spatial index plugin. It loads the
// plugin the way the CAD host does and serves an index a drawing.
//
//   tarnhost info [PLUGIN]
//   tarnhost run [--input FILE] [--svg FILE] [--queries N] [--plugin FILE]
//
// Exit codes: 0 ok, 1 runtime error, 2 bad usage.

#include "CsvDrawing.h"
#include "Drawing.h"
#include "Format.h"
#include "PluginHost.h"
#include "Progress.h"
#include "TreeSvg.h"
#include "Utf8Locale.h"
#include "Workload.h"

#include "host/ZPluginInterface.h"
#include "index/ZSpatialIndexProDiagnostics.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>
#include <memory>

using namespace tarnhost;

namespace {

enum ExitCode { ExitOk = 0, ExitRuntimeError = 1, ExitBadUsage = 2 };

constexpr std::uint64_t badLinesListed = 50;

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

int badUsage(const QString& message, const QString& command = QString()) {
    err() << "tarnhost: " << message << "\n"
          << "Try 'tarnhost " << (command.isEmpty() ? QString() : command + ' ') << "--help'.\n";
    err().flush();
    return ExitBadUsage;
}

int runtimeError(const QString& message) {
    out().flush();
    err() << "tarnhost: " << message << "\n";
    err().flush();
    return ExitRuntimeError;
}

const QString generalDescription = QStringLiteral(
    "A small host for the TARN spatial index plugin: loads the plugin the way the\n"
    "CAD host does and serves an index a drawing.\n"
    "\n"
    "Commands:\n"
    "  info [PLUGIN]  read the plugin's metadata, load it, call init() and print\n"
    "                 its plugin information\n"
    "  run            fill an index from a drawing, run window picks, contained\n"
    "                 selections and nearest queries, remove and re-add a share\n"
    "                 of the entries, and report on the tree and each phase\n"
    "\n"
    "'tarnhost COMMAND --help' lists a command's options.\n"
    "Exit codes: 0 ok, 1 runtime error, 2 bad usage.");

// Checks the parsed command line against the command's positional arguments.
bool parseCommandLine(QCommandLineParser& parser, const QStringList& arguments, const QString& command,
                      int maxPositional, int& exitCode) {
    if (!parser.parse(arguments)) {
        exitCode = badUsage(parser.errorText(), command);
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out() << parser.helpText();
        exitCode = ExitOk;
        return false;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > maxPositional) {
        exitCode = badUsage(QStringLiteral("unexpected argument '%1'").arg(positional.at(maxPositional)), command);
        return false;
    }
    return true;
}

// text broken into lines of at most width columns at spaces, lines after the
// first indented by indent columns.
QString wrapped(const QString& text, int indent, int width) {
    QString result;
    int column = indent;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (column > indent && column + 1 + word.size() > width) {
            result += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            column = indent;
        } else if (column > indent) {
            result += QLatin1Char(' ');
            ++column;
        }
        result += word;
        column += int(word.size());
    }
    return result;
}

bool loadPlugin(const QString& requested, LoadedPlugin& plugin, QString& file, PluginMetadata& metadata,
                QString& error) {
    return locatePlugin(requested, file, error) && readPluginMetadata(file, metadata, error) &&
           plugin.load(file, error);
}

int info(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reads the plugin's metadata without loading it (IID, class name), then loads it\n"
        "as the host does (QPluginLoader, cast to ZPluginInterface), calls init() and\n"
        "prints the plugin information."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("info"), QStringLiteral("The command."), QStringLiteral("info"));
    parser.addPositionalArgument(QStringLiteral("PLUGIN"),
                                 QStringLiteral("The plugin file. Default: the first that exists of\n%1.")
                                     .arg(defaultPluginCandidates().join(QStringLiteral(",\n"))),
                                 QStringLiteral("[PLUGIN]"));
    int exitCode = ExitOk;
    if (!parseCommandLine(parser, arguments, QStringLiteral("info"), 2, exitCode))
        return exitCode;

    const QStringList positional = parser.positionalArguments();
    QString file, error;
    if (!locatePlugin(positional.value(1), file, error))
        return runtimeError(error);
    PluginMetadata metadata;
    if (!readPluginMetadata(file, metadata, error))
        return runtimeError(error);
    out() << "plugin file   " << file << "\n"
          << "metadata      read without loading the library\n"
          << "  IID         " << metadata.iid << "\n"
          << "  class name  " << metadata.className << "\n"
          << "  built with  Qt " << metadata.qtVersion << (metadata.debug ? ", debug" : ", release") << "\n";
    out().flush();

    LoadedPlugin plugin;
    if (!plugin.load(file, error))
        return runtimeError(error);
    out() << "loaded        QPluginLoader instance " << plugin.objectClassName()
          << ", cast to ZPluginInterface (" << ZPluginInterface_iid << "), init() returned true\n"
          << "plugin information\n";
    const ZPluginInfo& pluginInfo = plugin.info();
    for (const QString& key : pluginInfo.keys())
        out() << "  " << QStringLiteral("%1").arg(key, -12) << wrapped(pluginInfo.value(key).toString(), 14, 88) << "\n";
    out().flush();
    return ExitOk;
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Loads the plugin, creates a ZSpatialIndexPro through create() on an instance,\n"
            "fills it from a drawing, runs window picks, contained selections and nearest\n"
            "queries, removes every 10th entry and adds it again, and reports the entries,\n"
            "the tree's height, nodes per level, fill and bytes, and each phase's time and\n"
            "rate. Without --input it serves a built-in floor plan of about 200,000 entities.\n"
            "\n") +
        wrapped(QStringLiteral("Numbers in the --input file: ") + QString::fromLatin1(csvNumberRule), 0, 80));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("run"), QStringLiteral("The command."), QStringLiteral("run"));
    const QCommandLineOption inputOption(
        QStringLiteral("input"),
        QStringLiteral("CSV drawing, one entry a line: id,pos,x1,y1,x2,y2 ('#' comments and blank "
                       "lines allowed, a leading UTF-8 byte-order mark skipped; bad lines are reported "
                       "and skipped)."),
        QStringLiteral("FILE"));
    const QCommandLineOption svgOption(QStringLiteral("svg"),
                                       QStringLiteral("Write a picture of the tree after filling to FILE."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption queriesOption(
        QStringLiteral("queries"),
        QStringLiteral("Window picks and contained selections to run, N each (default 1000); "
                       "nearest queries: N / 100, at least 1 unless N is 0."),
        QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption pluginOption(QStringLiteral("plugin"),
                                          QStringLiteral("The plugin file (default as for 'tarnhost info')."),
                                          QStringLiteral("FILE"));
    parser.addOptions({inputOption, svgOption, queriesOption, pluginOption});
    int exitCode = ExitOk;
    if (!parseCommandLine(parser, arguments, QStringLiteral("run"), 1, exitCode))
        return exitCode;

    bool ok = false;
    const QString queriesText = parser.value(queriesOption);
    const qulonglong queries = queriesText.toULongLong(&ok);
    if (!ok || queries > 100000000ull)
        return badUsage(QStringLiteral("--queries expects a whole number from 0 to 100000000, not '%1'").arg(queriesText),
                        QStringLiteral("run"));
    for (const QCommandLineOption* option : {&inputOption, &svgOption, &pluginOption}) {
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            return badUsage(QStringLiteral("--%1 expects a file name").arg(option->names().first()),
                            QStringLiteral("run"));
    }

    LoadedPlugin plugin;
    QString pluginFile, error;
    PluginMetadata metadata;
    if (!loadPlugin(parser.value(pluginOption), plugin, pluginFile, metadata, error))
        return runtimeError(error);

    // The drawing: the file's lines, or the built-in sheet.
    Drawing drawing;
    Phase readPhase;
    QElapsedTimer clock;
    clock.start();
    if (parser.isSet(inputOption)) {
        const QString input = parser.value(inputOption);
        readPhase.name = QStringLiteral("read file");
        std::uint64_t listed = 0;
        const auto report = [&](const QString& file, qint64 line, const QString& reason) {
            if (listed < badLinesListed)
                err() << "tarnhost: " << file << ':' << line << ": " << reason << " (line skipped)\n";
            else if (listed == badLinesListed)
                err() << "tarnhost: " << file << ": further bad lines are skipped and counted, not listed\n";
            ++listed;
        };
        const bool read = readCsvDrawing(input, drawing, error, report);
        err().flush();
        if (!read)
            return runtimeError(error);
        if (drawing.entries.empty())
            return runtimeError(QStringLiteral("%1 holds no entries (%2 skipped)")
                                    .arg(input, counted(drawing.skippedLines, QStringLiteral("bad line"))));
    } else {
        readPhase.name = QStringLiteral("make drawing");
        drawing = builtInDrawing();
    }
    readPhase.seconds = double(clock.nsecsElapsed()) * 1e-9;
    readPhase.items = drawing.entries.size();

    // The host makes one index itself and asks it for the working one.
    ZSpatialIndexPro prototype;
    std::unique_ptr<ZSpatialIndex> index(prototype.create());
    const ZSpatialIndexPro* working = dynamic_cast<const ZSpatialIndexPro*>(index.get());
    if (!working)
        return runtimeError(QStringLiteral("create() did not return a ZSpatialIndexPro"));

    out() << "plugin       " << pluginFile << " (" << metadata.className << ", "
          << plugin.info().value(QStringLiteral("ID")).toString() << ' '
          << plugin.info().value(QStringLiteral("Version")).toString() << ")\n"
          << "index        ZSpatialIndexPro, made by create() on an instance the host constructed\n"
          << "drawing      " << drawing.name << ": " << counted(drawing.entityCount, QStringLiteral("entity"), QStringLiteral("entities"))
          << " in " << counted(drawing.entries.size(), QStringLiteral("entry"), QStringLiteral("entries"));
    if (parser.isSet(inputOption))
        out() << ", " << counted(drawing.skippedLines, QStringLiteral("bad line")) << " skipped";
    out() << "\n\n";
    out().flush();

    WorkloadOptions options;
    options.queries = queries;
    options.nearestQueries = queries == 0 ? 0 : std::max<std::uint64_t>(1, queries / 100);
    QString afterFill, svgLine;
    bool svgWritten = true;
    const auto onFilled = [&]() {
        QTextStream text(&afterFill);
        printTreeStatistics(text, *working);
        if (!parser.isSet(svgOption))
            return;
        SvgSummary summary;
        const QString title = QStringLiteral("R-tree after filling: %1").arg(drawing.name);
        svgWritten = writeTreeSvg(working->spatialTree(), title, parser.value(svgOption), SvgLimits(), summary, error);
        if (!svgWritten)
            return;
        svgLine = QStringLiteral("svg          %1: levels %2 to %3 drawn (%4 of %5 nodes), %6 of %7 entries%8\n")
                      .arg(parser.value(svgOption))
                      .arg(summary.topLevel)
                      .arg(summary.lowestDrawnLevel)
                      .arg(groupedNumber(summary.nodesDrawn), groupedNumber(summary.nodeCount),
                           groupedNumber(summary.entriesDrawn), groupedNumber(summary.entryCount),
                           summary.entryStride > 1 ? QStringLiteral(" (every %1)").arg(ordinal(summary.entryStride))
                                                   : QString());
    };

    Progress progress;
    std::vector<Phase> phases{readPhase};
    const bool done = runWorkload(*index, drawing, options, progress, onFilled, phases, error);
    printPhases(out(), phases);
    if (!done)
        return runtimeError(error);
    if (!svgWritten)
        return runtimeError(error);

    out() << "\ntree after filling\n" << afterFill;
    const std::string problem = working->spatialTree().checkInvariants();
    out() << "\ntree after removing and re-adding\n";
    printTreeStatistics(out(), *working);
    out() << "  check        " << (problem.empty() ? QStringLiteral("every invariant holds") : QString::fromStdString(problem))
          << "\n";
    if (!svgLine.isEmpty())
        out() << '\n' << svgLine;
    out().flush();
    if (!problem.empty())
        return runtimeError(QStringLiteral("the tree is broken: %1").arg(QString::fromStdString(problem)));
    if (working->itemCount() != drawing.entries.size())
        return runtimeError(QStringLiteral("the index holds %1 entries, %2 were added")
                                .arg(groupedNumber(working->itemCount()), groupedNumber(drawing.entries.size())));
    return ExitOk;
}

} // namespace

int main(int argc, char* argv[]) {
    useUtf8CharacterType();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnhost"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNHOST_VERSION));

    const QStringList arguments = QCoreApplication::arguments();
    const QString command = arguments.value(1);
    if (command == QLatin1String("info"))
        return info(arguments);
    if (command == QLatin1String("run"))
        return run(arguments);

    QCommandLineParser parser;
    parser.setApplicationDescription(generalDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("info or run."),
                                 QStringLiteral("command [options]"));
    if (!parser.parse(arguments))
        return badUsage(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        out() << parser.helpText();
        return ExitOk;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out() << "tarnhost " << TARNHOST_VERSION << "\n";
        return ExitOk;
    }
    if (command.isEmpty())
        return badUsage(QStringLiteral("no command given; the commands are info and run"));
    return badUsage(QStringLiteral("unknown command '%1'; the commands are info and run").arg(command));
}
