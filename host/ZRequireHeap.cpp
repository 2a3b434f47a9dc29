/*
 * Defines the virtual destructor out of line, which gives the vtable one home.
 */
#include "host/ZRequireHeap.h"

ZRequireHeap::~ZRequireHeap() = default;
