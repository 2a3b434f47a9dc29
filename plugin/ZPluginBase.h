#pragma once

#include "host/ZPluginInterface.h"

#include <QObject>
#include <QString>

/**
 * The common base of the library's plugin objects: a QObject that announces
 * ZPluginInterface to Qt and keeps the plugin's id. Abstract: init(),
 * initTranslations() and getPluginInfo() are the concrete plugin's.
 */
class ZPluginBase : public QObject, public ZPluginInterface {
    Q_OBJECT
    Q_INTERFACES(ZPluginInterface)

public:
    /** A parentless object with the given id and name. */
    ZPluginBase(const QString& id, const QString& name);
    ~ZPluginBase() override;

    void uninit(bool remove = false) override;
    void postInit(InitStatus status) override;

protected:
    QString pluginId;
    /** Kept for the host's sake; nothing in this library reads it. */
    QString pluginName;
};
