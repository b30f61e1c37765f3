#pragma once

#include "first/early.h"
#include "second/late.h"
