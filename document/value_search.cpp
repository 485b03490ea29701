#include "document/value_search.h"
