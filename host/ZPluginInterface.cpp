/*
 * Defines the interface's special members and an empty default for script extensions.
 */
#include "host/ZPluginInterface.h"

ZPluginInterface::ZPluginInterface() = default;
ZPluginInterface::~ZPluginInterface() = default;

void ZPluginInterface::initScriptExtensions(ZScriptHandler&) {}
