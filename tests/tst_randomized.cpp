/*
 * Grows one tree by a hundred inserts, then checks its invariants once.
 */
#include <QtTest>
#include "TreeFixture.h"
class TestRandomized : public QObject { Q_OBJECT
private Q_SLOTS:
    // checkInvariants() reports a sound tree as an empty string.
    void smoke() { Tree t; for (int i=0;i<100;++i) t.insert(pointItem(i,i,i)); QCOMPARE(QString::fromStdString(t.checkInvariants()), QString()); }
};
QTEST_APPLESS_MAIN(TestRandomized)
#include "tst_randomized.moc"
