#include "second/late.h"
#include "first/early.h"
#include "stray/loose.h"
