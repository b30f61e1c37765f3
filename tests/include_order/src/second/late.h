#pragma once

#include "base/plain.h"
#include "first/early.h"
#include "second/late.h"
