/*
 * Presents the plugin to the host and ties its start-up to the core layout check. The constructor
 * runs the check and logs any problem; init() then asks for the same kept result and turns it into
 * success or refusal, without logging again. The remaining hooks add no work of their own, and
 * getPluginInfo() builds its description afresh on each call.
 */
#include "plugin/ZSpatialIndexProPlugin.h"

#include "index/ZSpatialIndexProVersion.h"
#include "plugin/CoreLayoutCheck.h"

#include <QDebug>

ZSpatialIndexProPlugin::ZSpatialIndexProPlugin()
    : ZPluginBase(QStringLiteral("SPATIALINDEXPRO"), QString()) {
    // Said as soon as the object exists: a host whose core declares another
    // interface id never reaches init(), its cast fails first.
    const QString problem = coreLayoutProblem();
    // noquote() stops QDebug from wrapping the message in quotes and escaping the quotes inside
    // it.
    if (!problem.isEmpty())
        qCritical().noquote() << problem;
}

bool ZSpatialIndexProPlugin::init() {
    return coreLayoutProblem().isEmpty();
}

void ZSpatialIndexProPlugin::uninit(bool remove) {
    ZPluginBase::uninit(remove);
}

void ZSpatialIndexProPlugin::initScriptExtensions(ZScriptHandler&) {}

void ZSpatialIndexProPlugin::initTranslations() {}

ZPluginInfo ZSpatialIndexProPlugin::getPluginInfo() {
    ZPluginInfo info;
    info.set(QStringLiteral("Version"), QStringLiteral(TARNSPATIALINDEXPRO_VERSION_STR));
    // The id comes from the base class, while the name below is a literal because the constructor
    // passes the base an empty one.
    info.set(QStringLiteral("ID"), pluginId);
    info.set(QStringLiteral("Name"), QStringLiteral("TARN Professional"));
    info.set(QStringLiteral("Description"), QStringLiteral("Spatial Index."));
    info.set(QStringLiteral("URL"), QStringLiteral("https://tarncad.org/spatialindexpro"));
    info.set(QStringLiteral("License"), QStringLiteral("Proprietary"));
    info.set(QStringLiteral("LicenseText"),
             QStringLiteral(
                 "Copyright (C) TARN CAD. All rights reserved. TARN Professional is licensed, "
                 "not sold, for use with the TARN CAD application under the terms of the TARN "
                 "Professional licence agreement. You may not copy, modify, redistribute or "
                 "reverse engineer it except as that agreement allows. It is provided as is, "
                 "without warranty of any kind, to the extent permitted by law."));
    return info;
}
