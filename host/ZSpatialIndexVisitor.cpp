/*
 * Defines the virtual destructor out of line, which gives the vtable one home.
 */
#include "host/ZSpatialIndexVisitor.h"

ZSpatialIndexVisitor::~ZSpatialIndexVisitor() = default;
