#pragma once

#include "first/early.h"
