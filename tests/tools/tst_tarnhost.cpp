// tarnhost as a user meets it: exit codes and messages for bad usage and
// runtime errors, which lines of a CSV drawing are reported and skipped, the
// plugin information, and the SVG picture checked against the tree that the
// same entries build. Every case runs under each locale setting of the
// global data: the program must print the same in all of them.

#include "CsvDrawing.h"
#include "Drawing.h"
#include "TreeSvg.h"

#include "index/ZSpatialIndexProDiagnostics.h"

#include <QBuffer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cfloat>
#include <cmath>
#include <map>

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// The environment without any locale variable, then the given ones.
QProcessEnvironment localeEnvironment(const QStringList& variables) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") ||
            name.startsWith(QLatin1String("LC_")))
            environment.remove(name);
    }
    for (const QString& variable : variables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0),
                           variable.section(QLatin1Char('='), 1));
    return environment;
}

Result runTarnhost(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARNHOST_PROGRAM), arguments);
    Result result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Under the locale variables of the current global data row.
Result runTarnhost(const QStringList& arguments) {
    QFETCH_GLOBAL(QStringList, localeVariables);
    return runTarnhost(arguments, localeEnvironment(localeVariables));
}

// A report with its measured times and rates blanked out.
QString withoutTimings(QString report) {
    static const QRegularExpression measured(
        QStringLiteral(" +[0-9.]+ (?:[kMG]?/s|[nmu]?s)(?![A-Za-z])"));
    return report.replace(measured, QStringLiteral(" #"));
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The tree that the index builds from these entries, added in this order.
ZSpatialIndexPro::Tree::Statistics statisticsOf(const std::vector<tarnhost::Entry>& entries) {
    ZSpatialIndexPro index;
    for (const tarnhost::Entry& e : entries)
        index.addToIndex(e.id, e.pos, e.x1, e.y1, 0.0, e.x2, e.y2, 0.0);
    return index.spatialTree().statistics();
}

// What a picture holds: rectangles per level group, rectangles outside any
// level group, entry outlines, and all its text.
struct Picture {
    QString xmlError;
    std::map<int, int> rectsPerLevel;
    int strayRects = 0;
    int entryOutlines = 0;
    QString text;
};

Picture readPicture(const QString& path) {
    Picture picture;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        picture.xmlError = file.errorString();
        return picture;
    }
    QXmlStreamReader xml(&file);
    QStringList groups; // ids of the open <g> elements
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            if (name == QLatin1String("g")) {
                groups << xml.attributes().value(QLatin1String("id")).toString();
            } else if (name == QLatin1String("rect")) {
                const QString group = groups.isEmpty() ? QString() : groups.last();
                if (group.startsWith(QLatin1String("level-")))
                    ++picture.rectsPerLevel[group.mid(6).toInt()];
                else
                    ++picture.strayRects;
            } else if (name == QLatin1String("path") && !groups.isEmpty() &&
                       groups.last() == QLatin1String("entries")) {
                picture.entryOutlines +=
                    int(xml.attributes().value(QLatin1String("d")).count(QLatin1Char('M')));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("g")) {
            groups.removeLast();
        } else if (xml.isCharacters()) {
            picture.text += xml.text().toString() + QLatin1Char('\n');
        }
    }
    if (xml.hasError())
        picture.xmlError =
            QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return picture;
}

// A grid of small boxes, few enough for every node to be drawn.
QByteArray gridCsv(int columns, int rows) {
    QByteArray csv("# id,pos,x1,y1,x2,y2\n");
    int id = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c, ++id)
            csv += QByteArray::number(id) + ",0," + QByteArray::number(c * 10) + ',' +
                   QByteArray::number(r * 7) + ',' + QByteArray::number(c * 10 + 4) + ',' +
                   QByteArray::number(r * 7 + 3) + '\n';
    }
    return csv;
}

} // namespace

class TestTarnhost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void initTestCase();
    void badUsage_data();
    void badUsage();
    void help_data();
    void help();
    void runtimeErrors_data();
    void runtimeErrors();
    void info();
    void badLinesReportedAndSkipped();
    void numberRule_data();
    void numberRule();
    void manyBadLinesCounted();
    void pictureMatchesTree_data();
    void pictureMatchesTree();
    void sameOutputAsUnderUtf8_data();
    void sameOutputAsUnderUtf8();

private:
    QTemporaryDir dir;
};

void TestTarnhost::initTestCase_data() {
    QTest::addColumn<QStringList>("localeVariables");
    QTest::newRow("LC_ALL=C") << QStringList{"LC_ALL=C"};
    QTest::newRow("LC_ALL=C.UTF-8") << QStringList{"LC_ALL=C.UTF-8"};
    QTest::newRow("no locale variables") << QStringList{};
    QTest::newRow("LANG=POSIX, LC_NUMERIC=C.UTF-8")
        << QStringList{"LANG=POSIX", "LC_NUMERIC=C.UTF-8"};
    // A locale this machine lacks: the C locale for every category.
    QTest::newRow("LANG names a missing locale") << QStringList{"LANG=tarn_XX.UTF-8"};
}

void TestTarnhost::initTestCase() {
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("grid.csv")), gridCsv(40, 30)));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("nothing.csv")), "# only a comment\n\n1,2,3\n"));
}

void TestTarnhost::badUsage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("no command") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"draw"} << "unknown command 'draw'";
    QTest::newRow("unknown general option")
        << QStringList{"--frobnicate"} << "unknown option '--frobnicate'\n";
    QTest::newRow("unknown run option")
        << QStringList{"run", "--bogus"} << "unknown option '--bogus'\n";
    QTest::newRow("unknown option with a value")
        << QStringList{"run", "--bogus=3"} << "unknown option '--bogus'\n";
    QTest::newRow("unknown option, one dash")
        << QStringList{"run", "-q"} << "unknown option '-q'\n";
    QTest::newRow("unknown letter in a group")
        << QStringList{"run", "-hq"} << "unknown option '-q' in '-hq'\n";
    QTest::newRow("unknown option with an escape character")
        << QStringList{"run", "--b\x1b[2Jx"} << "unknown option '--b\\x1b[2Jx'\n";
    QTest::newRow("option of run given to info")
        << QStringList{"info", "--svg", "x.svg"} << "unknown option '--svg'\n";
    QTest::newRow("queries not a number")
        << QStringList{"run", "--queries", "many"} << "--queries expects a whole number";
    QTest::newRow("queries negative")
        << QStringList{"run", "--queries", "-5"} << "--queries expects a whole number";
    QTest::newRow("input without value")
        << QStringList{"run", "--input"} << "Missing value after '--input'";
    QTest::newRow("input empty") << QStringList{"run", "--input", ""}
                                 << "--input expects a file name";
    QTest::newRow("argument to run")
        << QStringList{"run", "extra"} << "unexpected argument 'extra'";
    QTest::newRow("argument with a control character")
        << QStringList{"run", "a\tb\u202e"} << "unexpected argument 'a\\x09b\\u{202e}'";
    QTest::newRow("queries with an escape character")
        << QStringList{"run", "--queries", "\x1b]0;x\x07"} << "not '\\x1b]0;x\\x07'";
    QTest::newRow("two plugins to info")
        << QStringList{"info", "a.so", "b.so"} << "unexpected argument 'b.so'";
}

void TestTarnhost::badUsage() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Result r = runTarnhost(arguments);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("--help'")), qPrintable(r.err));
    QCOMPARE(r.out, QString());
}

void TestTarnhost::help_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("mentions");
    QTest::newRow("general") << QStringList{"--help"}
                             << QStringList{"info [PLUGIN]", "run",
                                            "Exit codes: 0 ok, 1 runtime error, 2 bad usage"};
    QTest::newRow("info") << QStringList{"info", "--help"}
                          << QStringList{"[PLUGIN]", "libtarnspatialindexpro"};
    QTest::newRow("run") << QStringList{"run", "-h"}
                         << QStringList{"--input <FILE>",
                                        "--svg <FILE>",
                                        "--queries <N>",
                                        "UTF-8 byte-order mark skipped",
                                        "Numbers in the --input file: id and pos",
                                        "is reported as NaN",
                                        "- (standard input)",
                                        "makes tarnhost wait, as cat does",
                                        "--queries at most 100,000,000",
                                        "at most 1,048,576 bytes",
                                        "The first 50 bad lines are listed",
                                        "cut to 40 characters",
                                        "at most 1,500 nodes together, and at most 50,000 entries",
                                        "as \\xHH",
                                        "as \\u{HHHH}"};
}

void TestTarnhost::help() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, mentions);
    const Result r = runTarnhost(arguments);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.startsWith(QLatin1String("Usage:")));
    // Wherever the help breaks its lines.
    const QString text = r.out.simplified();
    for (const QString& m : mentions)
        QVERIFY2(text.contains(m), qPrintable(m));
    QCOMPARE(r.err, QString());
}

void TestTarnhost::runtimeErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString grid = dir.filePath(QStringLiteral("grid.csv"));

    QTest::newRow("missing input") << QStringList{"run", "--input", dir.filePath("absent.csv")}
                                   << "cannot read " + dir.filePath("absent.csv");
    QTest::newRow("input is a folder") << QStringList{"run", "--input", dir.path()}
                                       << "cannot read " + dir.path() + ": it is a directory\n";
    QTest::newRow("input without entries")
        << QStringList{"run", "--input", dir.filePath("nothing.csv")}
        << "nothing.csv holds no entries (1 bad line skipped)";
    QTest::newRow("svg not writable")
        << QStringList{"run",
                       "--input",
                       grid,
                       "--queries",
                       "0",
                       "--svg",
                       dir.filePath("no/such/dir/t.svg")}
        << "cannot write " + dir.filePath("no/such/dir/t.svg") + ": No such file or directory\n";
    QTest::newRow("missing plugin") << QStringList{"info", dir.filePath("absent.so")}
                                    << "no plugin file " + dir.filePath("absent.so");
    QTest::newRow("not a plugin") << QStringList{"info", grid} << "carries no Qt plugin metadata";
    QTest::newRow("run with not a plugin")
        << QStringList{"run", "--plugin", grid} << "carries no Qt plugin metadata";
}

void TestTarnhost::runtimeErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Result r = runTarnhost(arguments);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(QLatin1String("tarnhost: ")) && r.err.contains(message),
             qPrintable(r.err));
    QVERIFY(r.err.endsWith(QLatin1Char('\n')));
}

void TestTarnhost::info() {
    const Result r = runTarnhost({QStringLiteral("info")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    QVERIFY2(r.out.contains(
                 QRegularExpression(QStringLiteral("IID +org\\.tarncad\\.spatialindexpro\n"))),
             qPrintable(r.out));
    QVERIFY(
        r.out.contains(QRegularExpression(QStringLiteral("class name +ZSpatialIndexProPlugin\n"))));
    QVERIFY(r.out.contains(QLatin1String("init() returned true")));
    // The plugin information, key by key in the plugin's order.
    const QStringList keys{"Version", "ID", "Name", "Description", "URL", "License", "LicenseText"};
    qsizetype at = r.out.indexOf(QLatin1String("plugin information"));
    QVERIFY(at > 0);
    for (const QString& key : keys) {
        const qsizetype next =
            r.out.indexOf(QRegularExpression(QStringLiteral("\n  %1 +\\S").arg(key)), at);
        QVERIFY2(next > at, qPrintable(key));
        at = next;
    }
    QVERIFY(r.out.contains(QRegularExpression(QStringLiteral("\n  ID +SPATIALINDEXPRO\n"))));
    QVERIFY(r.out.contains(QRegularExpression(QStringLiteral("\n  Version +3\\.33\\.1\n"))));
}

void TestTarnhost::badLinesReportedAndSkipped() {
    const QString path = dir.filePath(QStringLiteral("bad.csv"));
    QVERIFY(writeFile(path,
                      "# id,pos,x1,y1,x2,y2\n"          // 1
                      "\n"                              // 2
                      "1,0,0,0,10,10\n"                 // 3
                      "2,0,5,5,6,6,7\n"                 // 4: seven fields
                      "3,0,abc,0,1,1\n"                 // 5: not a number
                      "4,0,0,nan,1,1\n"                 // 6: NaN
                      "   # indented comment\n"         // 7
                      "5,1.5,0,0,1,1\r\n"               // 8: pos not an integer
                      "6,0,1,2,3,4\r\n"                 // 9, CRLF
                      "7,0,1,2,3\n"                     // 10: five fields
                      "   \n"                           // 11
                      " 8 , 0 , -1e3 , 2 , 3e2 , 4 ")); // 12, no newline at the end

    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), path,
                                  QStringLiteral("--queries"), QStringLiteral("3")});
    QCOMPARE(r.exitCode, 0);

    QList<int> reported;
    const QRegularExpression lineRef(QRegularExpression::escape(path) +
                                     QStringLiteral(":(\\d+): (.*) \\(line skipped\\)"));
    QMap<int, QString> reasons;
    for (auto it = lineRef.globalMatch(r.err); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        reported << m.captured(1).toInt();
        reasons[m.captured(1).toInt()] = m.captured(2);
    }
    QCOMPARE(reported, (QList<int>{4, 5, 6, 8, 10}));
    QVERIFY2(reasons[4].contains(QLatin1String("found 7")), qPrintable(reasons[4]));
    QVERIFY2(reasons[5].contains(QLatin1String("x1 is not a number")), qPrintable(reasons[5]));
    QVERIFY2(reasons[6].contains(QLatin1String("y1 is NaN")), qPrintable(reasons[6]));
    QVERIFY2(reasons[8].contains(QLatin1String("pos is not a 32-bit integer")),
             qPrintable(reasons[8]));
    QVERIFY2(reasons[10].contains(QLatin1String("found 5")), qPrintable(reasons[10]));

    QVERIFY2(r.out.contains(QLatin1String("bad.csv: 3 entities in 3 entries, 5 bad lines skipped")),
             qPrintable(r.out));
    QVERIFY(r.out.contains(QRegularExpression(QStringLiteral("\n  entries +3\n"))));

    // The same file read directly: exactly the good lines, in file order.
    tarnhost::Drawing drawing;
    QString error;
    QVERIFY(tarnhost::readCsvDrawing(path, drawing, error, nullptr));
    QCOMPARE(drawing.skippedLines, std::uint64_t(5));
    QCOMPARE(drawing.entries.size(), std::size_t(3));
    QCOMPARE(drawing.entries[0].id, 1);
    QCOMPARE(drawing.entries[1].id, 6);
    QCOMPARE(drawing.entries[2].id, 8);
    QCOMPARE(drawing.entries[2].x1, -1000.0);
    QCOMPARE(drawing.entries[2].x2, 300.0);
}

// One line (after an optional comment line) through the reader: accepted
// with its x1, or reported with its line number and exact reason.
void TestTarnhost::numberRule_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<double>("x1");   // when accepted
    QTest::addColumn<int>("badLine"); // 0 when accepted
    QTest::addColumn<QString>("reason");
    const double inf = INFINITY;

    QTest::newRow("plain") << QByteArray("1,0,12.5,0,1,1") << 12.5 << 0 << QString();
    QTest::newRow("byte-order mark before line 1") << QByteArray("\xEF\xBB\xBF"
                                                                 "1,0,2,0,1,1\n")
                                                   << 2.0 << 0 << QString();
    QTest::newRow("byte-order mark on line 2 is data, named")
        << QByteArray("# c\n\xEF\xBB\xBF"
                      "1,0,2,0,1,1\n")
        << 0.0 << 2
        << "id is not a 32-bit integer: \"\\u{feff}1\"; a byte-order mark in the middle of the "
           "file";
    QTest::newRow("spaces around") << QByteArray(" 1 , 0 ,\t7 ,0,1,1") << 7.0 << 0 << QString();
    QTest::newRow("point first") << QByteArray("1,0,.5,0,1,1") << 0.5 << 0 << QString();
    QTest::newRow("point last") << QByteArray("1,0,-5.,0,1,1") << -5.0 << 0 << QString();
    QTest::newRow("upper-case exponent") << QByteArray("1,0,+3E2,0,1,1") << 300.0 << 0 << QString();
    QTest::newRow("inf") << QByteArray("1,0,inf,0,1,1") << inf << 0 << QString();
    QTest::newRow("Infinity") << QByteArray("1,0,-Infinity,0,1,1") << -inf << 0 << QString();
    QTest::newRow("INF, signed") << QByteArray("1,0,+INF,0,1,1") << inf << 0 << QString();
    QTest::newRow("overflow: an infinity")
        << QByteArray("1,0,1e400,0,1,1") << inf << 0 << QString();
    QTest::newRow("negative overflow")
        << QByteArray("1,0,-123456e99999999999999,0,1,1") << -inf << 0 << QString();
    QTest::newRow("just above the largest double")
        << QByteArray("1,0,1.8e308,0,1,1") << inf << 0 << QString();
    QTest::newRow("the largest double")
        << QByteArray("1,0,1.7976931348623157e308,0,1,1") << DBL_MAX << 0 << QString();
    QTest::newRow("the least denormal") << QByteArray("1,0,4.9406564584124654e-324,0,1,1")
                                        << 4.9406564584124654e-324 << 0 << QString();
    QTest::newRow("underflow: a zero")
        << QByteArray("1,0,0.0001e-400,0,1,1") << 0.0 << 0 << QString();
    QTest::newRow("zero with a huge exponent")
        << QByteArray("1,0,0e99999,0,1,1") << 0.0 << 0 << QString();
    QTest::newRow("nan") << QByteArray("1,0,nan,0,1,1") << 0.0 << 1 << "x1 is NaN";
    QTest::newRow("NaN") << QByteArray("1,0,0,NaN,1,1") << 0.0 << 1 << "y1 is NaN";
    QTest::newRow("-NAN") << QByteArray("1,0,0,0,-NAN,1") << 0.0 << 1 << "x2 is NaN";
    QTest::newRow("hexadecimal") << QByteArray("1,0,0x10,0,1,1") << 0.0 << 1
                                 << "x1 is not a number: \"0x10\"";
    QTest::newRow("exponent without digits")
        << QByteArray("1,0,1e+,0,1,1") << 0.0 << 1 << "x1 is not a number: \"1e+\"";
    QTest::newRow("a lone point") << QByteArray("1,0,.,0,1,1") << 0.0 << 1
                                  << "x1 is not a number: \".\"";
    QTest::newRow("two signs") << QByteArray("1,0,+-1,0,1,1") << 0.0 << 1
                               << "x1 is not a number: \"+-1\"";
    QTest::newRow("cut-off infinity")
        << QByteArray("1,0,0,0,1,infinit") << 0.0 << 1 << "y2 is not a number: \"infinit\"";
    QTest::newRow("empty coordinate")
        << QByteArray("1,0,,0,1,1") << 0.0 << 1 << "x1 is not a number: \"\"";
    QTest::newRow("id beyond 32 bits") << QByteArray("2147483648,0,0,0,1,1") << 0.0 << 1
                                       << "id is not a 32-bit integer: \"2147483648\"";
    QTest::newRow("pos with a point")
        << QByteArray("1,1.0,0,0,1,1") << 0.0 << 1 << "pos is not a 32-bit integer: \"1.0\"";
    QTest::newRow("pos with two signs")
        << QByteArray("1,+-1,0,0,1,1") << 0.0 << 1 << "pos is not a 32-bit integer: \"+-1\"";
    // Echoed fields, escaped: no byte of the input reaches the terminal as it is.
    QTest::newRow("escape character")
        << QByteArray("1,0,\x1b[31m,0,1,1") << 0.0 << 1 << "x1 is not a number: \"\\x1b[31m\"";
    QTest::newRow("NUL and DEL") << QByteArray("1,0,a\0b\x7f", 8) + ",0,1,1" << 0.0 << 1
                                 << "x1 is not a number: \"a\\x00b\\x7f\"";
    QTest::newRow("tab inside a field")
        << QByteArray("1,0,1\t2,0,1,1") << 0.0 << 1 << "x1 is not a number: \"1\\x092\"";
    QTest::newRow("backslash and quote")
        << QByteArray("1,0,a\\\"b,0,1,1") << 0.0 << 1 << "x1 is not a number: \"a\\\\\\\"b\"";
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("1,0,\xff"
                      "a\xc0\xaf"
                      "b\xed\xa0\x80"
                      "c\xe2\x82,0,1,1")
        << 0.0 << 1 << "x1 is not a number: \"\\xffa\\xc0\\xafb\\xed\\xa0\\x80c\\xe2\\x82\"";
    QTest::newRow("invisible characters")
        << QByteArray("1,0,a\xc2\x85"
                      "b\xe2\x80\xae"
                      "c\xe2\x80\x8b"
                      "d\xe2\x80\xa8"
                      "e\xef\xbf\xbf,0,1,1")
        << 0.0 << 1 << "x1 is not a number: \"a\\u{85}b\\u{202e}c\\u{200b}d\\u{2028}e\\u{ffff}\"";
    QTest::newRow("visible characters as they are")
        << QByteArray("1,0,\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80,0,1,1") << 0.0 << 1
        << QString::fromUtf8("x1 is not a number: \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"");
    QTest::newRow("45 escape characters, cut after 40")
        << "1,0," + QByteArray(45, '\x1b') + ",0,1,1" << 0.0 << 1
        << "x1 is not a number: \"" + QString("\\x1b").repeated(40) + QChar(0x2026) + '"';
    QTest::newRow("a line in UTF-16 after one in UTF-8")
        << QByteArray("# c\n1\0,\0"
                      "0\0,\0"
                      "0\0,\0"
                      "0\0,\0"
                      "1\0,\0"
                      "1\0\n",
                      27)
        << 0.0 << 2
        << "id is not a 32-bit integer: \"1\\x00\"; looks like UTF-16: convert to UTF-8";
    const QByteArray huge(tarnhost::csvMaxLineLength - 10, 'z');
    QTest::newRow("a field of nearly the longest line, cut")
        << QByteArray("1,0," + huge + ",0,1,1") << 0.0 << 1
        << "x1 is not a number: \"" + QString(40, QLatin1Char('z')) + QChar(0x2026) + '"';
    QTest::newRow("the longest line")
        << QByteArray("1,0,0,0,1,1" + QByteArray(tarnhost::csvMaxLineLength - 11, ' ')) << 0.0 << 0
        << QString();
    QTest::newRow("a byte longer than the longest line")
        << QByteArray("1,0,0,0,1,1" + QByteArray(tarnhost::csvMaxLineLength - 10, ' ')) << 0.0 << 1
        << "the line is longer than 1,048,576 bytes";
    QTest::newRow("a 5 MB line, not read")
        << QByteArray("1,0," + QByteArray(5 << 20, 'z') + ",0,1,1\n") << 0.0 << 1
        << "the line is longer than 1,048,576 bytes";
    QTest::newRow("41 characters of two bytes, cut")
        << "1,0,0,0,1," + QString(41, QChar(0xE9)).toUtf8() << 0.0 << 1
        << "y2 is not a number: \"" + QString(40, QChar(0xE9)) + QChar(0x2026) + '"';
    QTest::newRow("40 characters, whole")
        << "1,0,0,0,1," + QString(40, QChar(0xE9)).toUtf8() << 0.0 << 1
        << "y2 is not a number: \"" + QString(40, QChar(0xE9)) + '"';
    QTest::newRow("a four-byte character across the cut")
        << "1,0,0,0,1," + QByteArray(39, 'a') +
               "\xF0\x9F\x98\x80"
               "bc"
        << 0.0 << 1
        << "y2 is not a number: \"" + QString(39, QLatin1Char('a')) + QChar(0x2026) + '"';
}

void TestTarnhost::numberRule() {
    QFETCH(QByteArray, content);
    QFETCH(double, x1);
    QFETCH(int, badLine);
    QFETCH(QString, reason);

    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QList<QPair<qint64, QString>> reports;
    tarnhost::Drawing drawing;
    QString error;
    QVERIFY(tarnhost::readCsvDrawing(buffer, QStringLiteral("t.csv"), drawing, error,
                                     [&](const QString& file, qint64 line, const QString& why) {
                                         QCOMPARE(file, QStringLiteral("t.csv"));
                                         reports.append({line, why});
                                     }));
    if (badLine) {
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().first, qint64(badLine));
        QCOMPARE(reports.first().second, reason);
        QCOMPARE(drawing.skippedLines, std::uint64_t(1));
        QVERIFY(drawing.entries.empty());
        return;
    }
    QCOMPARE(reports.size(), 0);
    QCOMPARE(drawing.entries.size(), std::size_t(1));
    const tarnhost::Entry& e = drawing.entries.front();
    QCOMPARE(e.id, 1);
    QCOMPARE(e.pos, 0);
    QCOMPARE(e.x1, x1);
    QCOMPARE(std::signbit(e.x1), std::signbit(x1));
    QCOMPARE(e.x2, 1.0);
}

void TestTarnhost::manyBadLinesCounted() {
    QByteArray csv;
    for (int i = 0; i < 70; ++i)
        csv += QByteArray::number(i) + ",0,1,1,2," + (i % 2 ? "2\n" : "x\n");
    const QString path = dir.filePath(QStringLiteral("many.csv"));
    QVERIFY(writeFile(path, csv));
    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), path,
                                  QStringLiteral("--queries"), QStringLiteral("0")});
    QCOMPARE(r.exitCode, 0);
    // 35 bad lines: every one listed; the file is short of the listing limit.
    QCOMPARE(r.err.count(QLatin1String("(line skipped)")), 35);
    QVERIFY(r.out.contains(QLatin1String("35 entities in 35 entries, 35 bad lines skipped")));

    QByteArray worse;
    for (int i = 0; i < 120; ++i)
        worse += "1,0,a,b,c,d\n";
    worse += "1,0,1,1,2,2\n";
    QVERIFY(writeFile(path, worse));
    const Result r2 = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), path,
                                   QStringLiteral("--queries"), QStringLiteral("0")});
    QCOMPARE(r2.exitCode, 0);
    QCOMPARE(r2.err.count(QLatin1String("(line skipped)")), 50);
    QVERIFY(
        r2.err.contains(QLatin1String("further bad lines are skipped and counted, not listed")));
    QVERIFY2(r2.out.contains(QLatin1String("1 entity in 1 entry, 120 bad lines skipped")),
             qPrintable(r2.out));
}

void TestTarnhost::pictureMatchesTree_data() {
    QTest::addColumn<bool>("builtIn");
    QTest::newRow("grid: every node drawn") << false;
    QTest::newRow("built-in floor plan: top levels drawn") << true;
}

void TestTarnhost::pictureMatchesTree() {
    QFETCH(bool, builtIn);
    const QString svg =
        dir.filePath(builtIn ? QStringLiteral("builtin.svg") : QStringLiteral("grid.svg"));
    QStringList arguments{QStringLiteral("run"), QStringLiteral("--queries"), QStringLiteral("0"),
                          QStringLiteral("--svg"), svg};
    tarnhost::Drawing drawing;
    if (builtIn) {
        drawing = tarnhost::builtInDrawing();
    } else {
        QString error;
        QVERIFY(tarnhost::readCsvDrawing(dir.filePath(QStringLiteral("grid.csv")), drawing, error,
                                         nullptr));
        arguments << QStringLiteral("--input") << dir.filePath(QStringLiteral("grid.csv"));
    }
    const Result r = runTarnhost(arguments);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QLatin1String("every invariant holds")), qPrintable(r.out));

    const ZSpatialIndexPro::Tree::Statistics stats = statisticsOf(drawing.entries);
    QStringList perLevel;
    for (int level = stats.height; level >= 0; --level)
        perLevel << QLocale(QLocale::English)
                        .toString(qulonglong(stats.nodesPerLevel[std::size_t(level)]));
    // The report's statistics after filling are those of the same tree.
    QVERIFY2(r.out.contains(QStringLiteral("per level, root first: ") +
                            perLevel.join(QStringLiteral(" | "))),
             qPrintable(r.out));

    const Picture picture = readPicture(svg);
    QCOMPARE(picture.xmlError, QString());
    QCOMPARE(picture.strayRects, 0);
    QVERIFY(!picture.rectsPerLevel.empty());
    // Whole levels from the root down, each with one rectangle per node.
    const int lowest = picture.rectsPerLevel.begin()->first;
    QCOMPARE(picture.rectsPerLevel.rbegin()->first, stats.height);
    QCOMPARE(int(picture.rectsPerLevel.size()), stats.height - lowest + 1);
    std::uint64_t drawn = 0;
    for (const auto& [level, rects] : picture.rectsPerLevel) {
        QCOMPARE(std::uint64_t(rects), stats.nodesPerLevel[std::size_t(level)]);
        drawn += std::uint64_t(rects);
    }
    const tarnhost::SvgLimits limits;
    const std::uint64_t stride = (stats.entryCount + limits.maxEntries - 1) / limits.maxEntries;
    QCOMPARE(std::uint64_t(picture.entryOutlines), (stats.entryCount + stride - 1) / stride);
    if (!builtIn) {
        QCOMPARE(lowest, 0);
        QCOMPARE(drawn, stats.nodeCount);
        QVERIFY(picture.text.contains(QLatin1String("Every node is drawn")));
        QVERIFY(picture.text.contains(QLatin1String("Every entry is drawn")));
        return;
    }
    // Limited: within the budget, the next level down would break it, and the picture says so.
    QVERIFY(lowest > 0);
    QVERIFY(drawn <= limits.maxNodes);
    QVERIFY(drawn + stats.nodesPerLevel[std::size_t(lowest) - 1] > limits.maxNodes);
    QVERIFY2(picture.text.contains(
                 QStringLiteral("Only levels %1 to %2 are drawn").arg(stats.height).arg(lowest)),
             qPrintable(picture.text));
    QVERIFY(picture.text.contains(QStringLiteral("level %1: ").arg(lowest - 1)));
    QVERIFY(picture.text.contains(QLatin1String("nodes, not drawn")));
    QVERIFY(picture.text.contains(QLatin1String("Entries: every ")));
}

void TestTarnhost::sameOutputAsUnderUtf8_data() {
    QTest::addColumn<QStringList>("arguments");
    const QString grid = dir.filePath(QStringLiteral("grid.csv"));
    QTest::newRow("help") << QStringList{"--help"};
    QTest::newRow("run help") << QStringList{"run", "--help"};
    QTest::newRow("version") << QStringList{"--version"};
    QTest::newRow("info") << QStringList{"info"};
    QTest::newRow("bad usage") << QStringList{"run", "--queries", "many"};
    QTest::newRow("runtime error") << QStringList{"info", grid};
    QTest::newRow("run on a file") << QStringList{"run", "--input", grid, "--queries", "5"};
    QTest::newRow("bad lines") << QStringList{"run", "--input", dir.filePath("nothing.csv")};
}

void TestTarnhost::sameOutputAsUnderUtf8() {
    QFETCH(QStringList, arguments);
    const Result r = runTarnhost(arguments);
    const Result utf8 =
        runTarnhost(arguments, localeEnvironment({QStringLiteral("LC_ALL=C.UTF-8")}));
    QCOMPARE(r.exitCode, utf8.exitCode);
    QCOMPARE(r.err, utf8.err);
    QCOMPARE(withoutTimings(r.out), withoutTimings(utf8.out));
    QVERIFY2(!r.err.contains(QLatin1String("locale")), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestTarnhost)
#include "tst_tarnhost.moc"
