/*
 * Stores the plugin's id and name, and supplies uninit() and postInit() that do nothing.
 */
#include "plugin/ZPluginBase.h"

ZPluginBase::ZPluginBase(const QString& id, const QString& name)
    : QObject(nullptr), ZPluginInterface(), pluginId(id), pluginName(name) {}

ZPluginBase::~ZPluginBase() = default;

void ZPluginBase::uninit(bool) {}

void ZPluginBase::postInit(InitStatus) {}
