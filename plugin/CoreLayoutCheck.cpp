/*
 * Compares two textual descriptions of the host's class layout, the plugin's own and the one
 * returned by the core already in the process, and turns the differences into a single message.
 * Both texts become lists of name=value facts, which are matched by name. The core's text is
 * reached through a symbol looked up at run time, so a core that lacks it yields a message too. An
 * empty result means no difference was found, and the outcome is worked out once per process.
 */
#include "plugin/CoreLayoutCheck.h"

#include "host/ZCoreLayout.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace {

using Facts = QList<QPair<QByteArray, QByteArray>>;

// Splits each line at its first '=', so "a=b=c" gives the name "a" and the value "b=c". Lines with
// no '=' or with nothing before it are skipped.
Facts parseFacts(const QByteArray& text) {
    Facts facts;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype at = line.indexOf('=');
        if (at > 0)
            facts.append({line.left(at), line.mid(at + 1)});
    }
    return facts;
}

// Returns the first match as a pointer into facts, so the list must outlive it; nullptr tells an
// absent fact from one with an empty value.
const QByteArray* findFact(const Facts& facts, const QByteArray& name) {
    for (const auto& fact : facts) {
        if (fact.first == name)
            return &fact.second;
    }
    return nullptr;
}

// The loaded core: by the soname the plugin was linked against, which the
// dynamic loader has already met (the plugin needs it), so nothing is loaded here.
QString findCoreProblem() {
    // RTLD_NOLOAD yields a handle only if the library is already resident, but still takes a
    // reference, which the dlclose() below gives back.
    void* core = dlopen(TARN_CORE_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    if (!core)
        return QStringLiteral("ZSpatialIndexProPlugin: no host core " TARN_CORE_SONAME
                              " is loaded in this process");
    QString file = QStringLiteral(TARN_CORE_SONAME);
    link_map* map = nullptr;
    // The soname stays in the message when the loader gives no path or an empty one.
    if (dlinfo(core, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
        file = QString::fromLocal8Bit(map->l_name);
    // Looked up rather than linked, so that a core without it is named, not a
    // missing symbol. The mangled name of ZCoreLayout::ofCore().
    void* symbol = dlsym(core, "_ZN11ZCoreLayout6ofCoreEv");
    dlclose(core);
    const QString prefix = QStringLiteral("ZSpatialIndexProPlugin: the host core %1 ").arg(file);
    if (!symbol)
        return prefix + QStringLiteral("does not describe its class layout (it exports no "
                                       "ZCoreLayout::ofCore()), so this plugin cannot tell "
                                       "whether the core was built with the layout it was "
                                       "built for; refused");
    const char* (*ofCore)() = nullptr;
    // Copies the bytes because C++ does not guarantee a cast from an object pointer to a function
    // pointer.
    std::memcpy(&ofCore, &symbol, sizeof ofCore);

    const Facts expected = parseFacts(QByteArray::fromStdString(zCoreLayoutOfThisBuild()));
    const Facts found = parseFacts(QByteArray(ofCore()));
    QStringList differences;
    // Driven by the plugin's facts: one that only the core lists is not reported.
    for (const auto& fact : expected) {
        const QByteArray* value = findFact(found, fact.first);
        if (!value) {
            differences.append(
                QStringLiteral("%1: not described by the core, %2 in this plugin")
                    .arg(QString::fromUtf8(fact.first), QString::fromUtf8(fact.second)));
        } else if (*value != fact.second) {
            // The three-argument arg() substitutes in one pass, so a "%1" inside a value is not
            // expanded again.
            differences.append(QStringLiteral("%1: %2 in the core, %3 in this plugin")
                                   .arg(QString::fromUtf8(fact.first), QString::fromUtf8(*value),
                                        QString::fromUtf8(fact.second)));
        }
    }
    if (differences.isEmpty())
        return QString();
    QString message = prefix +
                      QStringLiteral("was built with another class layout than this "
                                     "plugin (") +
                      differences.join(QStringLiteral("; ")) + QStringLiteral("); refused");
    const QByteArray idName("interface id of ZPluginInterface");
    const QByteArray* coreId = findFact(found, idName);
    const QByteArray* pluginId = findFact(expected, idName);
    // Either pointer is null when its side lacks the fact, and the explanation is then left out.
    if (coreId && pluginId && *coreId != *pluginId)
        message += QStringLiteral(": a host built against this core expects the interface id "
                                  "\"%1\" and finds \"%2\", so its cast to ZPluginInterface "
                                  "fails")
                       .arg(QString::fromUtf8(*coreId), QString::fromUtf8(*pluginId));
    return message;
}

} // namespace

QString coreLayoutProblem() {
    // A function-local static is initialised once, and concurrent first callers wait for it.
    static const QString problem = findCoreProblem();
    return problem;
}
