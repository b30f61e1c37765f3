#pragma once

#include "second/late.h"
#include "base/plain.h"
