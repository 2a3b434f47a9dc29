/*
 * Defines the virtual destructor out of line, which gives the vtable one home.
 */
#include "host/ZScriptHandler.h"

ZScriptHandler::~ZScriptHandler() = default;
