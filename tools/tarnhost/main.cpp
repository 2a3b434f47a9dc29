// tarnhost: a small host program for the spatial index plugin. It loads the
// plugin the way the CAD host does and serves an index a drawing.
//
//   tarnhost info [PLUGIN]
//   tarnhost run [--input FILE] [--svg FILE] [--queries N] [--pack] [--plugin FILE]
//
// Exit codes: 0 ok, 1 runtime error, 2 bad usage.

#include "CsvDrawing.h"
#include "Drawing.h"
#include "Format.h"
#include "InputStream.h"
#include "OutputFile.h"
#include "PluginHost.h"
#include "Progress.h"
#include "SafeText.h"
#include "StandardStream.h"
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
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnhost;

namespace {

enum ExitCode { ExitOk = 0, ExitRuntimeError = 1, ExitBadUsage = 2 };

constexpr std::uint64_t badLinesListed = 50;
constexpr std::uint64_t maxQueries = 100000000;

StandardStream& standardOutput() {
    static StandardStream stream(STDOUT_FILENO, QStringLiteral("standard output"));
    return stream;
}

StandardStream& standardError() {
    static StandardStream stream(STDERR_FILENO, QStringLiteral("standard error"));
    return stream;
}

QTextStream& err() {
    static QTextStream stream(&standardError());
    return stream;
}

// Set when standard output carries the picture: the report then goes to standard error.
bool reportOnStandardError = false;

// The report, and what the commands print for the user to read.
QTextStream& out() {
    static QTextStream stream(&standardOutput());
    return reportOnStandardError ? err() : stream;
}

// The exit code once everything printed is written: a write to standard
// output or standard error that failed makes a success a runtime error,
// said on standard error while it works.
int flushedExitCode(int exitCode) {
    out().flush();
    err().flush();
    std::fflush(stderr); // the progress bar's stream
    if (!standardOutput().failed() && !standardError().failed() && !std::ferror(stderr))
        return exitCode;
    if (standardOutput().failed()) {
        err() << "tarnhost: " << standardOutput().failure() << "\n";
        err().flush();
    }
    return exitCode == ExitOk ? ExitRuntimeError : exitCode;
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

const QString generalDescription =
    QStringLiteral("A small host for the TARN spatial index plugin: loads the plugin the way the\n"
                   "CAD host does and serves an index a drawing.\n"
                   "\n"
                   "Commands:\n"
                   "  info [PLUGIN]  read the plugin's metadata, load it, call init() and print\n"
                   "                 its plugin information\n"
                   "  run            fill an index from a drawing, run window picks, contained\n"
                   "                 selections and nearest queries, remove and re-add a share\n"
                   "                 of the entries, pack the index and query it again, and\n"
                   "                 report on the tree and each phase\n"
                   "\n"
                   "'tarnhost COMMAND --help' lists a command's options.\n"
                   "Exit codes: 0 ok, 1 runtime error, 2 bad usage.");

// The first unknown option of a failed parse as it was typed: "--bogus",
// "-x", or a letter of a group of short options, "-x" in "-vx".
QString unknownOptionAsTyped(const QStringList& arguments, const QString& name) {
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QLatin1String("--"))
            break;
        if (argument.startsWith(QLatin1String("--"))) {
            const QString typed = argument.section(QLatin1Char('='), 0, 0);
            if (typed.mid(2) == name)
                return QStringLiteral("'%1'").arg(escapedText(typed));
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            if (argument.mid(1) == name)
                return QStringLiteral("'%1'").arg(escapedText(argument));
            if (name.size() == 1 && argument.mid(1).contains(name))
                return QStringLiteral("'-%1' in '%2'")
                    .arg(escapedText(name), escapedText(argument));
        }
    }
    return QStringLiteral("'%1'").arg(escapedText(name));
}

// Why parser could not parse arguments, an unknown option named as typed.
QString parseError(const QCommandLineParser& parser, const QStringList& arguments) {
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return parser.errorText();
    return QStringLiteral("unknown option %1")
        .arg(unknownOptionAsTyped(arguments, unknown.first()));
}

// --help, -h or --help-all, which addHelpOption() lists: tarnhost has no generic Qt
// options, so --help-all shows the same help.
bool helpAsked(const QCommandLineParser& parser) {
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
}

// Checks the parsed command line against the command's positional arguments.
bool parseCommandLine(QCommandLineParser& parser, const QStringList& arguments,
                      const QString& command, int maxPositional, int& exitCode) {
    if (!parser.parse(arguments)) {
        exitCode = badUsage(parseError(parser, arguments), command);
        return false;
    }
    if (helpAsked(parser)) {
        out() << parser.helpText();
        exitCode = ExitOk;
        return false;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > maxPositional) {
        exitCode = badUsage(QStringLiteral("unexpected argument '%1'")
                                .arg(escapedText(positional.at(maxPositional))),
                            command);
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

bool loadPlugin(const QString& requested, LoadedPlugin& plugin, QString& file,
                PluginMetadata& metadata, QString& error) {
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
    parser.addPositionalArgument(QStringLiteral("info"), QStringLiteral("The command."),
                                 QStringLiteral("info"));
    parser.addPositionalArgument(
        QStringLiteral("PLUGIN"),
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
          << "  built with  Qt " << metadata.qtVersion << (metadata.debug ? ", debug" : ", release")
          << "\n";
    out().flush();

    LoadedPlugin plugin;
    if (!plugin.load(file, error))
        return runtimeError(error);
    out() << "loaded        QPluginLoader instance " << plugin.objectClassName()
          << ", cast to ZPluginInterface (" << ZPluginInterface_iid << "), init() returned true\n"
          << "plugin information\n";
    const ZPluginInfo& pluginInfo = plugin.info();
    for (const QString& key : pluginInfo.keys())
        out() << "  " << QStringLiteral("%1").arg(key, -12)
              << wrapped(pluginInfo.value(key).toString(), 14, 88) << "\n";
    out().flush();
    return ExitOk;
}

// The rest of run's help: how files are read and written, the limits, the
// number rule and how messages show text.
QString runDetails() {
    const SvgLimits svg;
    const QString text[] = {
        QStringLiteral(
            "Input: --input is read once, from start to end, line by line, with memory for "
            "the entries and one line. A FIFO that no program has opened for writing makes "
            "tarnhost wait, as cat does. A directory, a block device, a socket, an "
            "unreadable file and a file in UTF-16 are refused, and reading stops on binary "
            "or endless input. A standard output that is the input file is refused, as cat "
            "refuses it. When most lines were bad, the end of the report says so."),
        QStringLiteral(
            "Output: --svg is checked before the input is read. A regular file (or a new "
            "path) is written to a temporary file beside it, renamed over it when complete, "
            "keeping its permissions, ACL and extended attributes; "
            "a character device (such as /dev/null) or a FIFO is written into, never "
            "replaced, and a FIFO that no program reads makes tarnhost wait; - is standard "
            "output, and the report then goes to standard error. Refused: the input file "
            "under any name, a file the user could not write (as a shell redirection would "
            "refuse it), a file in a folder the user could not write (it cannot be replaced "
            "whole there), a file whose ACL or extended attributes cannot be kept, another "
            "user's file in a sticky folder, a symbolic link that "
            "another user owns in a sticky folder open to all (the kernel's "
            "protected_symlinks rule, whatever the system's setting), a directory, a block "
            "device and a socket. A failed write, of the picture or of the report, is "
            "reported with the system's reason, exit 1, and no temporary file is left "
            "behind, nor on SIGINT, SIGTERM or SIGHUP."),
        QStringLiteral(
            "Limits: --queries at most %1. An input line at most %2 bytes; a longer one is "
            "reported and skipped. The first %3 bad lines are listed, the others counted. "
            "Reading stops at the %8th NUL byte (binary data), at a line of more than %9 bytes "
            "(no end in sight) and after %10 bad lines before the first entry. A "
            "field quoted in a message is cut to %4 characters and \"%5\". The picture draws "
            "whole levels from the root down while they hold at most %6 nodes together, and "
            "at most %7 entries (every k-th).")
            .arg(groupedNumber(maxQueries), groupedNumber(std::uint64_t(csvMaxLineLength)),
                 groupedNumber(badLinesListed), groupedNumber(std::uint64_t(csvEchoLimit)),
                 QString(QChar(0x2026)), groupedNumber(svg.maxNodes), groupedNumber(svg.maxEntries),
                 groupedNumber(std::uint64_t(csvMaxNulBytes + 1)),
                 groupedNumber(std::uint64_t(csvEndlessLineLength)),
                 groupedNumber(csvMaxBadLinesFirst)),
        QStringLiteral("Numbers in the --input file: ") + QString::fromLatin1(csvNumberRule),
        QString::fromLatin1(escapeRule)};
    QStringList paragraphs;
    for (const QString& paragraph : text)
        paragraphs << wrapped(paragraph, 0, 80);
    return paragraphs.join(QStringLiteral("\n\n"));
}

// What 'tarnhost run' is asked to do; a file name is empty when its option is not given.
struct RunRequest {
    QString input;  // the CSV drawing; empty: the built-in floor plan
    QString svg;    // the picture of the tree after filling
    QString plugin; // empty: the default candidates
    std::uint64_t queries = 1000;
    bool pack = false; // fill with one load() instead of one addition an entry
};

// Reads run's command line into request. False when the program ends here,
// with exitCode ExitOk after --help and ExitBadUsage for a bad command line.
bool parseRunRequest(const QStringList& arguments, RunRequest& request, int& exitCode) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Loads the plugin, creates a ZSpatialIndexPro through create() on an instance,\n"
            "fills it from a drawing, runs window picks, contained selections, nearest and\n"
            "10-nearest queries, removes every 10th entry and adds it again, packs the index\n"
            "and runs the queries again, and reports the entries, the tree's height, nodes\n"
            "per level, fill and bytes after filling, after the changes and after packing,\n"
            "and each phase's time and rate. Without --input it serves a built-in floor plan\n"
            "of about 200,000 entities.\n"
            "\n") +
        runDetails());
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("run"), QStringLiteral("The command."),
                                 QStringLiteral("run"));
    const QCommandLineOption inputOption(
        QStringLiteral("input"),
        QStringLiteral(
            "CSV drawing in UTF-8, one entry a line: id,pos,x1,y1,x2,y2 ('#' comments, "
            "blank lines and a header line id,pos,x1,y1,x2,y2 allowed, a leading UTF-8 "
            "byte-order mark skipped; bad lines are reported and skipped). A regular file, a "
            "FIFO, /dev/stdin or - (standard input), read as a stream."),
        QStringLiteral("FILE"));
    const QCommandLineOption svgOption(
        QStringLiteral("svg"),
        QStringLiteral("Write a picture of the tree after filling to FILE: a regular file or "
                       "a new path, a character device or a FIFO; - for standard output."),
        QStringLiteral("FILE"));
    const QCommandLineOption queriesOption(
        QStringLiteral("queries"),
        QStringLiteral("Window picks, contained selections and 10-nearest queries to run, N "
                       "each, 0 to %1 (default 1000); nearest queries: N / 100, at least 1 "
                       "unless N is 0.")
            .arg(groupedNumber(maxQueries)),
        QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption pluginOption(
        QStringLiteral("plugin"),
        QStringLiteral("The plugin file (default as for 'tarnhost info')."),
        QStringLiteral("FILE"));
    const QCommandLineOption packOption(
        QStringLiteral("pack"),
        QStringLiteral("Fill the index with one load() of the whole drawing (a packed tree) "
                       "instead of one addition an entry."));
    parser.addOptions({inputOption, svgOption, queriesOption, packOption, pluginOption});
    if (!parseCommandLine(parser, arguments, QStringLiteral("run"), 1, exitCode))
        return false;

    // One rule for every option: given twice, the second is not silently taken.
    for (const QCommandLineOption* option :
         {&inputOption, &svgOption, &queriesOption, &packOption, &pluginOption}) {
        if (parser.optionNames().count(option->names().first()) > 1) {
            exitCode = badUsage(QStringLiteral("--%1 is given more than once; tarnhost takes one")
                                    .arg(option->names().first()),
                                QStringLiteral("run"));
            return false;
        }
    }
    bool ok = false;
    const QString queriesText = parser.value(queriesOption);
    request.queries = queriesText.toULongLong(&ok);
    if (!ok || request.queries > maxQueries) {
        exitCode =
            badUsage(QStringLiteral("--queries expects a whole number from 0 to %1, not '%2'")
                         .arg(maxQueries)
                         .arg(escapedText(queriesText)),
                     QStringLiteral("run"));
        return false;
    }
    for (const QCommandLineOption* option : {&inputOption, &svgOption, &pluginOption}) {
        if (parser.isSet(*option) && parser.value(*option).isEmpty()) {
            exitCode =
                badUsage(QStringLiteral("--%1 expects a file name").arg(option->names().first()),
                         QStringLiteral("run"));
            return false;
        }
    }
    request.input = parser.value(inputOption);
    request.svg = parser.value(svgOption);
    request.plugin = parser.value(pluginOption);
    request.pack = parser.isSet(packOption);
    return true;
}

// The drawing, timed as the run's first phase: the input file's lines (bad
// ones listed on stderr, the first badLinesListed of them), or the built-in
// floor plan. False with error when the file cannot be read or holds no entry.
bool readDrawing(const QString& input, Drawing& drawing, Phase& phase, Progress& progress,
                 QString& error) {
    QElapsedTimer clock;
    clock.start();
    if (input.isEmpty()) {
        phase.name = QStringLiteral("make drawing");
        progress.startBusy(phase.name);
        drawing = builtInDrawing();
        progress.finish();
    } else {
        phase.name = QStringLiteral("read file");
        std::uint64_t listed = 0;
        const auto report = [&](const QString& file, qint64 line, const QString& reason) {
            if (listed < badLinesListed)
                err() << "tarnhost: " << file << ':' << line << ": " << reason
                      << " (line skipped)\n";
            else if (listed == badLinesListed)
                err() << "tarnhost: " << file
                      << ": further bad lines are skipped and counted, not listed\n";
            ++listed;
        };
        const bool read = readCsvDrawing(input, drawing, error, report, &progress);
        err().flush();
        if (!read)
            return false;
        if (drawing.entries.empty()) {
            error = QStringLiteral("%1 holds no entries (%2 skipped)")
                        .arg(InputStream::displayNameOf(input),
                             counted(drawing.skippedLines, QStringLiteral("bad line")));
            return false;
        }
    }
    phase.seconds = double(clock.nsecsElapsed()) * 1e-9;
    phase.items = drawing.entries.size();
    return true;
}

// A warning for the end of the report when most data lines of the input
// were bad: the run then measured a small part of the drawing. Empty otherwise.
QString mostlySkippedWarning(const QString& input, const Drawing& drawing) {
    if (input.isEmpty() || drawing.skippedLines <= drawing.entries.size())
        return QString();
    return QStringLiteral("most lines of %1 were bad and skipped: %2 of %3 lines that hold data; "
                          "the run used the other %4")
        .arg(InputStream::displayNameOf(input), groupedNumber(drawing.skippedLines),
             groupedNumber(drawing.skippedLines + drawing.entries.size()),
             groupedNumber(drawing.entries.size()));
}

// The report's head: the plugin, the index it made, the drawing it serves.
void printHead(const QString& pluginFile, const PluginMetadata& metadata, const ZPluginInfo& info,
               const Drawing& drawing, bool fromFile) {
    out() << "plugin       " << pluginFile << " (" << metadata.className << ", "
          << info.value(QStringLiteral("ID")).toString() << ' '
          << info.value(QStringLiteral("Version")).toString() << ")\n"
          << "index        ZSpatialIndexPro, made by create() on an instance the host constructed\n"
          << "drawing      " << drawing.name << ": "
          << counted(drawing.entityCount, QStringLiteral("entity"), QStringLiteral("entities"))
          << " in "
          << counted(drawing.entries.size(), QStringLiteral("entry"), QStringLiteral("entries"));
    if (fromFile)
        out() << ", " << counted(drawing.skippedLines, QStringLiteral("bad line")) << " skipped";
    out() << "\n\n";
    out().flush();
}

// The queries of a run: N picks, N selections, N / 100 nearest (at least 1 unless N is 0).
WorkloadOptions workloadOptions(std::uint64_t queries, bool pack) {
    WorkloadOptions options;
    options.queries = queries;
    options.fillByLoad = pack;
    options.nearestQueries = queries == 0 ? 0 : std::max<std::uint64_t>(1, queries / 100);
    return options;
}

// What the report says of the tree just after filling; taken while the
// workload waits there, printed after the phase table.
struct FilledTree {
    QString statistics;
    QString churned; // the statistics after removing and re-adding
    std::string churnProblem;
    QString svgLine; // empty when no picture was asked for
    bool svgFailed = false;
    QString svgError;
};

// The picture's file as the report and messages name it: as given, escaped;
// "-" is standard output.
QString pictureName(const QString& path) {
    return path == QLatin1String("-") ? QStringLiteral("standard output") : escapedText(path);
}

// The picture's line of the report.
QString svgReportLine(const QString& path, const SvgSummary& summary) {
    // Named as given, escaped.
    return QStringLiteral(
               "svg          %1: levels %2 to %3 drawn (%4 of %5 nodes), %6 of %7 entries%8\n")
        .arg(pictureName(path))
        .arg(summary.topLevel)
        .arg(summary.lowestDrawnLevel)
        .arg(groupedNumber(summary.nodesDrawn), groupedNumber(summary.nodeCount),
             groupedNumber(summary.entriesDrawn), groupedNumber(summary.entryCount),
             summary.entryStride > 1
                 ? QStringLiteral(" (every %1)").arg(ordinal(summary.entryStride))
                 : QString());
}

// "cannot write PATH: why".
QString writeError(const QString& path, const QString& why) {
    return QStringLiteral("cannot write %1: %2").arg(pictureName(path), why);
}

// The filled tree's statistics, and its picture written to svg when it is open.
FilledTree describeFilledTree(const ZSpatialIndexPro& index, const QString& drawingName,
                              OutputFile& svg, bool packed) {
    FilledTree filled;
    QTextStream text(&filled.statistics);
    printTreeStatistics(text, index);
    if (!svg.isOpen())
        return filled;
    SvgSummary summary;
    const QString title = (packed ? QStringLiteral("Packed R-tree after load(): %1")
                                  : QStringLiteral("R-tree after filling: %1"))
                              .arg(drawingName);
    QString why;
    filled.svgFailed =
        !writeTreeSvg(index.spatialTree(), title, svg, SvgLimits(), summary, why) || !svg.commit();
    if (filled.svgFailed)
        filled.svgError = writeError(svg.path(), svg.errorString());
    else
        filled.svgLine = svgReportLine(svg.path(), summary);
    return filled;
}

// The report's tail: the tree after filling, the tree after removing and
// re-adding and the tree after pack(), each of the last two with the check
// of its invariants, then the picture's line. Returns the first problem the
// checks found: empty when every invariant holds.
std::string printTrees(const ZSpatialIndexPro& index, const FilledTree& filled, bool loaded) {
    const auto checkLine = [](const std::string& problem) {
        return QStringLiteral("  check        ") +
               (problem.empty() ? QStringLiteral("every invariant holds")
                                : QString::fromStdString(problem)) +
               '\n';
    };
    out() << (loaded ? "\ntree after load()\n" : "\ntree after filling\n") << filled.statistics;
    out() << "\ntree after removing and re-adding\n"
          << filled.churned << checkLine(filled.churnProblem);
    const std::string problem = index.spatialTree().checkInvariants();
    out() << "\ntree after pack()\n";
    printTreeStatistics(out(), index);
    out() << checkLine(problem);
    if (!filled.svgLine.isEmpty())
        out() << '\n' << filled.svgLine;
    out().flush();
    return filled.churnProblem.empty() ? problem : filled.churnProblem;
}

// The picture's file, checked and opened before anything runs, so that a
// bad one fails at once: never the input, which is read after it is opened.
bool openPicture(const RunRequest& request, const FileIdentity& input, OutputFile& svg,
                 QString& error) {
    if (request.svg.isEmpty())
        return true;
    svg.keepIntact(input, QStringLiteral("it is the --input file"));
    if (svg.open(QIODevice::WriteOnly))
        return true;
    error = writeError(request.svg, svg.errorString());
    return false;
}

int runRequest(const RunRequest& request, Progress& progress) {
    FileIdentity input;
    if (!request.input.isEmpty())
        InputStream::identityOf(request.input, input);
    OutputFile svg(request.svg);
    // The report appended to the drawing being read: refused, as cat refuses it.
    struct stat standardOutputStatus;
    if (!svg.isStandardOutput() && ::fstat(STDOUT_FILENO, &standardOutputStatus) == 0 &&
        input.isFileOf(standardOutputStatus))
        return runtimeError(QStringLiteral("%1: input file is output file")
                                .arg(InputStream::displayNameOf(request.input)));
    QString error;
    if (!openPicture(request, input, svg, error))
        return runtimeError(error);
    reportOnStandardError = svg.isStandardOutput();

    LoadedPlugin plugin;
    QString pluginFile;
    PluginMetadata metadata;
    if (!loadPlugin(request.plugin, plugin, pluginFile, metadata, error))
        return runtimeError(error);

    Drawing drawing;
    Phase readPhase;
    if (!readDrawing(request.input, drawing, readPhase, progress, error))
        return runtimeError(error);

    // The host makes one index itself and asks it for the working one.
    ZSpatialIndexPro prototype;
    std::unique_ptr<ZSpatialIndex> index(prototype.create());
    ZSpatialIndexPro* working = dynamic_cast<ZSpatialIndexPro*>(index.get());
    if (!working)
        return runtimeError(QStringLiteral("create() did not return a ZSpatialIndexPro"));

    printHead(pluginFile, metadata, plugin.info(), drawing, !request.input.isEmpty());
    // A report that cannot be written is found before the long run.
    if (standardOutput().failed() || standardError().failed())
        return ExitRuntimeError;

    FilledTree filled;
    const auto onFilled = [&] {
        filled = describeFilledTree(*working, drawing.name, svg, request.pack);
    };
    const auto onChurned = [&] {
        QTextStream text(&filled.churned);
        printTreeStatistics(text, *working);
        filled.churnProblem = working->spatialTree().checkInvariants();
    };
    std::vector<Phase> phases{readPhase};
    const bool done = runWorkload(*working, drawing, workloadOptions(request.queries, request.pack),
                                  progress, onFilled, onChurned, phases, error);
    printPhases(out(), phases);
    if (!done)
        return runtimeError(error);
    if (filled.svgFailed)
        return runtimeError(filled.svgError);

    const std::string problem = printTrees(*working, filled, request.pack);
    if (!problem.empty())
        return runtimeError(
            QStringLiteral("the tree is broken: %1").arg(QString::fromStdString(problem)));
    if (working->itemCount() != drawing.entries.size())
        return runtimeError(
            QStringLiteral("the index holds %1 entries, %2 were added")
                .arg(groupedNumber(working->itemCount()), groupedNumber(drawing.entries.size())));
    if (const QString warning = mostlySkippedWarning(request.input, drawing); !warning.isEmpty()) {
        out().flush();
        err() << "tarnhost: " << warning << "\n";
    }
    return ExitOk;
}

int run(const QStringList& arguments) {
    RunRequest request;
    int exitCode = ExitOk;
    if (!parseRunRequest(arguments, request, exitCode))
        return exitCode;
    Progress progress;
    try {
        return runRequest(request, progress);
    } catch (const std::bad_alloc&) {
        // The drawing and the index are gone with the stack: there is memory to say so.
        progress.finish();
        return runtimeError(QStringLiteral("out of memory in the phase \"%1\"; the drawing or "
                                           "the index does not fit")
                                .arg(progress.phase()));
    }
}

// The command that arguments name, run.
int dispatch(const QStringList& arguments) {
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
        return badUsage(parseError(parser, arguments));
    if (helpAsked(parser)) {
        out() << parser.helpText();
        return ExitOk;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out() << "tarnhost " << TARNHOST_VERSION << "\n";
        return ExitOk;
    }
    if (command.isEmpty())
        return badUsage(QStringLiteral("no command given; the commands are info and run"));
    return badUsage(QStringLiteral("unknown command '%1'; the commands are info and run")
                        .arg(escapedText(command)));
}

} // namespace

int main(int argc, char* argv[]) {
#ifdef TARNHOST_NAMED_TEMPORARY_ONLY
    // A build for tests only (tests/tools): a file system without O_TMPFILE, on any.
    OutputFile::setTestHooks(true, nullptr);
#endif
    useUtf8CharacterType();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnhost"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNHOST_VERSION));

    // The arguments as given: a file name is bytes, whatever the locale.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << textOfArgument(argv[i]);
    return flushedExitCode(dispatch(arguments));
}
