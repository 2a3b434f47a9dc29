#pragma once

#include "host/TarnCoreGlobal.h"
#include "host/ZBox.h"
#include "host/ZPluginInfo.h"
#include "host/ZPluginInterface.h"
#include "host/ZRequireHeap.h"
#include "host/ZSpatialIndex.h"

#include <cstddef>
#include <cstring>
#include <string>

/**
 * The binary layout of the core's classes that a plugin relies on: the size of
 * each class a plugin derives from or holds, and the virtual slot of each
 * operation that a plugin overrides or calls, as the compiler lays them out
 * from these declarations. One fact a line, "name=value".
 *
 * The core library compiles zCoreLayoutOfThisBuild() into ofCore(); a plugin
 * compares ofCore() with its own zCoreLayoutOfThisBuild(), compiled from the
 * headers it was built against. Any difference means that the core was built
 * with another class layout, so that calls between the two would reach other
 * operations than the ones named.
 */
class TARNCORE_EXPORT ZCoreLayout {
public:
    /** The layout as this core library was compiled; never null, the same text on every call. */
    static const char* ofCore();
};

/**
 * The virtual slot of the member function @p f (0 is the first entry after the
 * type information), or -1 when @p f is not virtual: read from the member
 * pointer as the Itanium C++ ABI of GCC and clang encodes it.
 */
template <class MemberFunction>
static inline long long zCoreVirtualSlot(MemberFunction f) {
    struct Encoded {
        std::ptrdiff_t ptr;
        std::ptrdiff_t adj;
    };
    static_assert(sizeof(MemberFunction) == sizeof(Encoded), "not an Itanium member pointer");
    Encoded e;
    std::memcpy(&e, &f, sizeof e);
    const auto slotBytes = static_cast<long long>(sizeof(void*));
#if defined(__arm__) || defined(__aarch64__)
    // The ARM variant keeps the virtual flag in the adjustment.
    return (e.adj & 1) ? static_cast<long long>(e.ptr) / slotBytes : -1;
#else
    return (e.ptr & 1) ? static_cast<long long>(e.ptr - 1) / slotBytes : -1;
#endif
}

/**
 * The layout as the including code sees these headers. Internal linkage on
 * purpose: every library that calls it gets its own copy, compiled from the
 * headers it was built with, never the core's.
 */
static inline std::string zCoreLayoutOfThisBuild() {
    std::string text;
    const auto fact = [&text](const char* name, long long value) {
        text += name;
        text += '=';
        text += std::to_string(value);
        text += '\n';
    };
    // The first virtual of a class derived from C lands on the first slot after C's.
    struct SpatialIndexEnd : ZSpatialIndex {
        virtual void end() = 0;
    };
    struct PluginInterfaceEnd : ZPluginInterface {
        virtual void end() = 0;
    };
    using Visitor = ZSpatialIndexVisitor;

    fact("size of ZRequireHeap", sizeof(ZRequireHeap));
    fact("size of ZSpatialIndex", sizeof(ZSpatialIndex));
    fact("alignment of ZSpatialIndex", alignof(ZSpatialIndex));
    fact("size of ZBox", sizeof(ZBox));
    fact("size of ZPluginInterface", sizeof(ZPluginInterface));
    fact("size of ZPluginInfo", sizeof(ZPluginInfo));

    fact("virtual slots of ZSpatialIndex", zCoreVirtualSlot(&SpatialIndexEnd::end));
    fact("slot of ZSpatialIndex::create()", zCoreVirtualSlot(&ZSpatialIndex::create));
    fact("slot of ZSpatialIndex::clear()", zCoreVirtualSlot(&ZSpatialIndex::clear));
    fact("slot of ZSpatialIndex::bulkLoad(const QList<int>&, const QList<QList<ZBox>>&)",
         zCoreVirtualSlot(&ZSpatialIndex::bulkLoad));
    fact("slot of ZSpatialIndex::bulkLoadSimple(const QList<int>&, const QList<ZBox>&)",
         zCoreVirtualSlot(&ZSpatialIndex::bulkLoadSimple));
    fact("slot of ZSpatialIndex::addToIndex(int, const QList<ZBox>&)",
         zCoreVirtualSlot(static_cast<void (ZSpatialIndex::*)(int, const QList<ZBox>&)>(
             &ZSpatialIndex::addToIndex)));
    fact("slot of ZSpatialIndex::addToIndex(int, int, const ZBox&)",
         zCoreVirtualSlot(static_cast<void (ZSpatialIndex::*)(int, int, const ZBox&)>(
             &ZSpatialIndex::addToIndex)));
    fact("slot of ZSpatialIndex::addToIndex(int, int, double, double, double, double, double, "
         "double)",
         zCoreVirtualSlot(
             static_cast<void (ZSpatialIndex::*)(int, int, double, double, double, double, double,
                                                 double)>(&ZSpatialIndex::addToIndex)));
    fact("slot of ZSpatialIndex::removeFromIndex(int, const QList<ZBox>&)",
         zCoreVirtualSlot(static_cast<bool (ZSpatialIndex::*)(int, const QList<ZBox>&)>(
             &ZSpatialIndex::removeFromIndex)));
    fact("slot of ZSpatialIndex::removeFromIndex(int, int, const ZBox&)",
         zCoreVirtualSlot(static_cast<bool (ZSpatialIndex::*)(int, int, const ZBox&)>(
             &ZSpatialIndex::removeFromIndex)));
    fact("slot of ZSpatialIndex::removeFromIndex(int, int, double, double, double, double, "
         "double, double)",
         zCoreVirtualSlot(
             static_cast<bool (ZSpatialIndex::*)(int, int, double, double, double, double, double,
                                                 double)>(&ZSpatialIndex::removeFromIndex)));
    fact("slot of ZSpatialIndex::queryIntersected(const ZBox&, ZSpatialIndexVisitor*)",
         zCoreVirtualSlot(
             static_cast<QMap<int, QSet<int>> (ZSpatialIndex::*)(const ZBox&, Visitor*)>(
                 &ZSpatialIndex::queryIntersected)));
    fact("slot of ZSpatialIndex::queryIntersected(double, double, double, double, double, "
         "double, ZSpatialIndexVisitor*)",
         zCoreVirtualSlot(static_cast<QMap<int, QSet<int>> (ZSpatialIndex::*)(
                              double, double, double, double, double, double, Visitor*)>(
             &ZSpatialIndex::queryIntersected)));
    fact("slot of ZSpatialIndex::queryContained(const ZBox&, ZSpatialIndexVisitor*)",
         zCoreVirtualSlot(
             static_cast<QMap<int, QSet<int>> (ZSpatialIndex::*)(const ZBox&, Visitor*)>(
                 &ZSpatialIndex::queryContained)));
    fact("slot of ZSpatialIndex::queryContained(double, double, double, double, double, "
         "double, ZSpatialIndexVisitor*)",
         zCoreVirtualSlot(static_cast<QMap<int, QSet<int>> (ZSpatialIndex::*)(
                              double, double, double, double, double, double, Visitor*)>(
             &ZSpatialIndex::queryContained)));
    fact("slot of ZSpatialIndex::queryNearestNeighbor(double, double, double)",
         zCoreVirtualSlot(
             static_cast<std::pair<int, int> (ZSpatialIndex::*)(double, double, double)>(
                 &ZSpatialIndex::queryNearestNeighbor)));
    fact("slot of ZSpatialIndex::queryNearestNeighbor(unsigned int, double, double, double, "
         "ZSpatialIndexVisitor*)",
         zCoreVirtualSlot(static_cast<QMap<int, QSet<int>> (ZSpatialIndex::*)(
                              unsigned int, double, double, double, Visitor*)>(
             &ZSpatialIndex::queryNearestNeighbor)));

    fact("virtual slots of ZPluginInterface", zCoreVirtualSlot(&PluginInterfaceEnd::end));
    fact("slot of ZPluginInterface::init()", zCoreVirtualSlot(&ZPluginInterface::init));
    fact("slot of ZPluginInterface::uninit(bool)", zCoreVirtualSlot(&ZPluginInterface::uninit));
    fact("slot of ZPluginInterface::postInit(InitStatus)",
         zCoreVirtualSlot(&ZPluginInterface::postInit));
    fact("slot of ZPluginInterface::initScriptExtensions(ZScriptHandler&)",
         zCoreVirtualSlot(&ZPluginInterface::initScriptExtensions));
    fact("slot of ZPluginInterface::initTranslations()",
         zCoreVirtualSlot(&ZPluginInterface::initTranslations));
    fact("slot of ZPluginInterface::getPluginInfo()",
         zCoreVirtualSlot(&ZPluginInterface::getPluginInfo));

    // Not a number: the id under which a host casts a plugin to ZPluginInterface.
    text += "interface id of ZPluginInterface=" ZPluginInterface_iid "\n";
    return text;
}
