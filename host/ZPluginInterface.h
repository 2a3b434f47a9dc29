#pragma once

#include "host/TarnCoreGlobal.h"
#include "host/ZPluginInfo.h"

#include <QtPlugin>

class ZScriptHandler;

/**
 * The interface that every host plugin implements. The host calls these
 * operations at points of its own life cycle.
 */
class TARNCORE_EXPORT ZPluginInterface {
public:
    /** How far the host's start-up has come, passed to postInit(). */
    enum InitStatus { PluginsLoaded, AddOnsInitialized, ScriptsExecuted, GotMainWindow, AllDone };

    ZPluginInterface();
    virtual ~ZPluginInterface();

    /** Called once after loading; false makes the host drop the plugin. */
    virtual bool init() = 0;
    /** Called before unloading; remove is true when the plugin is being removed for good. */
    virtual void uninit(bool remove = false) = 0;
    virtual void postInit(InitStatus status) = 0;
    /** Registers the plugin's script extensions; the default registers none. */
    virtual void initScriptExtensions(ZScriptHandler& handler);
    virtual void initTranslations() = 0;
    virtual ZPluginInfo getPluginInfo() = 0;
};

#define ZPluginInterface_iid "org.tarncad.TARN.ZPluginInterface/1.0"
Q_DECLARE_INTERFACE(ZPluginInterface, ZPluginInterface_iid)
