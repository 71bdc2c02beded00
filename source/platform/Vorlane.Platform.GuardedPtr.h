#pragma once
// TGuardedPtr (declared with TGuardable, so that the type descriptions can hold one
// before TObject is complete) together with the object model most of its users need.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Guardable.h"
