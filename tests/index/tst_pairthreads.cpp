// The pair queries and threads: a call without a pool starts no thread (a
// child process in which starting one kills it), a host's pool of 1, 2 or 4
// threads gives the same lists as none, and a pool whose threads cannot
// start (refused by the system, or by Qt for a stack size it rejects) leaves
// the calling thread to give the whole answer.

#include "ChildProcess.h"
#include "TreeFixture.h"

#include <QThreadPool>
#include <QtTest>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using Pairs = QList<ZSpatialIndexProPair>;
using Entities = QList<std::pair<int, int>>;

// From here on, every thread start of this process (clone3, and clone,
// which is also behind fork) kills it, or with refuse, fails with EAGAIN as
// under a process limit. True when the filter is in place.
bool guardThreadStarts(bool refuse) {
    const std::uint32_t action =
        refuse ? (SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA)) : SECCOMP_RET_KILL_PROCESS;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, action),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Large enough that a pool would be used: boxes in rows, each meeting the
// next few, ids shared by runs of five entries (entities meeting themselves).
// With keys above 0, the entries take only that many (id, pos) in turn, so
// that the lists hold long runs of equal pairs; with keys -1, the ids are
// spread over the whole int range, too wide for the pairs to be sorted as
// one number each.
void fillRows(ZSpatialIndexPro& index, int n, double shift, int keys = 0) {
    for (int i = 0; i < n; ++i) {
        const double x = (i % 200) * 1.5 + shift, y = (i / 200) * 1.5 + shift;
        if (keys == 0)
            index.addToIndex(i / 5, i % 5, x, y, 0, x + 2, y + 2, 0);
        else if (keys < 0)
            index.addToIndex(int(std::int64_t(INT_MIN) + std::int64_t(i / 5) * 1000003), i % 5, x,
                             y, 0, x + 2, y + 2, 0);
        else
            index.addToIndex(i % keys / 2, i % keys % 2, x, y, 0, x + 2, y + 2, 0);
    }
}

constexpr int rowEntries = 20000;

ZSpatialIndexProPairOptions optionsOf(double distance, bool different, QThreadPool* pool) {
    ZSpatialIndexProPairOptions options;
    options.withinDistance = distance;
    options.differentEntitiesOnly = different;
    options.threadPool = pool;
    return options;
}

// Every list form, with and without other and options, under pool: what a
// test compares between pools.
struct Answers {
    QList<Pairs> pairs;
    QList<Entities> entities;
    bool operator==(const Answers& o) const { return pairs == o.pairs && entities == o.entities; }
};

Answers answersOf(const ZSpatialIndexPro& index, const ZSpatialIndexPro& other, QThreadPool* pool) {
    Answers answers;
    for (const double distance : {0.0, 1.25}) {
        for (const bool different : {false, true}) {
            const ZSpatialIndexProPairOptions options = optionsOf(distance, different, pool);
            answers.pairs << index.queryIntersectingPairs(options)
                          << index.queryIntersectingPairs(other, options)
                          << index.queryIntersectingPairs(index, options);
            answers.entities << index.queryIntersectingEntities(options)
                             << index.queryIntersectingEntities(other, options)
                             << index.queryIntersectingEntities(index, options);
        }
    }
    return answers;
}

// The child of defaultCallsStartNoThread() and of its control: every pair
// query without a pool, or with one of two threads, in a process that dies
// when a thread starts. Exit 0 when every answer came.
int runWithThreadStartsGuarded(bool withPool) {
    ZSpatialIndexPro index, other;
    fillRows(index, rowEntries, 0);
    fillRows(other, rowEntries, 0.75);
    QThreadPool* const pool = withPool ? new QThreadPool : nullptr; // never freed: the process ends
    if (pool)
        pool->setMaxThreadCount(2);
    if (!guardThreadStarts(false))
        return 3;
    std::size_t found =
        index.queryIntersectingPairs().size() + index.queryIntersectingPairs(other).size() +
        index.queryIntersectingEntities().size() + index.queryIntersectingEntities(other).size();
    found += std::size_t(answersOf(index, other, pool).pairs.size());
    std::size_t walked = 0;
    index.forEachIntersectingPair(optionsOf(1.25, true, pool), [&](const ZSpatialIndexProPair&) {
        ++walked;
        return true;
    });
    return found > 0 && walked > 0 ? 0 : 1;
}

// The child of refusedThreadStarts(): a pool of four threads in a process
// that cannot start a thread gives the answers of no pool. Exit 0 when it
// did.
int runWithThreadStartsRefused() {
    ZSpatialIndexPro index, other;
    fillRows(index, rowEntries, 0);
    fillRows(other, rowEntries, 0.75);
    const Answers expected = answersOf(index, other, nullptr);
    QThreadPool* const pool = new QThreadPool; // never freed: see refusedByQt()
    pool->setMaxThreadCount(4);
    if (!guardThreadStarts(true))
        return 3;
    return answersOf(index, other, pool) == expected ? 0 : 1;
}

} // namespace

class TestPairThreads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultCallsStartNoThread();
    void poolsGiveTheSameLists_data();
    void poolsGiveTheSameLists();
    void refusedThreadStarts();
    void refusedByQt_data();
    void refusedByQt();
};

// A call without a pool runs in a process where a thread start kills it;
// the same with a pool of two threads is killed, so the guard does see them.
void TestPairThreads::defaultCallsStartNoThread() {
    QCOMPARE(runThisWith("--guarded"), 0);
    QCOMPARE(runThisWith("--guarded-pool"), 128 + SIGSYS);
}

void TestPairThreads::poolsGiveTheSameLists_data() {
    QTest::addColumn<bool>("packed");
    QTest::addColumn<int>("keys");
    QTest::newRow("one by one") << false << 0;
    QTest::newRow("packed") << true << 0;
    QTest::newRow("one by one, five keys") << false << 5;
    QTest::newRow("packed, one key") << true << 1;
    QTest::newRow("one by one, ids over the int range") << false << -1;
}

// The lists with pools of 1, 2 and 4 threads and a pool of 4 that has
// threads left over from the call before are those without a pool, also
// where most pairs are equal, as the workers' lists are merged.
void TestPairThreads::poolsGiveTheSameLists() {
    QFETCH(bool, packed);
    QFETCH(int, keys);
    ZSpatialIndexPro index, other;
    fillRows(index, rowEntries, 0, keys);
    fillRows(other, rowEntries, 0.75, keys);
    if (packed)
        index.pack();
    const Answers expected = answersOf(index, other, nullptr);
    QVERIFY(!expected.pairs.first().isEmpty());
    for (const int threads : {1, 2, 4, 4}) {
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        QVERIFY(answersOf(index, other, &pool) == expected);
        QVERIFY(answersOf(index, other, &pool) == expected);
    }
    QCOMPARE(QString::fromStdString(index.spatialTree().checkInvariants()), QString());
}

// The system refuses every thread start (EAGAIN, as at a process limit):
// the pool takes the tasks and never runs them, and the calling thread
// gives the whole answer.
void TestPairThreads::refusedThreadStarts() {
    QCOMPARE(runThisWith("--refused"), 0);
}

void TestPairThreads::refusedByQt_data() {
    QTest::addColumn<int>("maxThreads");
    QTest::addColumn<uint>("stackSize");
    QTest::newRow("stack size Qt cannot set") << 4 << 1u;
    QTest::newRow("no threads allowed") << 0 << 0u;
}

// A pool whose threads Qt cannot start, or that allows none. Such a pool
// waits in its destructor for the threads it could not start, forever:
// it is kept for the rest of the process.
void TestPairThreads::refusedByQt() {
    QFETCH(int, maxThreads);
    QFETCH(uint, stackSize);
    ZSpatialIndexPro index, other;
    fillRows(index, rowEntries, 0);
    fillRows(other, rowEntries, 0.75);
    const Answers expected = answersOf(index, other, nullptr);
    static QList<QThreadPool*>* const kept = new QList<QThreadPool*>; // never destroyed either
    QThreadPool* const pool = new QThreadPool;
    kept->append(pool);
    pool->setMaxThreadCount(maxThreads);
    pool->setStackSize(stackSize);
    QVERIFY(answersOf(index, other, pool) == expected);
}

// The children end with _exit: what runs at a normal exit may start a
// thread of its own (LeakSanitizer's check does), which their guard forbids.
int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--guarded") == 0)
        _exit(runWithThreadStartsGuarded(false));
    if (argc == 2 && std::strcmp(argv[1], "--guarded-pool") == 0)
        _exit(runWithThreadStartsGuarded(true));
    if (argc == 2 && std::strcmp(argv[1], "--refused") == 0)
        _exit(runWithThreadStartsRefused());
    TestPairThreads test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pairthreads.moc"
