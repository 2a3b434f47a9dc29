// rbush's own test cases for its bulk load and rbush-knn's for its k-nearest
// search, converted (tests/peer/, with their licence), run on load() and
// queryKNearest().
//
// The case files: '#' starts a comment line; "fixture NAME" ... "end" lists
// boxes as minX minY maxX maxY (inf allowed); "test NAME" starts a case; a
// trailing '\' continues a line. A fixture item is stored under id = its
// index in the fixture, pos = the fixture's number, so that equal boxes of
// two fixtures stay two entries. A selection is NAME, NAME[i] or NAME[a:b].
// Of rbush's cases the "#load" ones are taken, their "insert SELECTION"
// read as load(), which is what rbush's load() is (the files' header still
// maps it onto insertion, from before the index had a bulk load), and
// "check all SELECTIONS" (or "none") compares the multiset of stored boxes.
// Of rbush-knn's, "check nearest X Y R boxes ..." lists every box nearer
// than R, chosen strictly between the k-th and the next distance: the k
// nearest asked for with k = the boxes listed must be exactly those, nearest
// first; "check nearest-all K X Y SELECTIONS" asks for K and gets them all.

#include "RecordSets.h"
#include "TreeFixture.h"

#include <QFile>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace {

struct Fixture {
    int number = 0;
    std::vector<ZSpatialIndexProObject> items;
};

using Boxes = std::vector<std::tuple<double, double, double, double>>;

struct CaseFile {
    std::map<QString, Fixture> fixtures;
    // name -> the case's lines, continuations joined
    std::vector<std::pair<QString, QStringList>> cases;
};

double number(const QString& token) {
    const QString t = token.toLower();
    if (t == "inf" || t == "+inf")
        return std::numeric_limits<double>::infinity();
    if (t == "-inf")
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double v = token.toDouble(&ok);
    if (!ok)
        qFatal("not a number: %s", qPrintable(token));
    return v;
}

CaseFile readCases(const QString& fileName) {
    QFile file(QStringLiteral(TARN_PEER_CASES_DIR "/") + fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    QStringList lines;
    QString pending;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
        QString line = raw.trimmed();
        if (line.startsWith('#') && pending.isEmpty())
            continue;
        if (line.endsWith('\\')) {
            pending += line.chopped(1) + ' ';
            continue;
        }
        lines << pending + line;
        pending.clear();
    }
    CaseFile cases;
    Fixture* open = nullptr;
    for (const QString& line : lines) {
        const QStringList tokens = line.split(' ', Qt::SkipEmptyParts);
        if (tokens.isEmpty())
            continue;
        if (open) {
            if (tokens.first() == "end") {
                open = nullptr;
                continue;
            }
            for (int i = 0; i + 3 < tokens.size(); i += 4) {
                const int id = int(open->items.size());
                open->items.push_back(ZSpatialIndexProObject(
                    number(tokens[i]), number(tokens[i + 1]), number(tokens[i + 2]),
                    number(tokens[i + 3]), id, open->number));
            }
        } else if (tokens.first() == "fixture") {
            const int fixtureNumber = int(cases.fixtures.size());
            open = &cases.fixtures[tokens.at(1)];
            open->number = fixtureNumber;
        } else if (tokens.first() == "test") {
            cases.cases.emplace_back(line.mid(5), QStringList());
        } else if (!cases.cases.empty()) {
            cases.cases.back().second << line;
        }
    }
    return cases;
}

// The items a selection names: NAME, NAME[i] or NAME[a:b].
QList<ZSpatialIndexProObject> select(const CaseFile& cases, const QString& selection) {
    const int bracket = selection.indexOf('[');
    const QString name = bracket < 0 ? selection : selection.left(bracket);
    const auto found = cases.fixtures.find(name);
    if (found == cases.fixtures.end())
        qFatal("no fixture %s", qPrintable(name));
    const std::vector<ZSpatialIndexProObject>& items = found->second.items;
    std::size_t from = 0, to = items.size();
    if (bracket >= 0) {
        const QString range = selection.mid(bracket + 1).chopped(1);
        const int colon = range.indexOf(':');
        from = std::size_t(range.left(colon < 0 ? range.size() : colon).toInt());
        to = colon < 0 ? from + 1 : std::size_t(range.mid(colon + 1).toInt());
    }
    QList<ZSpatialIndexProObject> selected;
    for (std::size_t i = from; i < to && i < items.size(); ++i)
        selected.append(items[i]);
    return selected;
}

// The boxes as the index stores them: clamped, corners ordered.
Boxes boxesOf(const QList<ZSpatialIndexProObject>& items) {
    Boxes boxes;
    for (const ZSpatialIndexProObject& item : items) {
        const recordsets::Entry e = recordsets::normalised(item);
        boxes.emplace_back(std::get<2>(e), std::get<3>(e), std::get<4>(e), std::get<5>(e));
    }
    std::sort(boxes.begin(), boxes.end());
    return boxes;
}

// The boxes of the tokens from first on: "boxes x y x y ...", "@SELECTION ..." or "none".
Boxes expectedBoxes(const CaseFile& cases, const QStringList& tokens, int first) {
    QList<ZSpatialIndexProObject> items;
    if (first < tokens.size() && tokens[first] == "boxes") {
        for (int i = first + 1; i + 3 < tokens.size(); i += 4)
            items.append(ZSpatialIndexProObject(number(tokens[i]), number(tokens[i + 1]),
                                                number(tokens[i + 2]), number(tokens[i + 3]), 0,
                                                0));
    } else {
        for (int i = first; i < tokens.size(); ++i) {
            if (tokens[i] != "none")
                items.append(select(cases, tokens[i].mid(1)));
        }
    }
    return boxesOf(items);
}

Boxes storedBoxes(const ZSpatialIndexPro& index) {
    QList<ZSpatialIndexProObject> items;
    for (const ZSpatialIndexProObject& r : queryTree<spatial::detail::intersects_tag>(
             index.spatialTree(), box(-1e300, -1e300, 1e300, 1e300)))
        items.append(r);
    return boxesOf(items);
}

// Every item of every fixture under its (id, pos).
std::map<std::pair<int, int>, ZSpatialIndexProObject> itemsByKey(const CaseFile& cases) {
    std::map<std::pair<int, int>, ZSpatialIndexProObject> byKey;
    for (const auto& [name, fixture] : cases.fixtures) {
        for (const ZSpatialIndexProObject& item : fixture.items)
            byKey.emplace(std::make_pair(item.id, item.pos), item);
    }
    return byKey;
}

void addColumns(const QString& fileName, bool (*wanted)(const QString&)) {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("index");
    const CaseFile cases = readCases(fileName);
    int taken = 0;
    for (std::size_t i = 0; i < cases.cases.size(); ++i) {
        if (wanted(cases.cases[i].first)) {
            QTest::newRow(qPrintable(cases.cases[i].first)) << fileName << int(i);
            ++taken;
        }
    }
    if (taken == 0)
        qFatal("no case taken from %s", qPrintable(fileName));
}

} // namespace

class TestRbushCases : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bulkLoad_data();
    void bulkLoad();
    void kNearest_data();
    void kNearest();
};

void TestRbushCases::bulkLoad_data() {
    addColumns(QStringLiteral("rbush_cases.txt"),
               [](const QString& name) { return name.startsWith(QStringLiteral("#load")); });
}

void TestRbushCases::bulkLoad() {
    QFETCH(QString, file);
    QFETCH(int, index);
    const CaseFile cases = readCases(file);
    ZSpatialIndexPro tree;
    int checks = 0;
    for (const QString& line : cases.cases[std::size_t(index)].second) {
        const QStringList tokens = line.split(' ', Qt::SkipEmptyParts);
        if (tokens.isEmpty())
            continue;
        if (tokens[0] == "insert") {
            tree.load(select(cases, tokens.at(1)));
            QCOMPARE(QString::fromStdString(tree.spatialTree().checkInvariants()), QString());
        } else if (tokens[0] == "check" && tokens.at(1) == "all") {
            QVERIFY(storedBoxes(tree) == expectedBoxes(cases, tokens, 2));
            QCOMPARE(tree.itemCount(), quint64(expectedBoxes(cases, tokens, 2).size()));
            ++checks;
        } else {
            QFAIL(qPrintable("a step the bulk-load cases do not use: " + line));
        }
    }
    QVERIFY(checks > 0);
}

void TestRbushCases::kNearest_data() {
    addColumns(QStringLiteral("rbush_knn_cases.txt"), [](const QString&) { return true; });
}

// Each case on a tree filled by load() and on one filled one by one.
void TestRbushCases::kNearest() {
    QFETCH(QString, file);
    QFETCH(int, index);
    const CaseFile cases = readCases(file);
    const auto byKey = itemsByKey(cases);
    ZSpatialIndexPro loaded, oneByOne;
    int checks = 0;
    for (const QString& line : cases.cases[std::size_t(index)].second) {
        const QStringList tokens = line.split(' ', Qt::SkipEmptyParts);
        if (tokens.isEmpty())
            continue;
        if (tokens[0] == "insert") {
            const QList<ZSpatialIndexProObject> items = select(cases, tokens.at(1));
            loaded.load(items);
            for (const ZSpatialIndexProObject& r : items)
                oneByOne.addToIndex(r.id, r.pos, r.box.minX, r.box.minY, 0, r.box.maxX, r.box.maxY,
                                    0);
            continue;
        }
        QVERIFY2(tokens[0] == "check" && tokens.size() >= 5, qPrintable(line));
        const bool all = tokens[1] == "nearest-all";
        QVERIFY2(all || tokens[1] == "nearest", qPrintable(line));
        const double x = number(tokens[all ? 3 : 2]), y = number(tokens[all ? 4 : 3]);
        const Boxes expected = expectedBoxes(cases, tokens, 5);
        const unsigned k = all ? unsigned(tokens[2].toInt()) : unsigned(expected.size());
        for (ZSpatialIndexPro* tree : {&loaded, &oneByOne}) {
            const QList<std::pair<int, int>> got = tree->queryKNearest(k, x, y, 0);
            QList<ZSpatialIndexProObject> items;
            double last = 0;
            for (const auto& key : got) {
                const auto found = byKey.find(key);
                QVERIFY(found != byKey.end());
                items.append(found->second);
                const double d =
                    recordsets::squaredDistance(recordsets::normalised(found->second), x, y);
                QVERIFY2(d >= last, "not nearest first");
                last = d;
            }
            QVERIFY2(boxesOf(items) == expected, qPrintable(line));
        }
        ++checks;
    }
    QVERIFY(checks > 0);
}

QTEST_APPLESS_MAIN(TestRbushCases)
#include "tst_rbushcases.moc"
