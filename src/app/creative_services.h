#pragma once
// What the creative media commands need of the marketing area above them: the refresh of
// a marketing run once its media step is reviewed, and the public-page fetch that imports a
// product image from an approved website (the same checked, pinned fetch marketing reads
// its sources with).

#include "creative/commands.h"

namespace tovik::app {

creative::CreativeServices creative_services();

}  // namespace tovik::app
