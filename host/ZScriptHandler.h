#pragma once

#include "host/TarnCoreGlobal.h"

/**
 * The host's script engine front. Plugins receive it to register script
 * extensions; this core offers nothing on it yet.
 */
class TARNCORE_EXPORT ZScriptHandler {
public:
    ZScriptHandler() = default;
    ZScriptHandler(const ZScriptHandler&) = delete;
    ZScriptHandler& operator=(const ZScriptHandler&) = delete;
    virtual ~ZScriptHandler();
};
