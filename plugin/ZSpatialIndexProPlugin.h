#pragma once

#include "plugin/ZPluginBase.h"

/**
 * The plugin object that makes the library known to the host. moc turns the
 * metadata declaration below into the metadata block and the two entry points
 * qt_plugin_query_metadata_v2() and qt_plugin_instance(); the latter keeps the
 * one object in a guarded pointer and makes a new one after it is deleted.
 *
 * The object does not create or use a spatial index: the host constructs
 * ZSpatialIndexPro itself. Constructing it compares the host core's class
 * layout with the one the plugin was built for and writes one critical
 * message when they differ; init() then refuses.
 */
class ZSpatialIndexProPlugin : public ZPluginBase {
    Q_OBJECT
    Q_INTERFACES(ZPluginInterface)
    Q_PLUGIN_METADATA(IID "org.tarncad.spatialindexpro")

public:
    ZSpatialIndexProPlugin();

    /**
     * True when the host core in this process was built with the class layout
     * this plugin was built for (the sizes of the host classes it uses and the
     * virtual slots of ZSpatialIndex and ZPluginInterface, as the core's
     * ZCoreLayout::ofCore() describes them); false otherwise, and the
     * constructor has already written why through qCritical(), naming the
     * core's file and every difference. Sets nothing up.
     */
    bool init() override;
    void uninit(bool remove = false) override;
    void initScriptExtensions(ZScriptHandler& handler) override;
    void initTranslations() override;
    /** Version, ID, Name, Description, URL, License, LicenseText; all strings. */
    ZPluginInfo getPluginInfo() override;
};
