// The selection behind the packed build's cuts: for the position m it
// returns, lo <= m <= hi and no key before m lies beyond a key from m on
// along the axis; the keys are only reordered, and none outside the range
// moves.

#include "spatial/RTreePack.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Key = spatial::detail::PackKey<double, int, 2>;

enum class Keys { Scattered, FewValues, AllEqual, Ascending, Descending };

// Along axis 1 as the pattern says; along axis 0 at random, so that a cut
// along the wrong axis shows.
std::vector<float> axisValues(Keys pattern, int n, std::mt19937& rng) {
    std::vector<float> values(std::size_t(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        float v = 0;
        switch (pattern) {
        case Keys::Scattered:
            v = float(rng() % 1000000) + float(i) / float(n);
            break;
        case Keys::FewValues:
            v = float(rng() % 3);
            break;
        case Keys::AllEqual:
            v = 7.5f;
            break;
        case Keys::Ascending:
            v = float(i);
            break;
        case Keys::Descending:
            v = float(n - i);
            break;
        }
        values[std::size_t(i)] = v;
    }
    return values;
}

} // namespace

Q_DECLARE_METATYPE(Keys)

class TestPackSelection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void selectWithin_data();
    void selectWithin();
};

void TestPackSelection::selectWithin_data() {
    QTest::addColumn<Keys>("pattern");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("groups"); // the target lies n / groups into the range
    QTest::addColumn<int>("slack");  // the accepted range: target +- n / slack; 0: target alone
    const std::pair<const char*, Keys> patterns[] = {{"scattered", Keys::Scattered},
                                                     {"three values", Keys::FewValues},
                                                     {"all equal", Keys::AllEqual},
                                                     {"ascending", Keys::Ascending},
                                                     {"descending", Keys::Descending}};
    // Around the sizes where the selection changes its means: the insertion
    // sort, the partitions, the sampled pivot.
    const int sizes[] = {2, 8, 9, 16, 17, 100, 1023, 1024, 20000};
    for (const auto& [name, pattern] : patterns) {
        for (int n : sizes) {
            QTest::addRow("%s, %d, half, exact", name, n) << pattern << n << 2 << 0;
            QTest::addRow("%s, %d, half, an eighth", name, n) << pattern << n << 2 << 8;
            QTest::addRow("%s, %d, a third, a quarter", name, n) << pattern << n << 3 << 4;
        }
    }
}

void TestPackSelection::selectWithin() {
    QFETCH(Keys, pattern);
    QFETCH(int, n);
    QFETCH(int, groups);
    QFETCH(int, slack);
    std::mt19937 rng(std::uint32_t(n * 31 + groups));
    const std::vector<float> along = axisValues(pattern, n, rng);
    // The range lies between guards that must not move.
    const std::size_t begin = 3, end = begin + std::size_t(n), guards = 3;
    std::vector<int> records(end + guards);
    std::vector<Key> keys(end + guards);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        records[i] = int(i);
        const bool inRange = i >= begin && i < end;
        keys[i].centre[0] = float(rng() % 1000);
        keys[i].centre[1] = inRange ? along[i - begin] : -1.0f;
        keys[i].value = &records[i];
    }
    const std::vector<Key> before = keys;
    const std::size_t target = begin + std::max<std::size_t>(1, std::size_t(n / groups));
    const std::size_t margin = slack == 0 ? 0 : std::size_t(n / slack);
    const std::size_t lo = std::max(begin + 1, target - std::min(margin, target));
    const std::size_t hi = std::min(end - 1, target + margin);
    QVERIFY(lo <= target && target <= hi);

    const std::size_t m = spatial::detail::selectWithin(keys.data(), begin, end, lo, hi, target, 1);
    QVERIFY2(lo <= m && m <= hi,
             qPrintable(QStringLiteral("%1 outside %2 .. %3").arg(m).arg(lo).arg(hi)));
    float highestBefore = -1;
    for (std::size_t i = begin; i < m; ++i)
        highestBefore = std::max(highestBefore, keys[i].centre[1]);
    for (std::size_t i = m; i < end; ++i)
        QVERIFY2(keys[i].centre[1] >= highestBefore, qPrintable(QString::number(i)));
    // Each key keeps its record, the range holds the same keys, the guards stay.
    std::vector<int> held;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Key& k = keys[i];
        const Key& was = before[std::size_t(*k.value)];
        QCOMPARE(k.centre[0], was.centre[0]);
        QCOMPARE(k.centre[1], was.centre[1]);
        if (i < begin || i >= end)
            QCOMPARE(*k.value, int(i));
        else
            held.push_back(*k.value);
    }
    std::sort(held.begin(), held.end());
    for (std::size_t i = 0; i < held.size(); ++i)
        QCOMPARE(held[i], int(begin + i));
}

QTEST_APPLESS_MAIN(TestPackSelection)
#include "tst_packselection.moc"
