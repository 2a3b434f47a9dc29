// The two entry points that Qt's loader calls, resolved by name from the built
// file, and the raw metadata block they report. Links Qt alone.
#include <QLibrary>
#include <QPointer>
#include <QtPlugin>
#include <QtTest>

#include <cstring>

namespace {

using MetaDataFunction = QPluginMetaData (*)();
using InstanceFunction = QObject* (*)();

const QByteArray pluginIid = "org.tarncad.spatialindexpro";
const QByteArray pluginClass = "ZSpatialIndexProPlugin";

// A CBOR text string (major type 3) with its length in the initial byte or,
// from 24 bytes on, in the one byte that follows.
QByteArray cborText(const QByteArray& text) {
    QByteArray out;
    if (text.size() < 24) {
        out.append(char(0x60 | text.size()));
    } else {
        Q_ASSERT(text.size() < 256);
        out.append(char(0x78));
        out.append(char(text.size()));
    }
    return out + text;
}

// The architecture byte Qt writes for this build: 1 is the x86-64 baseline of
// a release build (a -march beyond the baseline would raise it); a debug build
// sets the high bit.
quint8 expectedArchByte() {
#if defined(Q_PROCESSOR_X86_64) && defined(QT_NO_DEBUG)
    return 1;
#else
    return QPluginMetaData::archRequirements();
#endif
}

} // namespace

class TestPluginEntry : public QObject {
    Q_OBJECT

    QLibrary library{QStringLiteral(TARN_PLUGIN_FILE)};
    QByteArray block; // the bytes from the first header byte to the reported length
    const uchar* data = nullptr;

private Q_SLOTS:
    void initTestCase();
    void headerBytes();
    void cborMap();
    void lengthCoversHeaderAndMapOnly();
    void instanceAfterDeletion();
};

void TestPluginEntry::initTestCase() {
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    auto query = reinterpret_cast<MetaDataFunction>(library.resolve("qt_plugin_query_metadata_v2"));
    QVERIFY2(query, "qt_plugin_query_metadata_v2 is not exported under its plain name");
    const QPluginMetaData meta = query();
    QVERIFY(meta.data);
    data = static_cast<const uchar*>(meta.data);
    block = QByteArray(static_cast<const char*>(meta.data), qsizetype(meta.size));
    QVERIFY(block.size() > 4);
}

void TestPluginEntry::headerBytes() {
    QCOMPARE(quint8(block[0]), quint8(1)); // metadata format version
    QCOMPARE(quint8(block[1]), quint8(QT_VERSION_MAJOR));
    QCOMPARE(quint8(block[2]), quint8(QT_VERSION_MINOR));
    QCOMPARE(quint8(block[3]), expectedArchByte());
}

void TestPluginEntry::cborMap() {
    // An indefinite-length map of two pairs: 2 -> interface id, 3 -> class name.
    const QByteArray expected = QByteArray("\xBF\x02") + cborText(pluginIid) + QByteArray("\x03") +
                                cborText(pluginClass) + QByteArray("\xFF");
    QCOMPARE(quint8(expected[1 + 1 + 2 + pluginIid.size() + 1]), quint8(0x76));
    QCOMPARE(block.mid(4, expected.size()).toHex(' '), expected.toHex(' '));
}

void TestPluginEntry::lengthCoversHeaderAndMapOnly() {
    const qsizetype used =
        4 + 1 + 1 + cborText(pluginIid).size() + 1 + cborText(pluginClass).size() + 1;
    QCOMPARE(quint8(block[used - 1]), quint8(0xFF));
#ifdef Q_OF_ELF
    // On ELF the block is the payload of a note "qt-project!", whose header
    // precedes it; the note's size is the header bytes and the map, and the
    // reported length runs on to the note's 8-byte alignment, over zeros only.
    quint32 note[3];
    std::memcpy(note, data - 24, sizeof note);
    QCOMPARE(note[0], quint32(12));         // name size
    QCOMPARE(note[1], quint32(used));       // payload size
    QCOMPARE(note[2], quint32(0x74510001)); // Qt's metadata note type
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(data - 12), 12),
             QByteArray("qt-project!", 12));
    QVERIFY(block.size() >= used);
    QVERIFY(block.size() - used < 8);
    QCOMPARE((reinterpret_cast<quintptr>(data) + quintptr(block.size())) % 8, quintptr(0));
    QCOMPARE(block.mid(used), QByteArray(block.size() - used, '\0'));
#else
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(data - 12), 12), QByteArray("QTMETADATA !"));
    QCOMPARE(block.size(), used);
#endif
}

void TestPluginEntry::instanceAfterDeletion() {
    auto instance = reinterpret_cast<InstanceFunction>(library.resolve("qt_plugin_instance"));
    QVERIFY2(instance, "qt_plugin_instance is not exported under its plain name");
    QObject* first = instance();
    QVERIFY(first);
    QCOMPARE(instance(), first);
    QCOMPARE(first->metaObject()->className(), pluginClass.constData());

    QPointer<QObject> firstGuard(first);
    delete first;
    QVERIFY(firstGuard.isNull());

    // A new object (its address may be the old one's: the allocator may reuse it).
    QPointer<QObject> second(instance());
    QVERIFY(!second.isNull());
    QCOMPARE(second->metaObject()->className(), pluginClass.constData());
    QCOMPARE(instance(), second.data());
    delete second.data();
}

QTEST_APPLESS_MAIN(TestPluginEntry)
#include "tst_pluginentry.moc"
